// The fitted palette's damped error diffusion: a smooth gradient still
// dithers, texture and exact colours stay at their nearest colour, and the
// gathered error cannot carry a pixel off to a far colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gif/ColorReduction.h"
#include "gif/DampedDither.h"
#include "gif/FittedPalette.h"
#include "gif/GifTestUtil.h"

namespace sg {
namespace {

using Pixel = std::function<std::uint32_t(int x, int y)>;  // 0xRRGGBB

TBitmap Draw(int w, int h, const Pixel& pixel) {
  std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[static_cast<std::size_t>(y)].push_back(pixel(x, y));
  return test::Rgb24(rows);
}

std::uint32_t Grey(int v) { return static_cast<std::uint32_t>(v) * 0x010101u; }

std::vector<TPaletteEntry> Greys(int count) {
  std::vector<TPaletteEntry> greys;
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / (count - 1));
    greys.push_back(TPaletteEntry{v, v, v});
  }
  return greys;
}

std::vector<std::uint8_t> NearestIndices(const TBitmap& bmp, const std::vector<TPaletteEntry>& colors) {
  TColorLookup lookup(PaddedPalette(colors));
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 3) indices.push_back(lookup.Lookup(p[2], p[1], p[0]));
  }
  return indices;
}

// Squared error per channel of the means of 4 x 4 blocks (fewer on a
// picture of one row or column): how far the local tone is off, which
// banding shows and dithering mends.
// Only the columns from `left` on count.
double BlockToneError(const TBitmap& bmp, const std::vector<TPaletteEntry>& colors,
                      const std::vector<std::uint8_t>& indices, int left = 0) {
  const int bw = std::min(4, bmp.Width()), bh = std::min(4, bmp.Height());
  double sum = 0;
  int blocks = 0;
  for (int by = 0; by + bh <= bmp.Height(); by += bh)
    for (int bx = left; bx + bw <= bmp.Width(); bx += bw, ++blocks) {
      double diff[3] = {0, 0, 0};
      for (int y = by; y < by + bh; ++y)
        for (int x = bx; x < bx + bw; ++x) {
          const std::uint8_t* p = bmp.ScanLine(y) + 3 * x;
          const TPaletteEntry& e = colors.at(indices.at(static_cast<std::size_t>(y) * bmp.Width() + x));
          diff[0] += p[2] - e.r;
          diff[1] += p[1] - e.g;
          diff[2] += p[0] - e.b;
        }
      for (double d : diff) sum += (d / (bw * bh)) * (d / (bw * bh));
    }
  return sum / (3.0 * blocks);
}

struct GradientCase {
  std::string name;
  int width, height;
  Pixel pixel;
  std::vector<TPaletteEntry> colors;
  friend void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }
};

class SmoothGradient : public testing::TestWithParam<GradientCase> {};

TEST_P(SmoothGradient, DithersBeyondTheNearestColourBands) {
  const GradientCase& c = GetParam();
  const TBitmap bmp = Draw(c.width, c.height, c.pixel);
  std::vector<std::uint8_t> dithered;
  DampedDither(bmp, c.colors, dithered);
  const std::vector<std::uint8_t> nearest = NearestIndices(bmp, c.colors);
  ASSERT_EQ(dithered.size(), nearest.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < nearest.size(); ++i) moved += dithered[i] != nearest[i];
  // A good share of the pixels leaves the bands, and the local tone comes
  // clearly closer than the bands give it.
  EXPECT_GT(moved, nearest.size() / 10) << moved << " of " << nearest.size();
  const double banded = BlockToneError(bmp, c.colors, nearest), smooth = BlockToneError(bmp, c.colors, dithered);
  EXPECT_LT(smooth, banded / 2) << "dithered " << smooth << ", nearest " << banded;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothGradient,
    testing::Values(GradientCase{"GreyAcross", 256, 64, [](int x, int) { return Grey(x); }, Greys(16)},
                    GradientCase{"GreyDown", 48, 256, [](int, int y) { return Grey(y); }, Greys(16)},
                    // One row: only the term to the next pixel carries the error.
                    GradientCase{"GreyAlongOneRow", 256, 1, [](int x, int) { return Grey(x); }, Greys(16)},
                    // One column: only the terms for the next row do.
                    GradientCase{"GreyDownOneColumn", 1, 256, [](int, int y) { return Grey(y); }, Greys(16)},
                    GradientCase{"RedAcrossGreenDown", 256, 128,
                                 [](int x, int y) {
                                   return (static_cast<std::uint32_t>(x) << 16) |
                                          (static_cast<std::uint32_t>(2 * y) << 8) | 0x50u;
                                 },
                                 [] {
                                   std::vector<TPaletteEntry> grid;
                                   for (int r = 0; r < 12; ++r)
                                     for (int g = 0; g < 12; ++g)
                                       grid.push_back(TPaletteEntry{static_cast<std::uint8_t>(r * 255 / 11),
                                                                    static_cast<std::uint8_t>(g * 255 / 11), 0x50});
                                   return grid;
                                 }()}),
    [](const testing::TestParamInfo<GradientCase>& info) { return info.param.name; });

