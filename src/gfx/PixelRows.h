#pragma once
// Row-wise decoding and encoding between a bitmap's layout and BGRA quads:
// the one place that knows how each pixel layout is packed.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gfx/Bitmap.h"

namespace sg {

// Finds nearest palette entries, remembering colours already looked up.
class PaletteMatcher {
 public:
  explicit PaletteMatcher(const std::vector<TRGBQuad>& palette) : palette_(palette) {}
  int Index(std::uint8_t r, std::uint8_t g, std::uint8_t b);

 private:
  const std::vector<TRGBQuad>& palette_;
  std::unordered_map<std::uint32_t, int> cache_;
};

// Pixels [x0, x0 + count) of row y as BGRA (alpha 0 for layouts without one).
void DecodeRow(const TBitmap& bmp, int y, int x0, int count, TRGBQuad* out);
// Writes pixels [x0, x0 + count) of row y; `matcher` serves palette layouts.
void EncodeRow(TBitmap& bmp, int y, int x0, int count, const TRGBQuad* in, PaletteMatcher* matcher);

// The palette a palette layout gets when it has none.
std::vector<TRGBQuad> DefaultPalette(TPixelFormat pf);

}  // namespace sg
