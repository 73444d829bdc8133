// The watermark options beyond the original: relative size, margins,
// tiling, rotation, outline, multi-line text, shrink-only and crop anchor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "compose/Compositor.h"
#include "gfx/Canvas.h"
#include "gfx/Picture.h"
#include "gfx/TextMask.h"

namespace sg {
namespace {

TBitmap Filled(int w, int h, TColor c) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
  return b;
}

// Each pixel's colour depends on both x and y, so a shifted or wrongly scaled copy shows up as a
// mismatch.
TBitmap Gradient(int w, int h) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x % 256, y % 256, (x * 7 + y * 3) % 256));
  return b;
}

// Takes the bitmap by value and moves it into the picture's graphic.
TPicture PictureOf(TBitmap bmp) {
  TPicture p;
  p.SetGraphic(std::make_unique<TBitmap>(std::move(bmp)));
  return p;
}

TBitmap Compose(const TGraphic& src, const IOptionSet& o) {
  TBitmap working;
  ApplyWatermark(src, working, o);
  return working;
}

// The smallest rectangle holding every pixel that differs from `base`.
TRect Changed(const TBitmap& out, const TBitmap& base) {
  // The rectangle starts inverted, so an unchanged picture returns {width, height, 0, 0}. Tests
  // compare against that value to mean that nothing changed.
  TRect r{out.Width(), out.Height(), 0, 0};
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x)
      if (out.GetPixel(x, y) != base.GetPixel(x, y)) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
  return r;
}

// Only the image watermark is switched on, and the text watermark stays at its default of off.
MemoryOptionSet ImageOnly(TBitmap mark) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetWatermarkPicture(PictureOf(std::move(mark)));
  return o;
}

// The font is fixed to 20-point bold black DejaVu Sans so that text metrics repeat from run to
// run.
MemoryOptionSet TextOnly(const std::string& text) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_word, true);
  o.SetText(Control::ed_word, text);
  TFont f = o.Edt_word_Font();
  f.Name = "DejaVu Sans";
  f.Color = clBlack;
  f.Size = 20;
  f.Style = fsBold;
  o.SetFont(Control::Edt_word_Font, f);
  return o;
}

// e_image_size is a percentage of the picture width: 25% of 400 makes the square mark 100 x 100.
// The default cell puts it at the top-right corner, and WatermarkFootprint must name exactly that
// rectangle.
TEST(ImageSizeTest, QuarterOfTheWidthOnA400By300Picture) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetWatermarkPicture(PictureOf(Filled(118, 118, clRed)));
  o.SetValue(Control::e_image_size, 25);
  const TBitmap src = Filled(400, 300, RGB(0, 128, 0));
  const TBitmap out = Compose(src, o);
  EXPECT_EQ(Changed(out, src), (TRect{300, 0, 400, 100}));
  EXPECT_EQ(out.GetPixel(300, 0), clRed);
  EXPECT_EQ(out.GetPixel(399, 99), clRed);
  EXPECT_EQ(WatermarkFootprint(400, 300, o), (std::vector<TRect>{{300, 0, 400, 100}}));
}

TEST(ImageSizeTest, ShrinkingAveragesAndWhiteLeavesNoFringe) {
  // A black square on white, shrunk to a quarter: the white turns into
  // transparency first, so the edge pixels are black at partial weight,
  // never a grey made by mixing in the white.
  TBitmap mark = Filled(40, 40, clWhite);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) mark.SetPixel(x, y, clBlack);
  MemoryOptionSet o = ImageOnly(mark);
  o.SetItemIndex(Control::rg_image, 0);
  o.SetValue(Control::e_image_size, 10);  // 100 wide: 10 x 10
  const TBitmap src = Filled(100, 20, RGB(0, 0, 255));
  // At 10% of the 100-pixel width, the mark is 10 x 10 at the top left. Within it, red and green
  // stay 0, so only black and the blue background mix.
  const TBitmap out = Compose(src, o);
  EXPECT_EQ(out.GetPixel(5, 5), clBlack);
  EXPECT_EQ(out.GetPixel(0, 0), RGB(0, 0, 255));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const TColor p = out.GetPixel(x, y);
      EXPECT_EQ(GetRValue(p), 0) << x << "," << y;  // nothing lighter than black or the blue
      EXPECT_EQ(GetGValue(p), 0) << x << "," << y;
    }
}

