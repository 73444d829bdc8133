// Text blended by glyph coverage: soft edges mix the text colour with the
// picture, never with the white key colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>

#include "compose/Compositor.h"
#include "compose/Overlay.h"

namespace sg {
namespace {

TBitmap Flat(int w, int h, TColor c) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
  return b;
}

// ---- BlendCoverage

struct CoverCase {
  const char* name;
  int picture, overlay, coverage, opacity, expected;
  // Test listings show the case by its name.
  friend void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }
};

class BlendCoverageTest : public testing::TestWithParam<CoverCase> {};

TEST_P(BlendCoverageTest, WeighsByCoverageTimesOpacity) {
  const CoverCase& c = GetParam();
  TBitmap working = Flat(1, 1, RGB(c.picture, c.picture, c.picture));
  CoverageOverlay overlay(1, 1);
  overlay.At(0, 0) = TRGBQuad{static_cast<std::uint8_t>(c.overlay), static_cast<std::uint8_t>(c.overlay),
                              static_cast<std::uint8_t>(c.overlay), static_cast<std::uint8_t>(c.coverage)};
  BlendCoverage(working, overlay, TPoint{0, 0}, c.opacity);
  EXPECT_EQ(GetRValue(working.GetPixel(0, 0)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Compose, BlendCoverageTest,
                         testing::Values(CoverCase{"FullCoverageIsTheKeyBlendAt50", 0, 255, 255, 50, 127},
                                         CoverCase{"FullCoverageIsTheKeyBlendAt30", 200, 0, 255, 30, 140},
                                         CoverCase{"FullCoverageExtrapolatesAbove100", 255, 0, 255, 150, 0},
                                         CoverCase{"FullCoverageExtrapolatesAndClampsHigh", 0, 200, 255, 150, 255},
                                         CoverCase{"NoCoverageLeavesThePicture", 90, 0, 0, 100, 90},
                                         CoverCase{"HalfCoverageHalvesTheWeight", 0, 255, 128, 100, 128},
                                         CoverCase{"HalfCoverageAtHalfOpacity", 100, 200, 51, 50, 110},
                                         CoverCase{"TruncatesTowardTheDarker", 90, 0, 1, 1, 89}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlendCoverageTest, FullCoverageMatchesTheKeyColourBlendForEveryOpacity) {
  for (int p : {-40, 0, 1, 33, 50, 99, 100, 101, 250}) {
    for (int pic : {0, 17, 128, 255}) {
      for (int ovl : {0, 90, 254}) {
        TBitmap a = Flat(1, 1, RGB(pic, pic, pic));
        TBitmap b = a;
        TBitmap keyed = Flat(1, 1, RGB(ovl, ovl, ovl));
        BlendOverlay(a, keyed, TPoint{0, 0}, clWhite, p);
        CoverageOverlay covered(1, 1);
        covered.At(0, 0) = TRGBQuad{static_cast<std::uint8_t>(ovl), static_cast<std::uint8_t>(ovl),
                                    static_cast<std::uint8_t>(ovl), 255};
        BlendCoverage(b, covered, TPoint{0, 0}, p);
        EXPECT_EQ(a.GetPixel(0, 0), b.GetPixel(0, 0)) << p << " " << pic << " " << ovl;
      }
    }
  }
}

// ---- The green picture: default text on a flat mid-green photo

struct GreenCase {
  const char* name;
  TColor text;
  int opacity;
  bool shadow;
  // Test listings show the case by its name.
  friend void PrintTo(const GreenCase& c, std::ostream* os) { *os << c.name; }
};

// A shadow on the text's side of the background, so no pixel may cross it.
TColor ShadowFor(TColor text) { return text == clBlack ? RGB(40, 40, 40) : RGB(225, 225, 225); }

class GreenPictureTest : public testing::TestWithParam<GreenCase> {};

TEST_P(GreenPictureTest, TextIsVisibleAndNoPixelCrossesTheBackground) {
  const GreenCase& c = GetParam();
  const TColor green = RGB(90, 130, 90);
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_word, true);
  o.SetChecked(Control::ckb_image, false);
  TFont font = o.Edt_word_Font();  // "版权所有:Orlinde" in the form's 13-pixel font
  font.Color = c.text;
  o.SetFont(Control::Edt_word_Font, font);
  o.SetValue(Control::e_word, c.opacity);
  o.SetChecked(Control::ckb_ty, c.shadow);
  o.SetTag(Control::SpeedButton12_Tag, ShadowFor(c.text));
  TBitmap working;
  ApplyWatermark(Flat(200, 60, green), working, o);

  const bool dark = c.text == clBlack;
  int changed = 0, wrongSide = 0;
  std::map<TColor, int> counts;
  for (int y = 0; y < working.Height(); ++y)
    for (int x = 0; x < working.Width(); ++x) {
      const TColor p = working.GetPixel(x, y);
      if (p == green) continue;
      ++changed;
      ++counts[p];
      const int r = GetRValue(p), g = GetGValue(p), b = GetBValue(p);
      const bool lighter = r > 90 || g > 130 || b > 90;
      const bool darker = r < 90 || g < 130 || b < 90;
      if (dark ? lighter : darker) ++wrongSide;
    }
  EXPECT_EQ(wrongSide, 0);
  EXPECT_GT(changed, 150);
  // Visible: some pixels go most of the way to the text colour that the
  // opacity allows (the green channel, 130, has room both ways).
  int strongest = 0;
  for (const auto& [p, n] : counts) strongest = std::max(strongest, std::abs(GetGValue(p) - 130));
  EXPECT_GE(strongest, (dark ? 130 : 125) * c.opacity / 100 * 6 / 10);

  // The default face's thin strokes rarely cover a whole pixel; in a bold
  // face many do, and those are exactly the key blend of the text (or, over
  // it, the shadow) at this opacity.
  font.Name = "DejaVu Sans";
  font.Size = 20;
  font.Style = fsBold;
  o.SetFont(Control::Edt_word_Font, font);
  o.SetText(Control::ed_word, "Orlinde");
  TBitmap bold;
  ApplyWatermark(Flat(200, 60, green), bold, o);
  int full = 0;
  const TColor top = c.shadow ? ShadowFor(c.text) : c.text;
  const auto blend = [&](int pic, int ovl) { return ((100 - c.opacity) * pic + c.opacity * ovl) / 100; };
  const TColor keyBlend = RGB(blend(90, GetRValue(top)), blend(130, GetGValue(top)), blend(90, GetBValue(top)));
  for (int y = 0; y < bold.Height(); ++y)
    for (int x = 0; x < bold.Width(); ++x) full += bold.GetPixel(x, y) == keyBlend;
  EXPECT_GT(full, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Compose, GreenPictureTest,
    testing::Values(GreenCase{"Black100", clBlack, 100, false}, GreenCase{"Black50", clBlack, 50, false},
                    GreenCase{"Black100Shadow", clBlack, 100, true}, GreenCase{"Black50Shadow", clBlack, 50, true},
                    GreenCase{"White100", clWhite, 100, false}, GreenCase{"White50", clWhite, 50, false},
                    GreenCase{"White100Shadow", clWhite, 100, true}, GreenCase{"White50Shadow", clWhite, 50, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoverageTextTest, PreviewAndOutputsShareOnePath) {
  // The stage on its own and inside ApplyWatermark give the same pixels.
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_word, true);
  o.SetChecked(Control::ckb_image, false);
  o.SetChecked(Control::ckb_ty, true);
  const TBitmap green = Flat(160, 40, RGB(90, 130, 90));
  TBitmap whole;
  ApplyWatermark(green, whole, o);
  TBitmap staged = green;
  ApplyTextWatermark(staged, o);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(whole.GetPixel(x, y), staged.GetPixel(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace sg
