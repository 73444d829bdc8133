#pragma once
// Watermarks as colour and coverage: each pixel of an overlay carries a
// straight colour and how much of the pixel it covers (0..255). Blending
// weighs the colour by coverage x opacity, so soft edges (anti-aliased
// glyphs, a resampled logo) mix with the picture instead of with a white
// key colour, and a fully covered pixel mixes exactly as the key-colour
// blend does.
#include <cstdint>
#include <vector>

#include "gfx/Bitmap.h"

namespace sg {

struct CoverageOverlay {
  CoverageOverlay() = default;
  CoverageOverlay(int w, int h)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}

  int width = 0;
  int height = 0;
  // Row-major; rgbReserved is the coverage.
  std::vector<TRGBQuad> pixels;

  TRGBQuad& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const TRGBQuad& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Blends `overlay` into `working` (made 24 bits) with its top-left at `at`:
// per channel ((25500 - p * a) * pic + p * a * ovl) / 25500 with a the
// coverage and p the opacity, truncated toward zero and clamped to 0..255;
// coverage 0 leaves the pixel, coverage 255 gives ((100 - p) * pic + p * ovl)
// / 100. Parts outside are clipped.
void BlendCoverage(TBitmap& working, const CoverageOverlay& overlay, TPoint at, int opacity);

// The picture as an overlay: pixels of exactly `key` uncovered, the others
// fully covered, or by their alpha when `alpha` (colours flattened onto
// black are restored).
CoverageOverlay OverlayOfBitmap(const TBitmap& bmp, TColor key, bool alpha);

// The part `window` of `source` resampled to w x h: area average along an
// axis that shrinks, bilinear along one that grows, on colours weighted by
// coverage so that uncovered pixels lend no colour to their neighbours.
CoverageOverlay ResampledOverlay(const CoverageOverlay& source, int w, int h, const TRect& window);

}  // namespace sg
