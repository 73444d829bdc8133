#pragma once
// Pieces the writers share: buffered output into an AtomicFile and pixel rows
// in the byte orders the encoding libraries take.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/AtomicFile.h"
#include "gfx/Bitmap.h"

namespace sg::codec {

// Collects small writes and hands them to the file in large blocks.
class BufferedFileWriter {
 public:
  explicit BufferedFileWriter(AtomicFile& file, std::size_t capacity = 1 << 16) : file_(file) {
    buffer_.reserve(capacity);
  }
  void Write(const void* data, std::size_t size);
  void Flush();

 private:
  AtomicFile& file_;
  std::vector<std::uint8_t> buffer_;
};

// Row y as width blue-green-red triples, whatever the bitmap's layout.
void RowToBGR(const TBitmap& bmp, int y, std::uint8_t* out);
// Row y as width red-green-blue triples.
void RowToRGB(const TBitmap& bmp, int y, std::uint8_t* out);

// "Cannot write file "<path>": <reason>".
[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& reason);

}  // namespace sg::codec
