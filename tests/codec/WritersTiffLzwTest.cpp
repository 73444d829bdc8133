// TIFF pages whose strips our own LZW encoder compresses, read back by
// libtiff: pictures chosen so the codes grow through every width, the table
// fills and is cleared many times, and strips end at odd places.
#include <gtest/gtest.h>

#include <random>

#include "codec/Writers.h"
#include "codec/WritersReadback.h"
#include "codec/WritersSupport.h"

namespace sg {
namespace {

using namespace test;

struct LzwCase {
  const char* name;
  int width;
  int height;
  TPixelFormat format;
  bool alpha;
  int pattern;  // 0 noise, 1 one colour, 2 smooth ramp, 3 noise on a ramp
};

TBitmap Make(const LzwCase& c) {
  TBitmap b(c.width, c.height, c.format);
  std::mt19937 rng(7);
  const int bytes = BitsOf(c.format) >= 24 ? BitsOf(c.format) / 8 : 0;
  for (int y = 0; y < c.height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    if (bytes == 0) {  // palette layouts: indices straight into the row
      for (int i = 0; i < b.BytesPerLine(); ++i) row[i] = static_cast<std::uint8_t>(c.pattern == 1 ? 0x11 : rng());
      continue;
    }
    for (int x = 0; x < c.width; ++x) {
      for (int k = 0; k < bytes; ++k) {
        int v = 0;
        switch (c.pattern) {
          case 0: v = static_cast<int>(rng() & 0xFF); break;
          case 1: v = 90 + 40 * k; break;
          case 2: v = (x + 3 * y + 50 * k) & 0xFF; break;
          default: v = ((x + y) / 4 + static_cast<int>(rng() % 9)) & 0xFF; break;
        }
        row[x * bytes + k] = static_cast<std::uint8_t>(v);
      }
      // Colours flattened onto black keep alpha at or above each channel.
      if (bytes == 4) row[x * 4 + 3] = c.alpha ? std::max({row[x * 4], row[x * 4 + 1], row[x * 4 + 2]}) : 0;
    }
  }
  if (c.alpha) b.SetAlphaValid(true);
  return b;
}

class TiffLzw : public ::testing::TestWithParam<LzwCase> {};

TEST_P(TiffLzw, LibtiffReadsBackEveryPixel) {
  const LzwCase& c = GetParam();
  const TBitmap bmp = Make(c);
  ScratchDir dir;
  WriteTiffFile(bmp, dir.File("a.tif"));
  const std::vector<TiffPageRead> pages = ReadTiff(dir.File("a.tif"));
  ASSERT_EQ(pages.size(), 1u);
  const TiffPageRead& page = pages[0];
  EXPECT_EQ(page.compression, 5);  // LZW
  ASSERT_TRUE(page.pixels.ok);
  ASSERT_EQ(page.pixels.width, c.width);
  ASSERT_EQ(page.pixels.height, c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const TColor want = bmp.GetPixel(x, y);
      ASSERT_EQ(page.pixels.rgbAt(x, y), static_cast<std::uint32_t>(want)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, TiffLzw,
    ::testing::Values(LzwCase{"OnePixel", 1, 1, TPixelFormat::pf24bit, false, 0},
                      LzwCase{"NoiseFillingTheTableAgainAndAgain", 700, 300, TPixelFormat::pf24bit, false, 0},
                      LzwCase{"OneColourWithLongStrings", 1500, 700, TPixelFormat::pf24bit, false, 1},
                      LzwCase{"RampAcrossManyStrips", 333, 1200, TPixelFormat::pf24bit, false, 2},
                      LzwCase{"NoisyRampOneRowAStrip", 65000, 3, TPixelFormat::pf24bit, false, 3},
                      LzwCase{"AlphaNoisyRamp", 517, 211, TPixelFormat::pf32bit, true, 3},
                      LzwCase{"ThirtyTwoBitsWithoutAlpha", 259, 77, TPixelFormat::pf32bit, false, 0},
                      LzwCase{"EightBitIndicesAsNoise", 640, 480, TPixelFormat::pf8bit, false, 0},
                      LzwCase{"FourBitIndicesOneValue", 999, 99, TPixelFormat::pf4bit, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg
