// Handing pictures on without copies: pixel stores swapped between bitmaps,
// large stores kept and given out again, and the parts of a picture the
// window's boxes convert for display.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/Canvas.h"
#include "gfx/PixelAllocator.h"
#include "gfx/QtBridge.h"

namespace sg {
namespace {

// Every pixel a different colour, so a shifted or swapped pixel shows.
TBitmap Pattern(int w, int h, TPixelFormat pf) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB((x * 7 + y) % 256, (y * 5 + x / 3) % 256, (x + 2 * y) % 256));
  b.SetPixelFormat(pf);
  return b;
}

TEST(SwapPixels, ExchangesPixelsLayoutPaletteAndAlphaButNotCanvases) {
  TBitmap a = Pattern(5, 4, TPixelFormat::pf8bit);
  TBitmap b = Pattern(3, 7, TPixelFormat::pf32bit);
  b.SetAlphaValid(true);
  const QImage imageA = ToQImage(a), imageB = ToQImage(b);
  const std::vector<TRGBQuad> paletteA = a.Palette();
  TCanvas* canvasA = &a.Canvas();
  a.Canvas().Brush.Color = clRed;
  a.SwapPixels(b);
  EXPECT_EQ(ToQImage(a), imageB);
  EXPECT_EQ(ToQImage(b), imageA);
  EXPECT_EQ(a.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_TRUE(a.AlphaValid());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_FALSE(b.AlphaValid());
  EXPECT_EQ(b.Palette(), paletteA);
  EXPECT_EQ(&a.Canvas(), canvasA);
  EXPECT_EQ(a.Canvas().Brush.Color, clRed);
  a.SetPixel(0, 0, RGB(0, 0, 255));  // the canvas draws into the pixels it now holds
  EXPECT_EQ(a.GetPixel(0, 0), RGB(0, 0, 255));
}

// Taking a picture's pixels must give what growing to its size and drawing it
// at its own size gives, whatever the bitmap held before.
TEST(CopyPixelsOf, GivesWhatDrawingAtItsOwnSizeGives) {
  struct Case {
    const char* name;
    TPixelFormat format;
    int beforeW, beforeH;  // the working bitmap's size before
  };
  for (const Case c : {Case{"24 bits into an empty bitmap", TPixelFormat::pf24bit, 0, 0},
                       Case{"24 bits into a larger one", TPixelFormat::pf24bit, 40, 30},
                       Case{"24 bits into a narrower, taller one", TPixelFormat::pf24bit, 3, 50},
                       Case{"32 bits into a smaller one", TPixelFormat::pf32bit, 5, 5}}) {
    const TBitmap src = Pattern(13, 11, c.format);
    TBitmap drawn = Pattern(c.beforeW, c.beforeH, c.format), copied = Pattern(c.beforeW, c.beforeH, c.format);
    drawn.SetAlphaValid(true);
    copied.SetAlphaValid(true);
    copied.Canvas().Brush.Color = clRed;
    drawn.SetHeight(src.Height());
    drawn.SetWidth(src.Width());
    drawn.Canvas().Draw(0, 0, src);
    ASSERT_TRUE(copied.CopyPixelsOf(src)) << c.name;
    EXPECT_EQ(ToQImage(copied), ToQImage(drawn)) << c.name;
    EXPECT_EQ(copied.BytesPerLine(), src.BytesPerLine()) << c.name;
    EXPECT_TRUE(copied.AlphaValid()) << c.name;
    EXPECT_EQ(copied.Canvas().Brush.Color, clRed) << c.name;
  }
  // Other layouts, or a layout differing from the source's, need a conversion.
  for (auto [from, to] :
       {std::pair{TPixelFormat::pf24bit, TPixelFormat::pf32bit}, std::pair{TPixelFormat::pf8bit, TPixelFormat::pf8bit},
        std::pair{TPixelFormat::pf16bit, TPixelFormat::pf16bit}}) {
    TBitmap working = Pattern(4, 3, to);
    const QImage before = ToQImage(working);
    EXPECT_FALSE(working.CopyPixelsOf(Pattern(6, 5, from)));
    EXPECT_EQ(ToQImage(working), before);
  }
}

// A kept store is given out again; it must read as a new one, never as the
// picture that held it before.
TEST(PixelStores, AReusedStoreHoldsNothingOfItsLastPicture) {
  for (int round = 0; round < 3; ++round) {
    {
      TBitmap old(2000, 1500, TPixelFormat::pf24bit);
      std::memset(old.ScanLine(0), 0x5A, static_cast<std::size_t>(old.BytesPerLine()) * 1500);
    }
    TBitmap fresh;
    fresh.Canvas().Brush.Style = TBrushStyle::bsClear;  // left as allocated
    fresh.SetPixelFormat(TPixelFormat::pf24bit);
    fresh.SetSize(1999, 1500);
    for (int y = 0; y < fresh.Height(); y += 7) {
      const std::uint8_t* row = fresh.ScanLine(y);
      for (int i = 0; i < fresh.BytesPerLine(); ++i) ASSERT_EQ(row[i], 0) << y << "," << i;
    }
    TBitmap white(2000, 1500, TPixelFormat::pf24bit);
    EXPECT_EQ(white.GetPixel(1999, 1499), clWhite);
  }
}

TEST(PixelStores, TheSmallestKeptBlockThatFitsIsGivenOut) {
  constexpr std::size_t kMB = std::size_t{1} << 20;
  // Take what earlier tests left, so only these blocks are kept.
  std::vector<std::pair<void*, std::size_t>> earlier;
  for (;;) {
    std::size_t bytes = 1;
    void* p = pixel_blocks::Take(bytes);
    if (!p) break;
    earlier.emplace_back(p, bytes);
  }
  void* big = std::malloc(8 * kMB);
  void* small = std::malloc(4 * kMB);
  pixel_blocks::Give(big, 8 * kMB);
  pixel_blocks::Give(small, 4 * kMB);
  std::size_t want = 3 * kMB;
  EXPECT_EQ(pixel_blocks::Take(want), small);
  EXPECT_EQ(want, 4 * kMB);
  want = 5 * kMB;
  EXPECT_EQ(pixel_blocks::Take(want), big);
  want = kMB;
  EXPECT_EQ(pixel_blocks::Take(want), nullptr);  // a block is given out once
  std::free(small);
  std::free(big);
  for (auto [p, bytes] : earlier) pixel_blocks::Give(p, bytes);
}

struct AreaCase {
  const char* name;
  TPixelFormat format;
};

class ShownPartTest : public testing::TestWithParam<AreaCase> {};

TEST_P(ShownPartTest, IsThatPartOfTheWholePicture) {
  const TBitmap b = Pattern(37, 23, GetParam().format);
  const QImage whole = ToQImage(b);
  for (const QRect area : {QRect(0, 0, 37, 23), QRect(5, 3, 10, 9), QRect(36, 22, 1, 1), QRect(0, 10, 37, 2)})
    EXPECT_EQ(ToQImage(b, area), whole.copy(area)) << area.x() << "," << area.y();
}

// Each shown pixel is the rounded mean of the source pixels it covers.
TEST_P(ShownPartTest, ShrinkingAveragesThePixelsEachCovers) {
  const TBitmap b = Pattern(37, 23, GetParam().format);
  const QImage whole = ToQImage(b);
  for (auto [w, h] : {std::pair{37, 23}, std::pair{10, 7}, std::pair{1, 1}, std::pair{36, 5}}) {
    const QImage shrunk = ShrunkToQImage(b, w, h);
    ASSERT_EQ(shrunk.size(), QSize(w, h));
    for (int ty = 0; ty < h; ++ty)
      for (int tx = 0; tx < w; ++tx) {
        const int x0 = tx * 37 / w, x1 = (tx + 1) * 37 / w, y0 = ty * 23 / h, y1 = (ty + 1) * 23 / h;
        int r = 0, g = 0, bl = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            const QRgb c = whole.pixel(x, y);
            r += qRed(c);
            g += qGreen(c);
            bl += qBlue(c);
          }
        const int n = (x1 - x0) * (y1 - y0);
        ASSERT_EQ(shrunk.pixel(tx, ty), qRgb((r + n / 2) / n, (g + n / 2) / n, (bl + n / 2) / n))
            << w << "x" << h << " at " << tx << "," << ty;
      }
  }
  EXPECT_TRUE(ShrunkToQImage(b, 38, 23).isNull());  // never enlarges
}

INSTANTIATE_TEST_SUITE_P(BoxLayouts, ShownPartTest,
                         testing::Values(AreaCase{"TwentyFourBits", TPixelFormat::pf24bit},
                                         AreaCase{"ThirtyTwoBits", TPixelFormat::pf32bit},
                                         AreaCase{"EightBits", TPixelFormat::pf8bit},
                                         AreaCase{"FiveSixFive", TPixelFormat::pf16bit}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg
