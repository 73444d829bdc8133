/*
 * Tests the in-memory bitmap, canvas, font, picture and colour layer. Pixel layouts must
 * round-trip through 24 bits, and resizing must keep old pixels while painting the new area with
 * the brush. Drawing must clip and stretch by whole blocks, and text with a clear brush must paint
 * only glyphs. Font points map to pixel heights, file loading names an unknown extension, and
 * system colours resolve to fixed values. Each test builds its bitmaps in memory and checks single
 * pixels with GetPixel.
 */
#include <gtest/gtest.h>

#include "gfx/Bitmap.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Picture.h"

namespace sg {
namespace {

TEST(Bitmap, NewBitmapIsWhiteOnceBothSidesAreSet) {
  // The default bitmap has zero size; once both sides are set it takes the device layout and is
  // filled white.
  TBitmap b;
  EXPECT_EQ(b.Width(), 0);
  b.SetWidth(3);
  b.SetHeight(2);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pfDevice);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel(x, y), clWhite);
}

TEST(Bitmap, ResizeKeepsTopLeftAndPaintsNewAreaWithBrush) {
  TBitmap b(2, 2, TPixelFormat::pf24bit);
  b.SetPixel(1, 1, clRed);
  b.Canvas().Brush.Color = RGB(0, 0, 255);
  // Growing keeps the old top-left pixels, such as white (0, 0) and red (1, 1), and paints only
  // the new right and bottom strips with the brush colour.
  b.SetSize(3, 3);
  EXPECT_EQ(b.GetPixel(1, 1), clRed);
  EXPECT_EQ(b.GetPixel(0, 0), clWhite);
  EXPECT_EQ(b.GetPixel(2, 0), RGB(0, 0, 255));
  EXPECT_EQ(b.GetPixel(0, 2), RGB(0, 0, 255));
  b.Canvas().Brush.Style = TBrushStyle::bsClear;
  b.SetSize(4, 4);
  // With a clear brush the grown strip is left black.
  EXPECT_EQ(b.GetPixel(3, 3), clBlack);  // a clear brush paints nothing
  EXPECT_EQ(b.GetPixel(1, 1), clRed);
}

TEST(Bitmap, NegativeAndOversizeAreRefused) {
  TBitmap b;
  // Three refusals: a negative side, a very wide single row, and a large square.
  EXPECT_THROW(b.SetSize(-1, 5), EInvalidGraphic);
  EXPECT_THROW(b.SetSize(70000, 1), EInvalidGraphic);
  EXPECT_THROW(b.SetSize(40000, 40000), EInvalidGraphic);
}

struct FormatCase {
  const char* name;
  TPixelFormat format;
  bool exact;  // colours survive exactly
};

