// A selected photo is marked on its own pixels where the options allow, and
// through a copy where they do not. Whichever path an option change takes,
// the box must show the batch's output at the box's scale, and the hidden
// source box the picture as loaded.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "WindowFixture.h"
#include "app/Batch.h"
#include "codec/Loaders.h"
#include "codec/Writers.h"
#include "compose/Compositor.h"
#include "gfx/QtBridge.h"

namespace sg::test {
namespace {

TBitmap Loaded(const std::string& path) {
  TPicture p;
  LoadSourceInto(path, p);
  TBitmap b;
  p.Graphic()->AssignTo(b);
  return b;
}

TBitmap Held(const TImage& box) {
  TBitmap b;
  box.Picture().Graphic()->AssignTo(b);
  return b;
}

// What the batch writes for `path` with the window's options now.
TBitmap Marked(const std::string& path, const IOptionSet& options) {
  TPicture p;
  LoadSourceInto(path, p);
  const MemoryOptionSet snapshot = SnapshotOptions(options);
  TBitmap out;
  ApplyWatermark(*p.Graphic(), out, snapshot);
  return out;
}

QImage Painted(TImage& box) { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The batch's output as the box shows a picture larger than itself: shrunk
// to the box, or its centre at its own size.
QImage AsTheBoxShows(const TBitmap& output, const TImage& box) {
  if (box.Stretch()) return ShrunkToQImage(output, box.width(), box.height());
  return ToQImage(output, QRect((output.Width() - box.width()) / 2, (output.Height() - box.height()) / 2, box.width(),
                                box.height()))
      .convertToFormat(QImage::Format_RGB32);
}

struct Change {
  const char* name;
  std::function<void(Tf_main&)> apply;
};

class InPlacePreviewTest : public PicturesTest {};

TEST_F(InPlacePreviewTest, TheBoxShowsTheBatchOutputWhicheverWayItIsMade) {
  Tf_main& w = Start();
  TBitmap photo(1400, 1000, TPixelFormat::pf24bit);
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x) photo.SetPixel(x, y, RGB((x * 3 + y) % 256, (y * 7) % 256, (x / 5) % 256));
  const std::string source = pics + "photo.jpg";
  WriteJpegFile(photo, source, 85);
  AddFiles(w, {source});
  const auto pickScale = [](Tf_main& w, int rule) {
    w.cb_cut->setCurrentIndex(rule);
    emit w.cb_cut->activated(rule);
  };
  const Change changes[] = {
      {"selected",
       [](Tf_main& w) {
         QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {},
                           w.ListBox1->visualItemRect(w.ListBox1->item(0)).center());
       }},
      {"fitted to the box", [](Tf_main& w) { w.ckb_image_Stretch->click(); }},
      {"image fainter", [](Tf_main& w) { w.e_image->setValue(w.e_image->value() == 40 ? 60 : 40); }},
      {"text moved", [](Tf_main& w) { QTest::mouseClick(w.rg_word->Cell(8), Qt::LeftButton); }},
      {"scaled down",
       [&](Tf_main& w) {
         w.e_width->setValue(1200);
         w.e_height->setValue(900);
         pickScale(w, kScaleSize);
       }},
      {"own size again", [&](Tf_main& w) { pickScale(w, kKeepSize); }},
      {"at its own size", [](Tf_main& w) { w.ckb_image_Stretch->click(); }},
      {"text off", [](Tf_main& w) { w.ckb_word->click(); }},
      {"image off too", [](Tf_main& w) { w.ckb_image->click(); }},
      {"image back on", [](Tf_main& w) { w.ckb_image->click(); }},
      {"selected again",
       [](Tf_main& w) {
         w.ListBox1->setCurrentRow(-1);
         QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {},
                           w.ListBox1->visualItemRect(w.ListBox1->item(0)).center());
       }},
  };
  const TBitmap loaded = Loaded(source);
  for (const Change& change : changes) {
    change.apply(w);
    Settle();
    const TBitmap output = Marked(source, w.Options());
    const TBitmap held = Held(*w.Image3);
    ASSERT_EQ(ToQImage(held), ToQImage(output)) << change.name;
    EXPECT_EQ(ToQImage(Held(*w.Image5)), ToQImage(loaded)) << change.name;
    ASSERT_GT(output.Width(), w.Image3->width()) << change.name;
    ASSERT_GT(output.Height(), w.Image3->height()) << change.name;
    EXPECT_EQ(Painted(*w.Image3), AsTheBoxShows(output, *w.Image3)) << change.name;
  }
}

}  // namespace
}  // namespace sg::test
