#pragma once
// Text as coverage: how much of each pixel the glyphs cover (0..255), so a
// caller can blend any colour with weight coverage x opacity instead of
// drawing onto a key-coloured bitmap. A QGuiApplication (offscreen is fine)
// must exist before any call.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/Canvas.h"

namespace sg {

// A field of per-pixel coverage, row-major, all zero when made.
struct CoverageMask {
  CoverageMask() = default;
  CoverageMask(int w, int h);

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> cover;

  std::uint8_t At(int x, int y) const { return cover[static_cast<std::size_t>(y) * width + x]; }
};

// Where a text block goes in a mask: its top-left at (x, y), then turned
// `angle` degrees counter-clockwise about (cx, cy). An angle of 0 keeps the
// glyphs on whole pixels, exactly as TCanvas::TextOut places them.
struct TextPose {
  double x = 0;
  double y = 0;
  double angle = 0;
  double cx = 0;
  double cy = 0;
};

// Lines of text in one font, each centred on the widest; every line is the
// font's line height tall.
class TextBlock {
 public:
  // `pixelSize` above 0 replaces the font's own size (a pixel height, as
  // TFont::PixelHeight gives it).
  TextBlock(const TFont& font, std::vector<std::string> lines, int pixelSize = 0);

  int Width() const { return width_; }  // the widest line's advance
  int LineHeight() const { return lineHeight_; }
  int Height() const { return lineHeight_ * static_cast<int>(lines_.size()); }
  bool Blank() const;  // no line has a character

  // Adds the glyphs' coverage at `pose` to `mask` (union with what it holds).
  // `grow` above 0 widens every glyph by that many pixels on each side: the
  // area an outline of that width covers, glyphs included.
  void Render(CoverageMask& mask, const TextPose& pose, int grow = 0) const;

 private:
  TFont font_;
  int pixelSize_;
  std::vector<std::string> lines_;
  std::vector<int> lineWidths_;
  int width_ = 0;
  int lineHeight_ = 0;
  int ascent_ = 0;
};

// The largest pixel size (at least 1) whose line height in `font` is at most
// `lineHeight`.
int PixelSizeForLineHeight(const TFont& font, int lineHeight);

}  // namespace sg