// The mark is stretched from 2 to 8 pixels wide and keeps its 2:1 shape. Red rises in steps of 50
// between the two sample centres and is held flat at both ends, which gives 0, 0, 25, 75, 125,
// 175, 200, 200.
TEST(ImageSizeTest, EnlargingIsBilinear) {
  TBitmap mark = Filled(2, 1, clBlack);
  mark.SetPixel(1, 0, RGB(200, 200, 200));
  MemoryOptionSet o = ImageOnly(mark);
  o.SetItemIndex(Control::rg_image, 0);
  o.SetValue(Control::e_image_size, 100);  // 2 -> 8 wide, 4 tall
  const TBitmap out = Compose(Filled(8, 4, clRed), o);
  std::vector<int> row;
  for (int x = 0; x < 8; ++x) row.push_back(GetRValue(out.GetPixel(x, 1)));
  EXPECT_EQ(row, (std::vector<int>{0, 0, 25, 75, 125, 175, 200, 200}));
}

// With a margin of 7 on 100 x 60 and a 10-pixel mark, cell 0 sits at (7, 7) and cell 8 at (100 - 7
// - 10, 60 - 7 - 10) = (83, 43). Cell 4 is centred at ((100 - 10) / 2, (60 - 10) / 2) = (45, 25),
// and cell 5 is centred across but 7 from the bottom.
TEST(MarginTest, EdgeCellsKeepTheMarginCentreCellsTheirCentre) {
  MemoryOptionSet o = ImageOnly(Filled(10, 10, clRed));
  o.SetValue(Control::e_image_margin, 7);
  const TBitmap src = Filled(100, 60, clBlack);
  const struct {
    int cell;
    TRect at;
  } cases[] = {{0, {7, 7, 17, 17}}, {8, {83, 43, 93, 53}}, {4, {45, 25, 55, 35}}, {5, {45, 43, 55, 53}}};
  for (const auto& c : cases) {
    o.SetItemIndex(Control::rg_image, c.cell);
    EXPECT_EQ(Changed(Compose(src, o), src), c.at) << c.cell;
  }
  o.SetChecked(Control::ckb_image_xy, true);  // a custom point ignores the margin
  o.SetValue(Control::e_image_x, 3);
  EXPECT_EQ(Changed(Compose(src, o), src), (TRect{3, 0, 13, 10}));
}

// Tiling steps by the mark size plus the gap, 10 + 5 = 15, both ways from the cell's copy at (40,
// 22). The + 60 keeps the modulo non-negative. That gives columns at 40, 25, 10 and -5 and rows at
// 22, 7 and -8, so 4 x 3 = 12 rectangles. Each is clipped to the picture, so the first is {0, 0,
// 5, 2}.
TEST(TileTest, CopiesRepeatFromTheCellOverTheWholePicture) {
  MemoryOptionSet o = ImageOnly(Filled(10, 10, clRed));
  o.SetChecked(Control::ckb_image_tile, true);
  o.SetValue(Control::e_image_gap, 5);
  o.SetItemIndex(Control::rg_image, 8);  // flush bottom-right, then every 15 pixels
  const TBitmap out = Compose(Filled(50, 32, clBlack), o);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool inCopy = (x - 40 + 60) % 15 < 10 && (y - 22 + 60) % 15 < 10;
      ASSERT_EQ(out.GetPixel(x, y), inCopy ? clRed : clBlack) << x << "," << y;
    }
  const std::vector<TRect> rects = WatermarkFootprint(50, 32, o);
  EXPECT_EQ(rects.size(), 4u * 3u);
  EXPECT_EQ(rects.front(), (TRect{0, 0, 5, 2}));
  EXPECT_EQ(rects.back(), (TRect{40, 22, 50, 32}));
}

