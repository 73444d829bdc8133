#pragma once
// JPEG rows read a few at a time, for a caller that passes them on (to the
// JPEG writer) without ever holding the whole picture.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sg::codec {

// A YCbCr or RGB JPEG read a few rows at a time, as DecodeJpeg decodes it
// (24-bit rows, blue first, no padding): for a caller that passes rows on
// without holding the whole picture. The header is read on construction
// (errors as DecodeJpeg's); grey, CMYK and YCCK files are not streamed.
class JpegRowReader {
 public:
  explicit JpegRowReader(std::vector<std::uint8_t> file);
  // The whole file read first; EFileError as every reader of files.
  static std::unique_ptr<JpegRowReader> ReadFile(const std::string& path);
  ~JpegRowReader();
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;
  bool Streams() const { return streams_; }
  std::span<const std::uint8_t> File() const { return file_; }
  int Width() const;
  int Height() const;
  // The next `count` rows, each of Width() x 3 bytes.
  void Read(std::uint8_t** rows, int count);
  // After the last row: reads to the end of the file as a full decode does,
  // so that damage there fails the same way.
  void Finish();

 private:
  struct Job;
  std::vector<std::uint8_t> file_;
  std::unique_ptr<Job> job_;
  bool streams_ = false;
};

}  // namespace sg::codec
