#include "compose/BuiltinPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "gfx/Bitmap.h"

namespace sg {

namespace {

TPicture Holding(std::unique_ptr<TBitmap> bmp) {
  TPicture p;
  p.SetGraphic(std::move(bmp));
  return p;
}

// Integer hash of a lattice point, as a value in [0, 1).
double Hash(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / 16777216.0;
}

// Smooth value noise and its fractal sum, for clouds, ridges and grain.
double Noise(double x, double y, int seed) {
  const int xi = static_cast<int>(std::floor(x));
  const int yi = static_cast<int>(std::floor(y));
  const double fx = x - xi;
  const double fy = y - yi;
  const double sx = fx * fx * (3 - 2 * fx);
  const double sy = fy * fy * (3 - 2 * fy);
  const double a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed);
  const double c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double Fractal(double x, double y, int octaves, int seed) {
  double sum = 0, amp = 0.5, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * Noise(x, y, seed + i * 101);
    total += amp;
    amp *= 0.5;
    x *= 2.03;
    y *= 2.03;
  }
  return sum / total;
}

// ---- The seal: a round red stamp with a star, a band of marks and worn ink.

constexpr int kSealSide = 118;
constexpr int kSealLevels = 32;  // white plus 31 shades of ink

struct StarCorners {
  double x[10];
  double y[10];
};

// The ten corners of a five-pointed star, point up; computed once, since the
// seal tests every sub-sample against them.
const StarCorners& SealStar() {
  static const StarCorners star = [] {
    StarCorners s{};
    for (int i = 0; i < 10; ++i) {
      const double r = (i % 2 == 0) ? 27.0 : 11.0;
      const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
      s.x[i] = r * std::cos(a);
      s.y[i] = r * std::sin(a);
    }
    return s;
  }();
  return star;
}

bool InStar(double x, double y) {
  const StarCorners& s = SealStar();
  bool inside = false;
  for (int i = 0, j = 9; i < 10; j = i++)
    if ((s.y[i] > y) != (s.y[j] > y) && x < (s.x[j] - s.x[i]) * (y - s.y[i]) / (s.y[j] - s.y[i]) + s.x[i])
      inside = !inside;
  return inside;
}

bool SealInk(double x, double y) {
  const double r = std::hypot(x, y);
  if (r >= 52.5 && r <= 57.0) return true;  // outer rim
  if (r >= 46.5 && r <= 48.0) return true;  // inner line
  if (InStar(x, y)) return true;
  // A band of short strokes between the star and the inner line, like
  // lettering round the rim, leaving a gap at the bottom. The angle is
  // needed only there, and is most of the cost of drawing the seal.
  if (r >= 35.0 && r <= 42.0) {
    const double angle = std::atan2(y, x);
    const double turn = (angle + std::numbers::pi) / (2 * std::numbers::pi);  // 0..1
    const int slot = static_cast<int>(turn * 28);
    const double within = turn * 28 - slot;
    const bool gap = slot >= 5 && slot <= 8;  // bottom-left quarter held open
    if (!gap && within > 0.22 && within < 0.78) {
      // Each "character" is two strokes of varying length.
      const double len = 35.0 + 7.0 * (0.45 + 0.55 * Hash(slot, 7, 3));
      if (r <= len && (within < 0.42 || within > 0.58)) return true;
    }
  }
  return false;
}

std::unique_ptr<TBitmap> MakeSeal() {
  auto bmp = std::make_unique<TBitmap>(kSealSide, kSealSide, TPixelFormat::pf8bit);
  // Palette: entry 0 pure white, entries 1..31 ever deeper vermilion.
  std::vector<TRGBQuad> palette(kSealLevels);
  for (int k = 0; k < kSealLevels; ++k) {
    const double a = static_cast<double>(k) / (kSealLevels - 1);
    palette[static_cast<std::size_t>(k)] = QuadOf(RGB(static_cast<int>(std::lround(255 - a * (255 - 205))),
                                                      static_cast<int>(std::lround(255 - a * (255 - 28))),
                                                      static_cast<int>(std::lround(255 - a * (255 - 36)))));
  }
  bmp->SetPalette(palette);
  constexpr int kSub = 4;  // 4 x 4 samples a pixel for smooth edges
  const double centre = kSealSide / 2.0;
  for (int y = 0; y < kSealSide; ++y) {
    std::uint8_t* row = bmp->ScanLine(y);
    for (int x = 0; x < kSealSide; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx)
          if (SealInk(x + (sx + 0.5) / kSub - centre, y + (sy + 0.5) / kSub - centre)) ++hits;
      double cover = static_cast<double>(hits) / (kSub * kSub);
      // Worn ink: the stamp pressed unevenly.
      if (cover > 0) cover *= 0.72 + 0.28 * Fractal(x / 9.0, y / 9.0, 3, 11);
      row[x] = static_cast<std::uint8_t>(std::clamp<long>(std::lround(cover * (kSealLevels - 1)), 0, kSealLevels - 1));
    }
  }
  return bmp;
}