// With no gap, the tiling step equals the extent measured with the same font, so each copy in the
// second row must repeat the first copy pixel for pixel.
TEST(TileTest, TextTilesAtItsExtentPlusTheGap) {
  MemoryOptionSet o = TextOnly("Ab");
  o.SetItemIndex(Control::rg_word, 0);
  o.SetChecked(Control::ckb_word_tile, true);
  o.SetValue(Control::e_word_gap, 0);
  TBitmap measure(1, 1);
  measure.Canvas().Font = o.Edt_word_Font();
  const int tw = measure.Canvas().TextWidth("Ab");
  const int th = measure.Canvas().TextHeight("Ab");
  const TBitmap src = Filled(tw * 3, th * 2, clWhite);
  const TBitmap out = Compose(src, o);
  // Each copy is the first one moved by whole steps.
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      for (int k = 1; k < 3; ++k) ASSERT_EQ(out.GetPixel(x + k * tw, y + th), out.GetPixel(x, y)) << x << "," << y;
}

// At 90 degrees, the changed box's sides swap within 3 pixels of the flat text. Positive angles
// turn anticlockwise, so the start of "W." carries more ink into the lower half at 90 and into the
// upper half at -90. The footprint's single rectangle must enclose the turned text.
TEST(AngleTest, NinetyDegreesStandsTheTextUp) {
  MemoryOptionSet o = TextOnly("Sigilloro");
  const TBitmap src = Filled(200, 200, clWhite);
  const TRect flat = Changed(Compose(src, o), src);
  o.SetValue(Control::e_word_angle, 90);
  const TBitmap turned = Compose(src, o);
  const TRect up = Changed(turned, src);
  EXPECT_NEAR(up.Width(), flat.Height(), 3);
  EXPECT_NEAR(up.Height(), flat.Width(), 3);
  // Counter-clockwise: the start of the line ends up at the bottom.
  o.SetText(Control::ed_word, "W.");
  for (int angle : {90, -90}) {
    o.SetValue(Control::e_word_angle, angle);
    const TBitmap out = Compose(src, o);
    const TRect r = Changed(out, src);
    int upper = 0, lower = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (out.GetPixel(x, y) != clWhite) (y < (r.top + r.bottom) / 2 ? upper : lower) += 1;
    EXPECT_EQ(lower > upper, angle == 90) << angle;
  }
  o.SetValue(Control::e_word_angle, 90);
  // Every changed pixel lies in a rectangle WatermarkFootprint names.
  o.SetText(Control::ed_word, "Sigilloro");
  const std::vector<TRect> rects = WatermarkFootprint(200, 200, o);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_LE(rects[0].left, up.left);
  EXPECT_LE(rects[0].top, up.top);
  EXPECT_GE(rects[0].right, up.right);
  EXPECT_GE(rects[0].bottom, up.bottom);
}

// The cell places the bounding box of the turned text, so at 45 degrees in cell 8 it ends within
// 10 pixels of the right edge and reaches past 190 at the bottom.
TEST(AngleTest, TheCellPlacesTheTurnedBox) {
  MemoryOptionSet o = TextOnly("Sigilloro");
  o.SetValue(Control::e_word_angle, 45);
  o.SetItemIndex(Control::rg_word, 8);
  const TBitmap src = Filled(300, 200, clWhite);
  const TRect r = Changed(Compose(src, o), src);
  EXPECT_GE(r.right, 290);
  EXPECT_LE(r.right, 300);
  EXPECT_GE(r.bottom, 190);
}