struct NearestCase {
  std::string name;
  int width, height;
  Pixel pixel;
  std::vector<TPaletteEntry> colors;
  friend void PrintTo(const NearestCase& c, std::ostream* os) { *os << c.name; }
};

class StaysNearest : public testing::TestWithParam<NearestCase> {};

TEST_P(StaysNearest, EveryPixelGetsItsNearestColour) {
  const NearestCase& c = GetParam();
  const TBitmap bmp = Draw(c.width, c.height, c.pixel);
  std::vector<std::uint8_t> dithered;
  DampedDither(bmp, c.colors, dithered);
  EXPECT_EQ(dithered, NearestIndices(bmp, c.colors));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaysNearest,
    testing::Values(
        // Colours of the palette, in small steps that would spread any error.
        NearestCase{"ExactColours", 40, 30, [](int x, int y) { return Grey(100 + (x * 7 + y * 3) % 8); },
                    [] {
                      std::vector<TPaletteEntry> greys;
                      for (int v = 100; v < 108; ++v)
                        greys.push_back(TPaletteEntry{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                                      static_cast<std::uint8_t>(v)});
                      return greys;
                    }()},
        // Busy texture: the picture's own steps hide any banding.
        NearestCase{"Texture", 64, 48,
                    [](int x, int y) { return ((x + y) & 1) ? Grey(180 + x % 5) : Grey(60 + y % 3); }, Greys(8)},
        // Flat grey 28 levels above its nearest colour: the gathered error
        // would grow until white came nearer, but each pixel takes only a
        // little of it.
        NearestCase{"FlatBetweenFarColours",
                    64,
                    64,
                    [](int, int) { return Grey(128); },
                    {TPaletteEntry{0, 0, 0}, TPaletteEntry{100, 100, 100}, TPaletteEntry{255, 255, 255}}}),
    [](const testing::TestParamInfo<NearestCase>& info) { return info.param.name; });

TEST(DampedDither, SmallAndThinPictures) {
  const std::vector<TPaletteEntry> colors = Greys(4);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {9, 1}, {2, 3}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const TBitmap bmp = Draw(w, h, [](int x, int y) { return Grey(40 * x + 25 * y + 30); });
    std::vector<std::uint8_t> indices;
    DampedDither(bmp, colors, indices);
    ASSERT_EQ(indices.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::uint8_t k : indices) EXPECT_LT(k, colors.size());
  }
}

TEST(DampedDither, RefusesAnEmptyPicture) {
  std::vector<std::uint8_t> indices;
  EXPECT_THROW(DampedDither(TBitmap(), Greys(2), indices), GIFException);
}

// The whole fitted reduction: a gradient beside many scattered colours gets
// a coarse share of the palette, and dithering must smooth its bands.
TEST(FittedReduction, DithersASmoothGradientBesideBusyColours) {
  std::uint32_t seed = 7;
  const TBitmap bmp = Draw(256, 128, [&seed](int x, int y) {
    seed = seed * 1664525u + 1013904223u;
    if (x < 128) return (seed >> 8) & 0xE0E0E0u;
    return (static_cast<std::uint32_t>(2 * (x - 128)) << 16) | (static_cast<std::uint32_t>(2 * y) << 8) | 0x60u;
  });
  std::vector<TPaletteEntry> colors;
  std::vector<std::uint8_t> dithered;
  ReduceToFittedIndices(bmp, colors, dithered);
  const std::vector<std::uint8_t> nearest = NearestIndices(bmp, colors);
  const double banded = BlockToneError(bmp, colors, nearest, 128), smooth = BlockToneError(bmp, colors, dithered, 128);
  EXPECT_LT(smooth, banded / 2) << "dithered " << smooth << ", nearest " << banded;
}

}  // namespace
}  // namespace sg
