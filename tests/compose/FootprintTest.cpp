// WatermarkFootprint must hold every pixel the stages change: writers that
// re-code only the marked part of a picture leave everything else as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compose/Compositor.h"
#include "gfx/Canvas.h"

namespace sg {
namespace {

// One scenario: a picture size and a function that sets up a fresh MemoryOptionSet before the
// footprint and the stages are computed from it.
struct FootprintCase {
  const char* name;
  int width;
  int height;
  std::function<void(MemoryOptionSet&)> set;
};

void BothOn(MemoryOptionSet& o) {
  o.SetChecked(Control::ckb_image, true);
  o.SetChecked(Control::ckb_word, true);
}

// The cases cover no stage at all, odd sizes with the shadow on, a watermark larger than the
// picture, custom points partly or wholly outside the picture, and bold italic text with rg_word
// set to -1.
const FootprintCase kCases[] = {
    {"defaults both on", 300, 200, BothOn},
    {"nothing on", 300, 200, [](MemoryOptionSet&) {}},
    {"shadow on bottom right cells", 301, 203,
     [](MemoryOptionSet& o) {
       BothOn(o);
       o.SetChecked(Control::ckb_ty, true);
       o.SetItemIndex(Control::rg_word, 8);
       o.SetItemIndex(Control::rg_image, 8);
     }},
    {"watermark larger than the picture", 90, 70, BothOn},
    {"custom points partly outside", 200, 150,
     [](MemoryOptionSet& o) {
       BothOn(o);
       o.SetChecked(Control::ckb_image_xy, true);
       o.SetValue(Control::e_image_x, 150);
       o.SetValue(Control::e_image_y, 120);
       o.SetChecked(Control::ckb_word_xy, true);
       o.SetValue(Control::e_word_x, 170);
       o.SetValue(Control::e_word_y, 0);
     }},
    {"custom point beyond the picture", 200, 150,
     [](MemoryOptionSet& o) {
       BothOn(o);
       o.SetChecked(Control::ckb_image_xy, true);
       o.SetValue(Control::e_image_x, 3000);
     }},
    {"long bold text with no grid cell", 400, 100,
     [](MemoryOptionSet& o) {
       o.SetChecked(Control::ckb_word, true);
       o.SetText(Control::ed_word, "A much longer label, all of it marked");
       o.SetItemIndex(Control::rg_word, -1);
       TFont font = o.Edt_word_Font();
       font.Size = 20;
       font.Style = fsBold | fsItalic;
       o.SetFont(Control::Edt_word_Font, font);
     }},
};

class FootprintTest : public testing::TestWithParam<FootprintCase> {};

TEST_P(FootprintTest, HoldsEveryPixelTheStagesChange) {
  const FootprintCase& c = GetParam();
  MemoryOptionSet options;
  c.set(options);
  const std::vector<TRect> rects = WatermarkFootprint(c.width, c.height, options);
  // Rectangles are half-open: a rect with left 0, right 10, top 0 and bottom 5 holds x from 0 to 9
  // and y from 0 to 4.
  const auto inside = [&](int x, int y) {
    for (const TRect& r : rects)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  // Since right and bottom are exclusive, a rectangle may reach exactly the width or height but
  // never start below zero.
  for (const TRect& r : rects) {
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, c.width);
    EXPECT_LE(r.bottom, c.height);
  }
  // Black, mid grey and white pictures: every drawn pixel changes on one of them.
  int changed = 0;
  // Changed pixels are counted over all three runs, and each one is checked on every background it
  // differs from, so a pixel only visible on white is still required to be inside.
  for (TColor background : {clBlack, RGB(128, 128, 128), clWhite}) {
    TBitmap picture(c.width, c.height, TPixelFormat::pf24bit);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) picture.SetPixel(x, y, background);
    TBitmap marked = picture;
    ApplyWatermarkStages(marked, options);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (marked.GetPixel(x, y) != background) {
          ++changed;
          EXPECT_TRUE(inside(x, y)) << "(" << x << ", " << y << ")";
        }
      }
    }
  }
  // Only an empty footprint requires that nothing changed; a non-empty one passes even if no pixel
  // differs on any background.
  if (rects.empty()) {
    EXPECT_EQ(changed, 0);
  }
}

// gtest accepts only letters, digits and underscores in parameter names, so spaces become
// underscores: "nothing on" is listed as nothing_on.
INSTANTIATE_TEST_SUITE_P(Compose, FootprintTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FootprintCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += (*p == ' ') ? '_' : *p;
                           return name;
                         });

}  // namespace
}  // namespace sg
