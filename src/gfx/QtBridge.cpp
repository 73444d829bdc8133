#include "gfx/QtBridge.h"

#include <vector>

#include "gfx/PixelRows.h"

namespace sg {

QImage ToQImage(const TBitmap& bmp) {
  QImage img(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bmp.Height(); ++y) {
    auto* row = reinterpret_cast<TRGBQuad*>(img.scanLine(y));
    DecodeRow(bmp, y, 0, bmp.Width(), row);
    for (int x = 0; x < bmp.Width(); ++x) row[x].rgbReserved = 0xFF;
  }
  return img;
}

void FromQImage(TBitmap& bmp, const QImage& source) {
  QImage img = source.convertToFormat(QImage::Format_RGB32);
  bmp.SetSize(img.width(), img.height());
  PaletteMatcher matcher(bmp.Palette());
  std::vector<TRGBQuad> row(static_cast<std::size_t>(img.width()));
  for (int y = 0; y < img.height(); ++y) {
    const auto* src = reinterpret_cast<const TRGBQuad*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      row[static_cast<std::size_t>(x)] = src[x];
      row[static_cast<std::size_t>(x)].rgbReserved = 0;
    }
    EncodeRow(bmp, y, 0, img.width(), row.data(), &matcher);
  }
}

}  // namespace sg