class FormatConversion : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatConversion, KeepsColours) {
  const FormatCase& c = GetParam();
  TBitmap b(4, 3, TPixelFormat::pf24bit);
  const TColor colours[] = {clBlack, clWhite, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(128, 128, 128)};
  // Twelve pixels cycle through six colours; each pixel is converted to the case's layout and then
  // back to 24 bits.
  for (int i = 0; i < 12; ++i) b.SetPixel(i % 4, i / 4, colours[i % 6]);
  b.SetPixelFormat(c.format);
  // In every layout a row takes a multiple of four bytes.
  EXPECT_EQ(b.BytesPerLine() % 4, 0);
  b.SetPixelFormat(TPixelFormat::pf24bit);
  for (int i = 0; i < 12; ++i) {
    TColor got = b.GetPixel(i % 4, i / 4), want = colours[i % 6];
    // Black and white must always survive. Layouts that are not exact may drift by up to 8 in red
    // and blue, and the 1-bit layout is only held to black and white.
    if (c.exact || want == clBlack || want == clWhite) {
      EXPECT_EQ(got, want) << c.name << " pixel " << i;
    } else if (c.format != TPixelFormat::pf1bit) {
      EXPECT_NEAR(GetRValue(got), GetRValue(want), 8) << c.name << " pixel " << i;
      EXPECT_NEAR(GetBValue(got), GetBValue(want), 8) << c.name << " pixel " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FormatConversion,
    ::testing::Values(FormatCase{"device", TPixelFormat::pfDevice, true}, FormatCase{"32", TPixelFormat::pf32bit, true},
                      FormatCase{"16", TPixelFormat::pf16bit, false}, FormatCase{"15", TPixelFormat::pf15bit, false},
                      FormatCase{"8", TPixelFormat::pf8bit, false}, FormatCase{"4", TPixelFormat::pf4bit, true},
                      FormatCase{"1", TPixelFormat::pf1bit, false}),
    [](const auto& info) { return std::string("bits") + info.param.name; });

TEST(Bitmap, PaletteLayoutKeepsItsOwnPalette) {
  TBitmap b(2, 1, TPixelFormat::pf8bit);
  b.SetPalette({QuadOf(RGB(10, 20, 30)), QuadOf(RGB(200, 100, 50))});
  b.ScanLine(0)[0] = 1;
  b.ScanLine(0)[1] = 0;
  EXPECT_EQ(b.GetPixel(0, 0), RGB(200, 100, 50));
  EXPECT_EQ(b.GetPixel(1, 0), RGB(10, 20, 30));
}

TEST(Canvas, StretchDrawRepeatsEachPixelAsABlock) {
  TBitmap src(2, 2, TPixelFormat::pf24bit);
  src.SetPixel(0, 0, clRed);
  src.SetPixel(1, 1, clBlack);
  TBitmap dst(10, 10, TPixelFormat::pf24bit);
  // A 2 x 2 source on a 10 x 10 target makes each source pixel a 5 x 5 block: target (7, 3) comes
  // from source (1, 0).
  dst.Canvas().StretchDraw(TRect{0, 0, 10, 10}, src);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(dst.GetPixel(x, y), src.GetPixel(x / 5, y / 5)) << x << "," << y;
}

TEST(Canvas, DrawClipsAtTheEdges) {
  TBitmap src(3, 3, TPixelFormat::pf24bit);
  src.SetPixel(2, 2, clRed);
  TBitmap dst(4, 4, TPixelFormat::pf32bit);
  // At (-2, -2) only source (2, 2) lands, on target (0, 0); at (3, 3) only source (0, 0) lands,
  // which is white.
  dst.Canvas().Draw(-2, -2, src);
  EXPECT_EQ(dst.GetPixel(0, 0), clRed);
  EXPECT_EQ(dst.GetPixel(1, 1), clWhite);
  dst.Canvas().Draw(3, 3, src);
  EXPECT_EQ(dst.GetPixel(3, 3), clWhite);
}

TEST(Canvas, BrushCopyLeavesOutTheColour) {
  TBitmap src(2, 1, TPixelFormat::pf24bit);
  src.SetPixel(0, 0, clWhite);
  src.SetPixel(1, 0, RGB(254, 255, 255));
  TBitmap dst(2, 1, TPixelFormat::pf24bit);
  dst.SetPixel(0, 0, clBlack);
  dst.SetPixel(1, 0, clBlack);
  dst.Canvas().Brush.Style = TBrushStyle::bsClear;
  // Only pixels exactly equal to clWhite are left out: white keeps the black target, while the 254
  // red is copied.
  dst.Canvas().BrushCopy(TRect{0, 0, 2, 1}, src, TRect{0, 0, 2, 1}, clWhite);
  EXPECT_EQ(dst.GetPixel(0, 0), clBlack);
  EXPECT_EQ(dst.GetPixel(1, 0), RGB(254, 255, 255));
}

TEST(Canvas, TextWithClearBrushPaintsGlyphsOnly) {
  TBitmap b(200, 40, TPixelFormat::pf24bit);
  b.Canvas().Font.Color = clBlack;
  b.Canvas().Font.Size = 12;
  b.Canvas().Brush.Style = TBrushStyle::bsClear;
  const std::string text = "版权所有:Orlinde";
  int tw = b.Canvas().TextWidth(text), th = b.Canvas().TextHeight(text);
  EXPECT_GT(tw, 50);
  // The height does not depend on the text: it matches that of "x".
  EXPECT_EQ(th, b.Canvas().TextHeight("x"));
  b.Canvas().TextOut(0, 0, text);
  int dark = 0, white = 0;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      TColor c = b.GetPixel(x, y);
      dark += GetRValue(c) < 100;
      white += c == clWhite;
    }
  // Some dark glyph pixels appear, at least a third of the text box stays white, and everything
  // right of the text stays white, so the clear brush filled no background.
  EXPECT_GT(dark, 20);
  EXPECT_GT(white, tw * th / 3);
  for (int x = tw + 10; x < 200; ++x) EXPECT_EQ(b.GetPixel(x, 5), clWhite);
}

TEST(Font, PointsBecomePixelsAt96Dpi) {
  TFont f;
  EXPECT_EQ(f.PixelHeight(), 13);
  f.Size = 9;
  // At 96 dpi, 9 points is 9 * 96 / 72 = 12 pixels.
  EXPECT_EQ(f.PixelHeight(), 12);
}

TEST(Picture, UnknownExtensionNamesIt) {
  TPicture p;
  try {
    p.LoadFromFile("/tmp/some.xyz");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    // The message quotes the extension with its dot, and a name with no extension gives "(.)".
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.xyz)");
  }
  try {
    p.LoadFromFile("/tmp/noext");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.)");
  }
}

TEST(Color, SystemColoursResolveFromTheLightScheme) {
  // System colours resolve to fixed light-scheme values, and a plain RGB value passes through
  // unchanged.
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGB(clGrayText), RGB(109, 109, 109));
  EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), RGB(1, 2, 3));
}

}  // namespace
}  // namespace sg
