// Octree palette, nearest-colour search and serpentine error diffusion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gif/ColorReduction.h"
#include "gif/GifTestUtil.h"

namespace sg {
namespace {

// Red, green and blue bits interleaved from the most significant down: the
// order in which the octree hands out its leaves.
std::uint32_t InterleavedKey(const TPaletteEntry& e) {
  std::uint32_t key = 0;
  for (int bit = 7; bit >= 0; --bit)
    key = (key << 3) | (((e.r >> bit) & 1u) << 2) | (((e.g >> bit) & 1u) << 1) | ((e.b >> bit) & 1u);
  return key;
}

std::vector<TPaletteEntry> DistinctColors(std::size_t n, std::uint32_t seed) {
  std::vector<TPaletteEntry> colors;
  while (colors.size() < n) {
    seed = seed * 1664525u + 1013904223u;
    TPaletteEntry e{static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 16),
                    static_cast<std::uint8_t>(seed >> 24)};
    if (std::find(colors.begin(), colors.end(), e) == colors.end()) colors.push_back(e);
  }
  return colors;
}

TEST(GifQuantizer, Keeps236ColoursExactlyInInterleavedBitOrder) {
  const auto colors = DistinctColors(236, 99);
  TColorQuantizer q(236, 8);
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& c : colors) q.AddColor(c.r, c.g, c.b);
  auto expected = colors;
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return InterleavedKey(a) < InterleavedKey(b); });
  EXPECT_EQ(q.LeafCount(), 236);
  EXPECT_EQ(q.ColorTable(), expected);
}

TEST(GifQuantizer, NeverHoldsMoreThanItsMaximum) {
  const auto colors = DistinctColors(1000, 5);
  TColorQuantizer q(236, 8);
  for (const auto& c : colors) {
    q.AddColor(c.r, c.g, c.b);
    ASSERT_LE(q.LeafCount(), 236);
  }
  EXPECT_EQ(q.ColorTable().size(), static_cast<std::size_t>(q.LeafCount()));
}

struct ReductionCase {
  const char* name;
  int maxColors;
  std::vector<TPaletteEntry> feed;
  std::vector<TPaletteEntry> expected;
};

class GifQuantizerReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(GifQuantizerReduction, FoldsTheNewestInnerNodeOfTheDeepestLevel) {
  const auto& c = GetParam();
  TColorQuantizer q(c.maxColors, 8);
  for (const auto& e : c.feed) q.AddColor(e.r, e.g, e.b);
  EXPECT_EQ(q.ColorTable(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Order, GifQuantizerReduction,
                         ::testing::Values(
                             // (128,0,0) and (129,0,0) share the newer level-7 node, so they merge
                             // (257 div 2 = 128) while the older pair stays apart.
                             ReductionCase{"NewerPairMerges",
                                           3,
                                           {{0, 0, 0}, {1, 0, 0}, {128, 0, 0}, {129, 0, 0}},
                                           {{0, 0, 0}, {1, 0, 0}, {128, 0, 0}}},
                             // One leaf left: reductions climb to the root, which gathers all.
                             ReductionCase{"ClimbsToTheRoot", 1, {{0, 0, 0}, {1, 0, 0}, {128, 0, 0}}, {{43, 0, 0}}},
                             // A folded node gathers the later pixels that reach it: 11 x 255 / 12.
                             ReductionCase{"FoldedNodeGathersLaterPixels",
                                           1,
                                           {{0, 0, 0},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255},
                                            {255, 255, 255}},
                                           {{233, 233, 233}}}),
                         [](const auto& info) { return info.param.name; });

TEST(GifQuantizer, AHugeOneColourAreaKeepsItsColour) {
  // More pixels than 32-bit sums of 255 can hold.
  TColorQuantizer q(236, 8);
  for (int i = 0; i < 17'000'000; ++i) q.AddColor(255, 254, 253);
  EXPECT_EQ(q.ColorTable(), (std::vector<TPaletteEntry>{{255, 254, 253}}));
}

TEST(GifColorLookup, AnswersExactlyAsAFullScanWithTiesToTheLowestIndex) {
  std::vector<TGifPalette> palettes;
  palettes.push_back(MakeWindowsOptimizedPalette(test::PhotoLike(64, 48)));
  TGifPalette random{};
  const auto colors = DistinctColors(200, 3);
  for (std::size_t i = 0; i < 256; ++i) random[i] = colors[i % 200];  // duplicates at 200..255
  palettes.push_back(random);
  TGifPalette coarse{};
  for (std::size_t i = 0; i < 256; ++i)
    coarse[i] = TPaletteEntry{static_cast<std::uint8_t>((i & 3) * 85), static_cast<std::uint8_t>(((i >> 2) & 3) * 85),
                              static_cast<std::uint8_t>(((i >> 4) & 3) * 85)};
  palettes.push_back(coarse);  // many exact ties between equidistant entries

  for (const auto& pal : palettes) {
    TColorLookup lookup(pal);
    for (int r = 0; r < 256; r += 7)
      for (int g = 1; g < 256; g += 7)
        for (int b = 2; b < 256; b += 7) {
          int best = 0, bestDist = 1 << 30;
          for (int i = 0; i < 256; ++i) {
            const auto& e = pal[static_cast<std::size_t>(i)];
            const int d = (r - e.r) * (r - e.r) + (g - e.g) * (g - e.g) + (b - e.b) * (b - e.b);
            if (d < bestDist) {
              bestDist = d;
              best = i;
            }
          }
          ASSERT_EQ(lookup.Lookup(r, g, b), best) << r << "," << g << "," << b;
        }
  }
}

TGifPalette GreyPalette(std::vector<std::pair<int, int>> entries) {
  TGifPalette pal{};
  for (auto [index, v] : entries) {
    const auto c = static_cast<std::uint8_t>(v);
    pal[static_cast<std::size_t>(index)] = TPaletteEntry{c, c, c};
  }
  return pal;
}

// Runs the ditherer over rows of one channel value per pixel (red only, or grey).
std::vector<std::vector<int>> Dither(const TGifPalette& pal, const std::vector<std::vector<int>>& rows, bool grey) {
  TColorLookup lookup(pal);
  const int w = static_cast<int>(rows[0].size());
  TFloydSteinbergDitherer d(w, lookup);
  std::vector<std::vector<int>> out;
  for (const auto& row : rows) {
    std::vector<int> indices(static_cast<std::size_t>(w), -1);
    for (int x = d.Column(); x >= 0 && x < w; x = d.Column()) {
      const int v = row[static_cast<std::size_t>(x)];
      indices[static_cast<std::size_t>(x)] = d.Dither(v, grey ? v : 0, grey ? v : 0);
    }
    d.NextLine();
    out.push_back(indices);
  }
  return out;
}

TEST(GifDitherer, SecondRowRunsRightToLeftOnSlotsShiftedByTwo) {
  TColorLookup lookup(GreyPalette({{1, 255}}));
  TFloydSteinbergDitherer d(2, lookup);
  EXPECT_EQ(d.Direction(), 1);
  EXPECT_EQ(d.Column(), 0);
  d.Dither(120, 120, 120);
  d.Dither(120, 120, 120);
  d.NextLine();
  EXPECT_EQ(d.Direction(), -1);
  EXPECT_EQ(d.Column(), 1);
  // Row 0: 120 -> black (error 120), then 120 + 53 = 173 -> white (error -82),
  // leaving -290 at slot 2. Row 1 starts on slot 3 (still 0): black; then
  // column 0 reads slot 2: 120 + (-290 + 840 + 8) / 16 = 154 -> white.
  EXPECT_EQ(Dither(GreyPalette({{1, 255}}), {{120, 120}, {120, 120}}, true),
            (std::vector<std::vector<int>>{{0, 1}, {1, 0}}));
}

TEST(GifDitherer, CarriedErrorIsDividedTowardZero) {
  // 100 -> 103 (tie with 97, lowest index) leaves -3, carried as -21:
  // (-21 + 8) / 16 is 0, so the next pixel stays 100 and ties the same way.
  EXPECT_EQ(Dither(GreyPalette({{1, 103}, {2, 97}}), {{100, 100}}, true), (std::vector<std::vector<int>>{{1, 1}}));
}

TEST(GifDitherer, AnExactChannelLeavesItsPendingRowTermInPlace) {
  // One column: even rows use slot 0. Row 0 leaves 12 there; row 2 reads it
  // (99 + 20 / 16 = 100), matches exactly and so keeps it; row 4 reads it
  // again: 104 + 1 = 105, equally far from 100 and 110, goes to the lower index.
  const auto pal = [] {
    TGifPalette p{};
    p[1] = TPaletteEntry{110, 0, 0};
    p[2] = TPaletteEntry{100, 0, 0};
    return p;
  }();
  EXPECT_EQ(Dither(pal, {{104}, {0}, {99}, {0}, {104}}, false),
            (std::vector<std::vector<int>>{{2}, {0}, {2}, {0}, {1}}));
}

TEST(GifPalette, SystemColoursFrameTheQuantizedOnes) {
  const TGifPalette pal = MakeWindowsOptimizedPalette(test::PhotoLike(40, 30));
  const auto& system = WindowsSystemColors();
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(pal[i], system[i]);
    EXPECT_EQ(pal[246 + i], system[10 + i]);
  }
  EXPECT_EQ(system[0], (TPaletteEntry{0, 0, 0}));
  EXPECT_EQ(system[19], (TPaletteEntry{255, 255, 255}));
}

