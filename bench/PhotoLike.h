#pragma once
// A photograph-like picture for the benchmarks that compare us with peers:
// sky gradient, hills, a sun with a soft edge, foliage-like texture and
// sensor grain, so smooth areas hold hundreds of thousands of distinct
// colours as a real photo's do. `seed` varies the grain, `tint` the hue.
#include <cmath>
#include <cstdint>

#include "gfx/Bitmap.h"

namespace bench {

inline sg::TBitmap PhotoLike(int w, int h, std::uint32_t seed = 2026, double tint = 0) {
  sg::TBitmap bmp(w, h, sg::TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    const double fy = static_cast<double>(y) / h;
    for (int x = 0; x < w; ++x, p += 3) {
      const double fx = static_cast<double>(x) / w;
      const double hill = 0.55 + 0.08 * std::sin(fx * 7.0) + 0.05 * std::sin(fx * 17.0 + 1.0);
      double r, g, b;
      if (fy < hill) {
        r = 90 + 120 * fy + tint;
        g = 140 + 80 * fy;
        b = 235 - 40 * fy - tint;
        const double dx = fx - 0.72, dy = fy - 0.22, d = std::sqrt(dx * dx + dy * dy);
        const double sun = std::exp(-d * d * 180.0);
        r += (255 - r) * sun;
        g += (245 - g) * sun;
        b += (200 - b) * sun;
      } else {
        const double leaf = 0.5 + 0.5 * std::sin(fx * 310.0 + std::sin(fy * 90.0) * 3.0) * std::cos(fy * 260.0);
        r = 40 + 70 * leaf + 60 * (fy - hill) + tint;
        g = 70 + 110 * leaf;
        b = 30 + 40 * leaf;
      }
      seed = seed * 1664525u + 1013904223u;
      const double grain = static_cast<double>(seed >> 24) / 255.0 * 10.0 - 5.0;
      auto px = [](double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
      p[0] = px(b + grain);
      p[1] = px(g + grain);
      p[2] = px(r + grain);
    }
  }
  return bmp;
}

}  // namespace bench
