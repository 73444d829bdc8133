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

QImage ShrunkToQImage(const TBitmap& bmp, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  const int W = bmp.Width(), H = bmp.Height();
  if (w <= 0 || h <= 0 || w > W || h > H) return QImage();
  std::vector<int> first(static_cast<std::size_t>(w) + 1);  // source columns of each target column
  for (int i = 0; i <= w; ++i) first[static_cast<std::size_t>(i)] = static_cast<int>(std::int64_t{i} * W / w);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(w) * 3);
  std::vector<TRGBQuad> decoded;
  const int bytes = bmp.BitsPerPixel() == 24 ? 3 : (bmp.BitsPerPixel() == 32 ? 4 : 0);
  if (bytes == 0) decoded.resize(static_cast<std::size_t>(W));
  for (int ty = 0; ty < h; ++ty) {
    const int y0 = static_cast<int>(std::int64_t{ty} * H / h), y1 = static_cast<int>(std::int64_t{ty + 1} * H / h);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y0; y < y1; ++y) {
      // Blue, green, red at `step` bytes apart, read in place where the layout allows.
      const std::uint8_t* px = bmp.ScanLine(y);
      int step = bytes;
      if (bytes == 0) {
        DecodeRow(bmp, y, 0, W, decoded.data());
        px = reinterpret_cast<const std::uint8_t*>(decoded.data());
        step = 4;
      }
      std::uint64_t* sum = sums.data();
      for (int tx = 0; tx < w; ++tx, sum += 3) {
        std::uint32_t b = 0, g = 0, r = 0;  // one row of one target pixel: far below overflow
        for (int x = first[static_cast<std::size_t>(tx)]; x < first[static_cast<std::size_t>(tx) + 1]; ++x) {
          const std::uint8_t* p = px + static_cast<std::ptrdiff_t>(x) * step;
          b += p[0];
          g += p[1];
          r += p[2];
        }
        sum[0] += b;
        sum[1] += g;
        sum[2] += r;
      }
    }
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(ty));
    for (int tx = 0; tx < w; ++tx) {
      const std::uint64_t n =
          static_cast<std::uint64_t>(first[static_cast<std::size_t>(tx) + 1] - first[static_cast<std::size_t>(tx)]) *
          static_cast<std::uint64_t>(y1 - y0);
      const std::uint64_t* sum = sums.data() + 3 * static_cast<std::size_t>(tx);
      out[tx] = qRgb(static_cast<int>((sum[2] + n / 2) / n), static_cast<int>((sum[1] + n / 2) / n),
                     static_cast<int>((sum[0] + n / 2) / n));
    }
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
