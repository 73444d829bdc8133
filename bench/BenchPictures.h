#pragma once
// Pictures the benchmarks make for themselves, so no large fixture is needed.
#include <cstdint>
#include <random>

#include "gfx/Bitmap.h"

namespace bench {

// Smooth gradients with fine noise: closer to a photograph than flat colour.
inline sg::TBitmap PhotoLikePicture(int w, int h) {
  sg::TBitmap bmp(w, h, sg::TPixelFormat::pf24bit);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp((x * 255) / w + noise(rng));
      p[1] = clamp((y * 255) / h + noise(rng));
      p[2] = clamp(((x + y) * 128) / (w + h) + 64 + noise(rng));
    }
  }
  return bmp;
}

}  // namespace bench