// A 3-pixel outline, white unless set otherwise, is drawn beneath the glyphs. The glyphs stay
// black over at least 90% of their plain count, and the changed box widens by more than 4 pixels.
TEST(OutlineTest, DrawsAroundTheGlyphsUnderThem) {
  MemoryOptionSet o = TextOnly("Hm");
  const TBitmap src = Filled(120, 60, RGB(128, 128, 128));
  const TBitmap plain = Compose(src, o);
  o.SetChecked(Control::ckb_word_outline, true);
  o.SetValue(Control::e_word_outline_width, 3);
  const TBitmap outlined = Compose(src, o);
  int white = 0, black = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      white += outlined.GetPixel(x, y) == clWhite;
      black += outlined.GetPixel(x, y) == clBlack;
    }
  EXPECT_GT(white, 100);
  // The glyphs stay black over their outline.
  int plainBlack = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) plainBlack += plain.GetPixel(x, y) == clBlack;
  // (a pixel the glyph covers all but a trace of now shows that trace of outline)
  EXPECT_GE(black, plainBlack * 9 / 10);
  EXPECT_GT(Changed(outlined, src).Width(), Changed(plain, src).Width() + 4);
  // The outline colour comes from the tag on b_outline_color. The corner pixel still shows the
  // grey source, so the new colour does not spill onto the background.
  o.SetTag(Control::b_outline_color, RGB(0, 0, 255));
  const TBitmap blue = Compose(src, o);
  EXPECT_GT(Changed(blue, src).Width(), 0);
  EXPECT_EQ(blue.GetPixel(0, 0), RGB(128, 128, 128));
}

// Word size 20 on a 300-tall picture asks for a 60-pixel line. PixelSizeForLineHeight returns the
// largest pixel size whose line height fits within 60, which is why px + 1 must exceed it.
TEST(WordSizeTest, LineHeightIsThePercentOfThePictureHeight) {
  MemoryOptionSet o = TextOnly("Hg");
  o.SetValue(Control::e_word_size, 20);
  const TBitmap src = Filled(400, 300, clWhite);
  const TRect r = Changed(Compose(src, o), src);
  EXPECT_LE(r.Height(), 60);
  EXPECT_GT(r.Height(), 30);
  const int px = PixelSizeForLineHeight(o.Edt_word_Font(), 60);
  EXPECT_LE(TextBlock(o.Edt_word_Font(), {"Hg"}, px).LineHeight(), 60);
  EXPECT_GT(TextBlock(o.Edt_word_Font(), {"Hg"}, px + 1).LineHeight(), 60);
}

TEST(MultiLineTest, LinesStackCentredOnEachOther) {
  // In source code, "\\n" is a backslash followed by n; the text watermark splits lines on that
  // pair, not on a newline character.
  MemoryOptionSet o = TextOnly("W\\nWWWWW");
  o.SetItemIndex(Control::rg_word, 0);
  const TBitmap src = Filled(200, 100, clWhite);
  const TBitmap out = Compose(src, o);
  const TextBlock block(o.Edt_word_Font(), {"W", "WWWWW"});
  const int lh = block.LineHeight();
  TBitmap firstLine(200, lh, TPixelFormat::pf24bit);
  firstLine.Canvas().CopyRect(TRect{0, 0, 200, lh}, out, TRect{0, 0, 200, lh});
  const TRect top = Changed(firstLine, Filled(200, lh, clWhite));
  const TRect all = Changed(out, src);
  EXPECT_GT(all.bottom, lh);  // a second line
  // The first line's centre must lie within 2 pixels of the whole block's centre, which shows the
  // lines are centred on each other.
  EXPECT_NEAR((top.left + top.right) / 2.0, (all.left + all.right) / 2.0, 2.0);
}

// With the default 500 x 500 target, a 300 x 200 picture fits both ways and comes out untouched. A
// 600 x 400 picture is scaled to exactly 500 x 500. A 300 x 600 picture is over on only one side,
// so it is scaled as if the option were off.
TEST(FitOptionsTest, ShrinkOnlyKeepsAPictureThatFits) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, false);
  o.SetItemIndex(Control::cb_cut, kScaleSize);
  o.SetChecked(Control::ckb_shrink_only, true);
  const TBitmap small = Gradient(300, 200);
  const TBitmap kept = Compose(small, o);
  EXPECT_EQ(kept.Width(), 300);
  EXPECT_EQ(Changed(kept, small), (TRect{300, 200, 0, 0}));
  const TBitmap big = Compose(Gradient(600, 400), o);
  EXPECT_EQ(big.Width(), 500);
  EXPECT_EQ(big.Height(), 500);
  const TBitmap tall = Compose(Gradient(300, 600), o);  // one side over: scaled as without the option
  EXPECT_EQ(tall.Width(), 500);
}

