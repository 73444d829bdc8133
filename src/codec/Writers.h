#pragma once
// Output writers. Each encoder writes into a sink (codec/ByteSink.h); the
// file writers give it a file that is renamed into place when complete. All
// throw EFileError naming the output and the reason when they cannot write.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"

namespace sg {

namespace codec {
class ByteSink;
}

// The encoders, each at the settings its file writer below uses.
void EncodeBmp(const TBitmap& bmp, codec::ByteSink& sink);
void EncodeJpeg(const TBitmap& bmp, int quality, codec::ByteSink& sink);
void EncodePng(const TBitmap& bmp, codec::ByteSink& sink);
void EncodeTiff(const TBitmap& bmp, codec::ByteSink& sink);
// One frame, colour-reduced, looping, nothing transparent: the GIF writer of
// the batch (BitmapToGifPicture) with black as the unused key colour.
void EncodeGif(const TBitmap& bmp, codec::ByteSink& sink);
// With the encoder of a MIME type ("image/png", "image/jpeg", "image/gif",
// "image/bmp", "image/tiff", exactly as written) at its default settings
// (JPEG quality 75); false, and nothing written, for a type with no encoder.
bool EncodeByMimeType(const TBitmap& bmp, const std::string& mimeType, codec::ByteSink& sink);

struct JpegSegment;

// The JPEG encoder fed rows in order, as EncodeJpeg feeds a 24-bit (three
// components) or 32-bit (four, the fourth ignored) bitmap: the same bytes,
// for a caller that never holds the whole picture. `segments` follow the
// header. Throws EFileError naming the sink on any failure.
class JpegRowWriter {
 public:
  JpegRowWriter(codec::ByteSink& sink, int width, int height, int components, int quality,
                const std::vector<JpegSegment>& segments);
  ~JpegRowWriter();
  JpegRowWriter(const JpegRowWriter&) = delete;
  JpegRowWriter& operator=(const JpegRowWriter&) = delete;
  // The next `count` rows, top down, each width x components bytes.
  void Write(const std::uint8_t* const* rows, int count);
  // After the last row: ends the file.
  void Finish();

  struct State;

 private:
  [[noreturn]] void Fail();
  std::unique_ptr<State> state_;
  codec::ByteSink& sink_;
};

// BMP as TBitmap::SaveToStream lays it out (the device layout as 32 bits).
void SaveBitmapAsBmp(const TBitmap& bmp, const std::string& path);

// JPEG, quality 100, baseline, three components; a 0 x 0 bitmap gives an empty file.
void SaveBitmapAsJpeg(const TBitmap& bmp, const std::string& path);
// The same encoder at another quality (baseline forced).
void WriteJpegFile(const TBitmap& bmp, const std::string& path, int quality);

struct TGdiPlusOutputType {
  const char* Extension;  // lower case, with the dot
  const char* MimeType;
};
// Scanned in order by SaveBitmapWithGdiPlus; ".tiff" and ".jpeg" have no row.
extern const std::array<TGdiPlusOutputType, 6> GdiPlusOutputTypes;

// ".png" as PNG, ".tif" and ".exif" as TIFF (LZW); other extensions write nothing.
void SaveBitmapWithGdiPlus(const TBitmap& bmp, const std::string& path);
// EncodeByMimeType into a file; false, and no file, for a type with no encoder.
bool SaveBitmapByMimeType(const TBitmap& bmp, const std::string& mimeType, const std::string& path);

// Palette layouts as indexed PNG, everything else as 8-bit RGB.
void WritePngFile(const TBitmap& bmp, const std::string& path);
// One page, as TiffPageWriter writes it.
void WriteTiffFile(const TBitmap& bmp, const std::string& path);

// A multi-page TIFF written page by page; the file appears at Close.
class TiffPageWriter {
 public:
  explicit TiffPageWriter(const std::string& path);
  // Into a sink the caller keeps; Close leaves the whole file in it.
  explicit TiffPageWriter(codec::ByteSink& sink);
  ~TiffPageWriter();  // without Close: nothing is left behind
  TiffPageWriter(const TiffPageWriter&) = delete;
  TiffPageWriter& operator=(const TiffPageWriter&) = delete;
  // LZW, the page's own layout: palette pages keep their palette, 24 bits
  // become RGB, 32 bits RGB (RGBA with associated alpha when the alpha is real).
  void AddPage(const TBitmap& page);
  int PageCount() const;
  // Throws when no page was added or the file cannot be completed.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sg