TEST(GifPalette, FewColoursComeInInterleavedOrderFollowedByBlack) {
  // 0x806040 precedes 0x80C000: they first differ in green's top bit.
  const TBitmap bmp = test::Rgb24({{0x80C000, 0x806040, 0x0A0B0C}, {0x0A0B0C, 0x80C000, 0xF0E0D0}});
  const TGifPalette pal = MakeWindowsOptimizedPalette(bmp);
  EXPECT_EQ(pal[10], (TPaletteEntry{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(pal[11], (TPaletteEntry{0x80, 0x60, 0x40}));
  EXPECT_EQ(pal[12], (TPaletteEntry{0x80, 0xC0, 0x00}));
  EXPECT_EQ(pal[13], (TPaletteEntry{0xF0, 0xE0, 0xD0}));
  for (std::size_t i = 14; i < 246; ++i) ASSERT_EQ(pal[i], TPaletteEntry{}) << i;

  // Exact colours dither onto themselves with no error left over.
  const auto reduced = ReduceToPalette(bmp);
  EXPECT_EQ(reduced->ScanLine(0)[0], 12);
  EXPECT_EQ(reduced->ScanLine(0)[1], 11);
  EXPECT_EQ(reduced->ScanLine(0)[2], 10);
  EXPECT_EQ(reduced->ScanLine(1)[0], 10);
  EXPECT_EQ(reduced->ScanLine(1)[1], 12);
  EXPECT_EQ(reduced->ScanLine(1)[2], 13);
}

TEST(GifReduce, OneColourImageUsesOneEntry) {
  std::vector<std::vector<std::uint32_t>> rows(5, std::vector<std::uint32_t>(6, 0x6496C8));
  const auto reduced = ReduceToPalette(test::Rgb24(rows));
  ASSERT_EQ(reduced->PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_EQ(reduced->Palette().size(), 256u);
  EXPECT_EQ(reduced->Palette()[10], (TRGBQuad{0xC8, 0x96, 0x64, 0}));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(reduced->ScanLine(y)[x], 10);
}

TEST(GifReduce, LeavesTheCallersBitmapAsItWas) {
  const TBitmap photo = test::PhotoLike(33, 17, TPixelFormat::pf32bit);
  TBitmap copy = photo;
  const auto a = ReduceToPalette(copy);
  EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(copy.Bits(), photo.Bits());
  // Read as 24 bits: the 24-bit picture gives the same result.
  const auto b = ReduceToPalette(test::PhotoLike(33, 17));
  EXPECT_EQ(a->Bits(), b->Bits());
  EXPECT_EQ(a->Palette(), b->Palette());
}

TEST(GifReduce, EmptyBitmapIsRefused) {
  try {
    ReduceToPalette(TBitmap());
    FAIL() << "no error";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Invalid image dimensions");
  }
}

}  // namespace
}  // namespace sg