// The 640 x 480 source is cropped to 500 x 480, because the height 500 is more than 480 is kept.
// That leaves 140 spare columns: anchor 0 keeps x from 0, anchor 4 from 70, and anchors 6 and 8
// from 140. With height 100, anchor 7 starts at (140, (480 - 100) / 2) = (140, 190).
TEST(FitOptionsTest, CropAnchorChoosesTheKeptBox) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, false);
  o.SetItemIndex(Control::cb_cut, kCropSize);
  const TBitmap src = Gradient(640, 480);
  const struct {
    int anchor;
    int x0, y0;
  } cases[] = {{0, 0, 0}, {8, 140, 0}, {4, 70, 0}, {6, 140, 0}};
  for (const auto& c : cases) {
    o.SetItemIndex(Control::cb_crop_anchor, c.anchor);
    const TBitmap out = Compose(src, o);
    ASSERT_EQ(out.Width(), 500);
    ASSERT_EQ(out.Height(), 480);
    for (int y : {0, 479})
      for (int x : {0, 250, 499}) EXPECT_EQ(out.GetPixel(x, y), src.GetPixel(x + c.x0, y + c.y0)) << c.anchor;
  }
  o.SetValue(Control::e_height, 100);
  o.SetItemIndex(Control::cb_crop_anchor, 7);  // middle right
  const TBitmap out = Compose(src, o);
  EXPECT_EQ(out.GetPixel(0, 0), src.GetPixel(140, 190));
}

// Marking a cut-out region with its offset and the whole picture's size must give exactly that
// part of the whole composition, with tiling, angle, outline and transparency all on. Every pixel
// changed in the whole picture must also fall inside a footprint rectangle.
TEST(MarkRegionTest, ARegionComesOutAsThatPartOfTheWhole) {
  MemoryOptionSet o = TextOnly("Region");
  o.SetChecked(Control::ckb_ty, true);
  o.SetChecked(Control::ckb_word_outline, true);
  o.SetChecked(Control::ckb_word_tile, true);
  o.SetValue(Control::e_word_gap, 7);
  o.SetValue(Control::e_word_angle, 30);
  o.SetChecked(Control::ckb_image, true);
  o.SetValue(Control::e_image, 60);
  o.SetValue(Control::e_image_size, 30);
  o.SetChecked(Control::ckb_image_tile, true);
  const TBitmap src = Gradient(160, 120);
  const TBitmap whole = Compose(src, o);
  const TRect part{16, 8, 72, 56};
  TBitmap region(part.Width(), part.Height(), TPixelFormat::pf24bit);
  region.Canvas().CopyRect(TRect{0, 0, part.Width(), part.Height()}, src, part);
  // The offset (16, 8) and the 160 x 120 whole size make positions, tiles and turned text line up
  // with the whole picture rather than with the region.
  MarkRegion(region, TPoint{part.left, part.top}, 160, 120, o);
  for (int y = 0; y < part.Height(); ++y)
    for (int x = 0; x < part.Width(); ++x)
      ASSERT_EQ(region.GetPixel(x, y), whole.GetPixel(x + part.left, y + part.top)) << x << "," << y;
  // ... and the rectangles name every pixel the stages changed.
  const std::vector<TRect> rects = WatermarkFootprint(160, 120, o);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      if (whole.GetPixel(x, y) == src.GetPixel(x, y)) continue;
      ASSERT_TRUE(std::any_of(rects.begin(), rects.end(),
                              [&](const TRect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }))
          << x << "," << y;
    }
}

// {name} fills from the source path's file name without its extension, and {width} fills from the
// picture width, so the label matches "IMG_7 640" pixel for pixel.
TEST(LabelPlaceholderTest, FilledLabelDrawsAsTypedText) {
  MemoryOptionSet typed = TextOnly("IMG_7 640");
  MemoryOptionSet filled = TextOnly("{name} {width}");
  LabelSource source;
  source.path = "/in/IMG_7.png";
  const TBitmap src = Gradient(640, 80);
  TBitmap a, b;
  ApplyWatermark(src, a, typed, source);
  ApplyWatermark(src, b, filled, source);
  EXPECT_EQ(Changed(a, b), (TRect{640, 80, 0, 0}));
}

}  // namespace
}  // namespace sg
