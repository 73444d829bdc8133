#pragma once
// TCanvas: the drawing surface of a bitmap: brush, font, drawing graphics at a
// point or stretched, copying with a leave-out colour, and text.
#include <string>

#include "gfx/Color.h"
#include "gfx/Graphic.h"

namespace sg {

class TBitmap;

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Screen resolution assumed for point sizes.
constexpr int kPixelsPerInch = 96;

class TFont {
 public:
  std::string Name = "宋体";
  int Size = 10;  // points; pixel height = round(Size * 96 / 72)
  TColor Color = clWindowText;
  int Charset = 134;   // GB2312
  unsigned Style = 0;  // TFontStyle flags

  int PixelHeight() const;
  void Assign(const TFont& f) { *this = f; }
  friend bool operator==(const TFont&, const TFont&) = default;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& owner) : owner_(owner) {}

  TBrush Brush;
  TFont Font;

  TBitmap& Owner() const { return owner_; }

  // Graphic at its own size with its top-left at (x, y).
  void Draw(int x, int y, const TGraphic& g);
  // Graphic scaled to fill `r` exactly (bitmaps by nearest sample).
  void StretchDraw(const TRect& r, const TGraphic& g);
  // Fills with the brush (nothing with a clear brush).
  void FillRect(const TRect& r);
  // Copies src's `srcRect` into `dest` (nearest sample when sizes differ),
  // skipping source pixels of exactly `leaveOut`, which are painted with the
  // brush instead (left alone with a clear brush).
  void BrushCopy(const TRect& dest, const TBitmap& src, const TRect& srcRect, TColor leaveOut);
  // Plain nearest-sample rectangle copy.
  void CopyRect(const TRect& dest, const TBitmap& src, const TRect& srcRect);

  // Text in Font, UTF-8. Width is the advance width, height the line height.
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  // Top-left at (x, y) in Font.Color; with a solid brush the text box is
  // filled first, with a clear brush only the glyphs are painted.
  void TextOut(int x, int y, const std::string& text);

 private:
  TBitmap& owner_;
};

}  // namespace sg
