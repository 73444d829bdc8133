// A picture marked on its own pixels must always read as the copy
// ApplyWatermark would make, and its source graphic as the source, through
// any sequence of option changes, including ones it cannot follow in place.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/MarkedInPlace.h"
#include "compose/Compositor.h"
#include "gfx/PictureMetadata.h"
#include "support/SamePixels.h"

namespace sg {
namespace {

using test::SamePixels;

// Every pixel a different colour, so a misplaced or unrestored pixel shows.
TBitmap Gradient(int w, int h) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB((x * 3 + y) % 256, (y * 7) % 256, (x + 5 * y) % 256));
  return b;
}

TBitmap Converted(const TGraphic& g) {
  TBitmap b;
  g.AssignTo(b);
  return b;
}

struct Step {
  const char* name;
  std::function<void(MemoryOptionSet&)> set;
  bool inPlace;  // whether Mark can follow it on the source's pixels
};

// Applied one after another, each on top of the ones before.
const Step kSteps[] = {
    {"both stages", [](MemoryOptionSet&) {}, true},
    {"text moved", [](MemoryOptionSet& o) { o.SetItemIndex(Control::rg_word, 8); }, true},
    {"image fainter", [](MemoryOptionSet& o) { o.SetText(Control::e_image, "30"); }, true},
    {"cropped", [](MemoryOptionSet& o) { o.SetItemIndex(Control::cb_cut, kCropSize); }, false},
    {"kept size again", [](MemoryOptionSet& o) { o.SetItemIndex(Control::cb_cut, kKeepSize); }, true},
    {"scaled", [](MemoryOptionSet& o) { o.SetItemIndex(Control::cb_cut, kScaleSize); }, false},
    {"image only",
     [](MemoryOptionSet& o) {
       o.SetItemIndex(Control::cb_cut, kKeepSize);
       o.SetChecked(Control::ckb_word, false);
     },
     true},
    {"no mark", [](MemoryOptionSet& o) { o.SetChecked(Control::ckb_image, false); }, false},
    {"text tiled over the picture",
     [](MemoryOptionSet& o) {
       o.SetChecked(Control::ckb_word, true);
       o.SetChecked(Control::ckb_word_tile, true);
       o.SetText(Control::e_word_gap, "0");
     },
     false},
    {"text alone again", [](MemoryOptionSet& o) { o.SetChecked(Control::ckb_word_tile, false); }, true},
};

TEST(MarkedInPlace, ReadsAsTheMarkedCopyAndTheSourceThroughEveryChange) {
  const TBitmap source = Gradient(320, 240);
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetChecked(Control::ckb_word, true);
  MarkedInPlace marked(std::make_unique<TBitmap>(source));
  const std::unique_ptr<TGraphic> shown = marked.MarkedGraphic();
  const std::unique_ptr<TGraphic> kept = marked.SourceGraphic();
  for (const Step& step : kSteps) {
    step.set(o);
    ASSERT_EQ(marked.Mark(o), step.inPlace) << step.name;
    EXPECT_TRUE(SamePixels(Converted(*kept), source)) << step.name;
    if (!step.inPlace) {
      EXPECT_TRUE(SamePixels(marked.Pixels(), source)) << step.name;
      EXPECT_EQ(kept->PixelsAsShown(), &marked.Pixels()) << step.name;
      continue;
    }
    TBitmap copy;
    ApplyWatermark(source, copy, o);
    EXPECT_FALSE(SamePixels(copy, source)) << step.name;  // the step does mark
    EXPECT_TRUE(SamePixels(Converted(*shown), copy)) << step.name;
    EXPECT_EQ(shown->PixelsAsShown(), &marked.Pixels()) << step.name;
    EXPECT_EQ(kept->PixelsAsShown(), nullptr) << step.name;  // the kept parts must go back first
  }
  marked.Unmark();
  EXPECT_TRUE(SamePixels(marked.Pixels(), source));
}

TEST(MarkedInPlace, CopiesStayAsTheyWereWhenMade) {
  const TBitmap source = Gradient(200, 150);
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_word, true);
  MarkedInPlace marked(std::make_unique<TBitmap>(source));
  ASSERT_TRUE(marked.Mark(o));
  TBitmap first;
  ApplyWatermark(source, first, o);
  const std::unique_ptr<TGraphic> shownCopy = marked.MarkedGraphic()->Clone();
  const std::unique_ptr<TGraphic> sourceCopy = marked.SourceGraphic()->Clone();
  o.SetItemIndex(Control::rg_word, 8);
  ASSERT_TRUE(marked.Mark(o));
  EXPECT_FALSE(SamePixels(marked.Pixels(), first));
  EXPECT_TRUE(SamePixels(Converted(*shownCopy), first));
  EXPECT_TRUE(SamePixels(Converted(*sourceCopy), source));
}

// Sources the preview shows otherwise: converted into sRGB, turned upright,
// or in a layout the marks change; their pixels stay the source's.
TEST(MarkedInPlace, LeavesSourcesItCannotMarkAsTheyAre) {
  struct Case {
    const char* name;
    TPixelFormat format;
    bool profile;
    int orientation;
  };
  for (const Case c : {Case{"32 bits", TPixelFormat::pf32bit, false, 1}, Case{"8 bits", TPixelFormat::pf8bit, false, 1},
                       Case{"colour profile", TPixelFormat::pf24bit, true, 1},
                       Case{"to be turned", TPixelFormat::pf24bit, false, 6}}) {
    TBitmap source = Gradient(120, 90);
    source.SetPixelFormat(c.format);
    PictureMetadata m;
    if (c.profile) m.icc = {0, 1, 2, 3};
    m.orientation = c.orientation;
    source.SetMetadata(std::make_shared<const PictureMetadata>(m));
    MemoryOptionSet o;
    o.SetChecked(Control::ckb_word, true);
    o.SetChecked(Control::ckb_orient, true);
    MarkedInPlace marked(std::make_unique<TBitmap>(source));
    EXPECT_FALSE(marked.Mark(o)) << c.name;
    EXPECT_TRUE(SamePixels(marked.Pixels(), source)) << c.name;
    EXPECT_EQ(marked.SourceGraphic()->Metadata(), source.Metadata()) << c.name;
  }
}

}  // namespace
}  // namespace sg
