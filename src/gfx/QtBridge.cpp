#include "gfx/QtBridge.h"

#include <algorithm>
#include <cstdint>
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

QImage ToQImage(const TBitmap& bmp, const QRect& area) {
  QImage img(area.width(), area.height(), QImage::Format_RGB32);
  for (int y = 0; y < area.height(); ++y) {
    auto* row = reinterpret_cast<TRGBQuad*>(img.scanLine(y));
    DecodeRow(bmp, area.top() + y, area.left(), area.width(), row);
    for (int x = 0; x < area.width(); ++x) row[x].rgbReserved = 0xFF;
  }
  return img;
}

namespace {

// Area average into `img`: each target row first adds its source rows up
// column by column (a straight pass the compiler vectorizes), then folds the
// columns of each target pixel. `Sum` holds a column of one target row.
template <typename Sum>
void Shrink(const TBitmap& bmp, QImage& img) {
  const int W = bmp.Width(), H = bmp.Height(), w = img.width(), h = img.height();
  std::vector<int> first(static_cast<std::size_t>(w) + 1);  // source columns of each target column
  for (int i = 0; i <= w; ++i) first[static_cast<std::size_t>(i)] = static_cast<int>(std::int64_t{i} * W / w);
  const int bytes = bmp.BitsPerPixel() == 24 ? 3 : (bmp.BitsPerPixel() == 32 ? 4 : 0);
  const int step = bytes == 0 ? 4 : bytes;  // blue, green, red `step` bytes apart
  std::vector<TRGBQuad> decoded(bytes == 0 ? static_cast<std::size_t>(W) : 0);
  const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(step);
  std::vector<Sum> columns(n);
  for (int ty = 0; ty < h; ++ty) {
    const int y0 = static_cast<int>(std::int64_t{ty} * H / h), y1 = static_cast<int>(std::int64_t{ty + 1} * H / h);
    std::fill(columns.begin(), columns.end(), Sum{0});
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* px = bmp.ScanLine(y);  // read in place where the layout allows
      if (bytes == 0) {
        DecodeRow(bmp, y, 0, W, decoded.data());
        px = reinterpret_cast<const std::uint8_t*>(decoded.data());
      }
      Sum* column = columns.data();
      for (std::size_t i = 0; i < n; ++i) column[i] += px[i];
    }
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(ty));
    for (int tx = 0; tx < w; ++tx) {
      const int x0 = first[static_cast<std::size_t>(tx)], x1 = first[static_cast<std::size_t>(tx) + 1];
      std::uint64_t b = 0, g = 0, r = 0;
      for (const Sum* c = columns.data() + static_cast<std::ptrdiff_t>(x0) * step;
           c < columns.data() + static_cast<std::ptrdiff_t>(x1) * step; c += step) {
        b += c[0];
        g += c[1];
        r += c[2];
      }
      const std::uint64_t count = static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
      out[tx] = qRgb(static_cast<int>((r + count / 2) / count), static_cast<int>((g + count / 2) / count),
                     static_cast<int>((b + count / 2) / count));
    }
  }
}

}  // namespace

QImage ShrunkToQImage(const TBitmap& bmp, int w, int h) {
  const int W = bmp.Width(), H = bmp.Height();
  if (w <= 0 || h <= 0 || w > W || h > H) return QImage();
  QImage img(w, h, QImage::Format_RGB32);
  // A target row spans at most H / h + 1 source rows: 32-bit column sums hold
  // that many bytes of 255 for any picture under 16 million rows per target row.
  if (H / h + 1 <= static_cast<int>(0xFFFFFFFFu / 255u))
    Shrink<std::uint32_t>(bmp, img);
  else
    Shrink<std::uint64_t>(bmp, img);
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
