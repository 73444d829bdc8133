#pragma once
// Output writers. Each writes through a temporary file renamed into place and
// throws EFileError naming the file and the reason when it cannot write.
#include <array>
#include <memory>
#include <string>

#include "gfx/Bitmap.h"

namespace sg {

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
// Encodes with the encoder of a MIME type ("image/png", "image/jpeg",
// "image/gif", "image/bmp", "image/tiff") at its default settings; false
// (and nothing written) for a type with no encoder.
bool SaveBitmapByMimeType(const TBitmap& bmp, const std::string& mimeType, const std::string& path);

// Palette layouts as indexed PNG, everything else as 8-bit RGB.
void WritePngFile(const TBitmap& bmp, const std::string& path);
// One page, as TiffPageWriter writes it.
void WriteTiffFile(const TBitmap& bmp, const std::string& path);

// A multi-page TIFF written page by page; the file appears at Close.
class TiffPageWriter {
 public:
  explicit TiffPageWriter(const std::string& path);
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
