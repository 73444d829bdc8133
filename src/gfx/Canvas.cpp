/*
 * Draws into the bitmap a TCanvas belongs to. Every pixel goes through DecodeRow and EncodeRow, so
 * each layout is handled as rows of TRGBQuad, and palette layouts take the nearest entry through a
 * PaletteMatcher. Picture copies use one clipped nearest-sample blit, with an optional colour key
 * for BrushCopy. Text is rendered by Qt: the area it touches is decoded into an RGB32 image,
 * painted with QPainter, and only the rows that changed are encoded back, each pixel keeping its
 * fourth byte.
 */
#include "gfx/Canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/PixelRows.h"
#include "gfx/Text.h"

namespace sg {

// A negative Size counts by its magnitude; points convert to pixels at kPixelsPerInch over 72,
// rounded to the nearest whole pixel.
int TFont::PixelHeight() const {
  int size = Size < 0 ? -Size : Size;
  return static_cast<int>(std::lround(size * static_cast<double>(kPixelsPerInch) / 72.0));
}

namespace {

// Nearest-sample copy of src's srcRect into dest on the target, clipped on
// both sides. With `leaveOut`, source pixels of exactly that colour are
// painted with the brush instead, or skipped with a clear brush.
void Blit(TBitmap& target, const TRect& dest, const TBitmap& src, const TRect& srcRect, const TColor* leaveOut,
          const TBrush& brush) {
  // Empty rectangles on either side draw nothing, which also keeps the divisions in mapX and mapY
  // away from zero.
  int dw = dest.Width(), dh = dest.Height();
  int sw = srcRect.Width(), sh = srcRect.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  int x0 = std::max(dest.left, 0), x1 = std::min(dest.right, target.Width());
  int y0 = std::max(dest.top, 0), y1 = std::min(dest.bottom, target.Height());
  if (x0 >= x1 || y0 >= y1) return;

  // Maps a target column to the source column under its pixel centre, (2i+1)*sw / (2*dw), with the
  // products taken in 64 bits. Example: dw 4 and sw 2 map i = 0..3 to 0,0,1,1; dw 2 and sw 4 map i
  // = 0,1 to 1,3.
  auto mapX = [&](int dx) {
    std::int64_t i = dx - dest.left;
    return srcRect.left + static_cast<int>(((2 * i + 1) * sw) / (2 * static_cast<std::int64_t>(dw)));
  };
  auto mapY = [&](int dy) {
    std::int64_t i = dy - dest.top;
    return srcRect.top + static_cast<int>(((2 * i + 1) * sh) / (2 * static_cast<std::int64_t>(dh)));
  };
  // Keep only target columns whose source column exists.
  while (x0 < x1 && (mapX(x0) < 0 || mapX(x0) >= src.Width())) ++x0;
  while (x1 > x0 && (mapX(x1 - 1) < 0 || mapX(x1 - 1) >= src.Width())) --x1;
  if (x0 >= x1) return;
  int count = x1 - x0;

  bool oneToOne = dw == sw && dh == sh;
  // Fast path: with equal size and equal 24- or 32-bit layout the mapping is a plain shift, so
  // each row is one raw byte copy.
  bool plain = !leaveOut && oneToOne && src.PixelFormat() == target.PixelFormat() &&
               (src.BitsPerPixel() == 24 || src.BitsPerPixel() == 32);
  if (plain) {
    int bpp = src.BitsPerPixel() / 8;
    for (int dy = y0; dy < y1; ++dy) {
      int sy = mapY(dy);
      // A source row outside the bitmap leaves that target row untouched.
      if (sy < 0 || sy >= src.Height()) continue;
      std::copy_n(src.ScanLine(sy) + static_cast<std::size_t>(mapX(x0)) * bpp, static_cast<std::size_t>(count) * bpp,
                  target.ScanLine(dy) + static_cast<std::size_t>(x0) * bpp);
    }
    return;
  }

  std::vector<int> cols(static_cast<std::size_t>(count));
  // Only the sampled source span sx0 to sx1-1 is decoded; cols holds each target column's offset
  // into that span.
  int sx0 = mapX(x0), sx1 = mapX(x1 - 1) + 1;
  for (int i = 0; i < count; ++i) cols[static_cast<std::size_t>(i)] = mapX(x0 + i) - sx0;
  std::vector<TRGBQuad> srcRow(static_cast<std::size_t>(sx1 - sx0));
  std::vector<TRGBQuad> out(static_cast<std::size_t>(count));
  TRGBQuad key{}, paint{};
  bool solid = brush.Style == TBrushStyle::bsSolid;
  if (leaveOut) {
    key = QuadOf(ColorToRGB(*leaveOut));
    paint = QuadOf(ColorToRGB(brush.Color));
  }
  PaletteMatcher matcher(target.Palette());
  // A source row sampled by several target rows in a row, as when enlarging, is decoded only once.
  int lastSy = -1;
  for (int dy = y0; dy < y1; ++dy) {
    int sy = mapY(dy);
    if (sy < 0 || sy >= src.Height()) continue;
    if (sy != lastSy) {
      DecodeRow(src, sy, sx0, sx1 - sx0, srcRow.data());
      lastSy = sy;
    }
    // The key compares RGB only and ignores the fourth byte. The target row is decoded first, so
    // keyed pixels keep their old colour under a clear brush.
    if (leaveOut) {
      DecodeRow(target, dy, x0, count, out.data());
      for (int i = 0; i < count; ++i) {
        const TRGBQuad& s = srcRow[static_cast<std::size_t>(cols[static_cast<std::size_t>(i)])];
        bool skip = s.rgbRed == key.rgbRed && s.rgbGreen == key.rgbGreen && s.rgbBlue == key.rgbBlue;
        if (!skip) {
          out[static_cast<std::size_t>(i)] = s;
        } else if (solid) {
          // The brush colour takes the target pixel's own fourth byte.
          paint.rgbReserved = out[static_cast<std::size_t>(i)].rgbReserved;
          out[static_cast<std::size_t>(i)] = paint;
        }
      }
    } else {
      for (int i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = srcRow[static_cast<std::size_t>(cols[static_cast<std::size_t>(i)])];
    }
    EncodeRow(target, dy, x0, count, out.data(), &matcher);
  }
}

}  // namespace

// Draws at natural size, from (x, y) to the graphic's own width and height.
void TCanvas::Draw(int x, int y, const TGraphic& g) { g.Draw(*this, TRect{x, y, x + g.Width(), y + g.Height()}); }

void TCanvas::StretchDraw(const TRect& r, const TGraphic& g) { g.Draw(*this, r); }

void TCanvas::FillRect(const TRect& r) {
  // A clear brush fills nothing; the rectangle is then clipped to the bitmap.
  if (Brush.Style == TBrushStyle::bsClear) return;
  TBitmap& bmp = owner_;
  int x0 = std::max(r.left, 0), x1 = std::min(r.right, bmp.Width());
  int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, bmp.Height());
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<TRGBQuad> fill(static_cast<std::size_t>(x1 - x0), QuadOf(ColorToRGB(Brush.Color)));
  PaletteMatcher matcher(bmp.Palette());
  for (int y = y0; y < y1; ++y) EncodeRow(bmp, y, x0, x1 - x0, fill.data(), &matcher);
}

void TCanvas::BrushCopy(const TRect& dest, const TBitmap& src, const TRect& srcRect, TColor leaveOut) {
  Blit(owner_, dest, src, srcRect, &leaveOut, Brush);
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& src, const TRect& srcRect) {
  // Copying from the canvas's own bitmap reads a snapshot, so overlapping source and target areas
  // see the original pixels.
  if (&src == &owner_) {
    TBitmap copy(src);
    Blit(owner_, dest, copy, srcRect, nullptr, Brush);
    return;
  }
  Blit(owner_, dest, src, srcRect, nullptr, Brush);
}

int TCanvas::TextWidth(const std::string& text) const {
  QFontMetrics fm(ToQFont(Font));
  return fm.horizontalAdvance(QString::fromUtf8(text));
}

// The text is ignored: the result is the font's line height.
int TCanvas::TextHeight(const std::string&) const {
  QFontMetrics fm(ToQFont(Font));
  return fm.height();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  TBitmap& bmp = owner_;
  QFont font = ToQFont(Font);
  QFontMetrics fm(font);
  QString s = QString::fromUtf8(text);
  int w = fm.horizontalAdvance(s), h = fm.height();
  // Glyphs may overhang the advance box (italics); paint a margin around it.
  int margin = h / 2 + 2;
  int bx0 = std::max(x - margin, 0), bx1 = std::min(x + w + margin, bmp.Width());
  // Only rows y to y+h-1 are touched; the margin is added left and right only.
  int by0 = std::max(y, 0), by1 = std::min(y + h, bmp.Height());
  if (bx0 >= bx1 || by0 >= by1) return;
  int bw = bx1 - bx0, bh = by1 - by0;

  QImage img(bw, bh, QImage::Format_RGB32);
  std::vector<std::vector<TRGBQuad>> original(static_cast<std::size_t>(bh));
  // Each row is kept in original to detect changes later. It is written into the image with the
  // fourth byte forced to 0xFF, reading RGB32 pixels as TRGBQuad, whose blue, green, red, fourth
  // byte order matches them on a little-endian machine.
  for (int r = 0; r < bh; ++r) {
    auto& row = original[static_cast<std::size_t>(r)];
    row.resize(static_cast<std::size_t>(bw));
    DecodeRow(bmp, by0 + r, bx0, bw, row.data());
    auto* dst = reinterpret_cast<TRGBQuad*>(img.scanLine(r));
    for (int i = 0; i < bw; ++i) {
      dst[i] = row[static_cast<std::size_t>(i)];
      dst[i].rgbReserved = 0xFF;
    }
  }
  {
    QPainter p(&img);
    if (Brush.Style == TBrushStyle::bsSolid) {
      TColor b = ColorToRGB(Brush.Color);
      // The background box covers only the advance box, not the margin.
      p.fillRect(QRect(x - bx0, y - by0, w, h), QColor(GetRValue(b), GetGValue(b), GetBValue(b)));
    }
    TColor c = ColorToRGB(Font.Color);
    p.setFont(font);
    p.setPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    // drawText places the baseline, so the ascent is added to the top edge.
    p.drawText(QPoint(x - bx0, y - by0 + fm.ascent()), s);
  }
  PaletteMatcher matcher(bmp.Palette());
  std::vector<TRGBQuad> out(static_cast<std::size_t>(bw));
  for (int r = 0; r < bh; ++r) {
    const auto* src = reinterpret_cast<const TRGBQuad*>(img.constScanLine(r));
    const auto& row = original[static_cast<std::size_t>(r)];
    bool changed = false;
    for (int i = 0; i < bw; ++i) {
      out[static_cast<std::size_t>(i)] = src[i];
      // The original fourth byte is restored, so text never changes alpha.
      out[static_cast<std::size_t>(i)].rgbReserved = row[static_cast<std::size_t>(i)].rgbReserved;
      changed = changed || !(out[static_cast<std::size_t>(i)] == row[static_cast<std::size_t>(i)]);
    }
    // Rows with no change are not encoded again.
    if (changed) EncodeRow(bmp, by0 + r, bx0, bw, out.data(), &matcher);
  }
}

}  // namespace sg
