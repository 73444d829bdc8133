#pragma once
// Output writers. Each writes through a temporary file renamed into place and
// throws EFileError naming the file and the reason when it cannot write.
#include <memory>
#include <string>

#include "gfx/Bitmap.h"

namespace sg {

// JPEG, quality 100, baseline, three components; a 0 x 0 bitmap gives an empty file.
void SaveBitmapAsJpeg(const TBitmap& bmp, const std::string& path);
// ".png" as PNG, ".tif" and ".exif" as TIFF (LZW); other extensions write nothing.
void SaveBitmapWithGdiPlus(const TBitmap& bmp, const std::string& path);

void WritePngFile(const TBitmap& bmp, const std::string& path);
void WriteTiffFile(const TBitmap& bmp, const std::string& path);

// A multi-page TIFF written page by page; the file appears at Close.
class TiffPageWriter {
 public:
  explicit TiffPageWriter(const std::string& path);
  ~TiffPageWriter();  // without Close: nothing is left behind
  TiffPageWriter(const TiffPageWriter&) = delete;
  TiffPageWriter& operator=(const TiffPageWriter&) = delete;
  void AddPage(const TBitmap& page);  // LZW, the page's own layout
  int PageCount() const;
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sg