// ---- The sample: a landscape photograph at dusk-ish light.

constexpr int kSampleWidth = 600;
constexpr int kSampleHeight = 401;

struct Rgb {
  double r, g, b;
};
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

double Ridge(double x, double base, double height, double scale, int seed) {
  return base - height * Fractal(x / scale, 0.37 * seed, 5, seed);
}

std::unique_ptr<TBitmap> MakeSample() {
  auto bmp = std::make_unique<TBitmap>(kSampleWidth, kSampleHeight, TPixelFormat::pf24bit);
  const double horizon = 250;
  const double sunX = 410, sunY = 150, sunR = 22;
  const Rgb skyTop{38, 86, 168}, skyLow{236, 196, 150}, sun{255, 246, 214};
  const Rgb farHill{112, 128, 160}, midHill{62, 104, 78}, nearHill{44, 78, 38}, meadow{96, 132, 52};
  const Rgb water{54, 92, 138};
  for (int y = 0; y < kSampleHeight; ++y) {
    std::uint8_t* row = bmp->ScanLine(y);
    for (int x = 0; x < kSampleWidth; ++x) {
      const double fx = x, fy = y;
      // Sky: a vertical gradient, a glow round the sun, soft clouds.
      const double t = std::clamp(fy / horizon, 0.0, 1.0);
      Rgb c = Mix(skyTop, skyLow, std::pow(t, 1.6));
      const double d = std::hypot(fx - sunX, fy - sunY);
      c = Mix(c, sun, std::clamp(0.55 * std::exp(-d / 70.0), 0.0, 1.0));
      const double cloud = Fractal(fx / 90.0, fy / 28.0, 5, 3);
      c = Mix(c, Rgb{250, 240, 232}, std::clamp((cloud - 0.55) * 2.2, 0.0, 0.75) * (1 - t * 0.6));
      if (d < sunR) c = Mix(c, sun, std::clamp(sunR - d, 0.0, 1.0));

      // Three ranges of hills, far to near, hazier with distance.
      const double far = Ridge(fx, 228, 80, 140, 21);
      const double mid = Ridge(fx, 262, 70, 110, 37);
      const double near = Ridge(fx, 318, 60, 80, 53);
      const double lakeY = 412;
      if (fy >= far) c = Mix(farHill, skyLow, 0.25 * std::clamp((fy - far) / 40, 0.0, 1.0));
      if (fy >= mid) {
        const double shade = Fractal(fx / 18.0, fy / 18.0, 4, 71);
        c = Mix(midHill, Rgb{120, 150, 110}, 0.35 * shade);
      }
      if (fy >= near) {
        const double shade = Fractal(fx / 9.0, fy / 9.0, 4, 91);
        c = Mix(nearHill, meadow, std::clamp((fy - near) / 60, 0.0, 1.0) * 0.7 + 0.3 * shade);
      }
      // A lake in the foreground: an uneven oval shore, streaky ripples
      // mirroring the sky, a glitter path under the sun.
      const double ex = (fx - 330) / 250, ey = (fy - lakeY) / 78;
      const double shore = 1 + 0.12 * (Noise(fx / 25.0, 0.5, 13) - 0.5);
      if (ex * ex + ey * ey < shore * shore) {
        const double ripple = Fractal(fx / 70.0, fy / 2.2, 3, 5);
        const double depth = std::clamp(1 - (ex * ex + ey * ey), 0.0, 1.0);
        c = Mix(Mix(water, skyLow, 0.15 + 0.45 * ripple), Rgb{40, 70, 60}, 0.35 * (1 - depth));
        const double glitter = std::fabs(fx - sunX) / (10 + (fy - lakeY + 70) * 0.25);
        if (glitter < 1 && ripple > 0.5) c = Mix(c, sun, 0.6 * (1 - glitter));
      }
      // Film grain.
      const double grain = (Hash(x, y, 99) - 0.5) * 10;
      const int r = std::clamp(static_cast<int>(std::lround(c.r + grain)), 0, 255);
      const int g = std::clamp(static_cast<int>(std::lround(c.g + grain)), 0, 255);
      const int b = std::clamp(static_cast<int>(std::lround(c.b + grain)), 0, 255);
      row[3 * x] = static_cast<std::uint8_t>(b);
      row[3 * x + 1] = static_cast<std::uint8_t>(g);
      row[3 * x + 2] = static_cast<std::uint8_t>(r);
    }
  }
  return bmp;
}

}  // namespace

const TPicture& BuiltinWatermarkPicture() {
  static const TPicture picture = Holding(MakeSeal());
  return picture;
}

const TPicture& BuiltinSamplePicture() {
  static const TPicture picture = Holding(MakeSample());
  return picture;
}

}  // namespace sg
