// The four utilities as a user runs them from the window: dialogs in their
// order, messages, progress, and real files that our decoders read back.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>

#include "WindowFixture.h"
#include "codec/Loaders.h"
#include "gfx/Bitmap.h"
#include "gfx/QtBridge.h"

namespace sg::test {
namespace {

// Two flat colours split at the middle column: exact through any colour reduction.
TBitmap TwoTone(int w, int h, TColor left, TColor right) {
  // Columns x < w / 2 get `left`, so a width of 40 gives columns 0 to 19 one colour and 20 to 39
  // the other.
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, x < w / 2 ? left : right);
  }
  return b;
}

// The file is read back through the program's own loader, so the check covers its decoders.
TBitmap LoadBitmap(const std::string& path) {
  TPicture p;
  LoadSourceInto(path, p);
  TBitmap b;
  p.Graphic()->AssignTo(b);
  return b;
}

class UtilitiesTest : public PicturesTest {
 protected:
  void SetUp() override {
    PicturesTest::SetUp();
    // Unlike in PicturesTest, these runs start with the output folder already made.
    QDir().mkpath(QString::fromStdString(out));
    first = TwoTone(40, 30, RGB(255, 0, 0), RGB(0, 0, 255));
    second = TwoTone(20, 50, RGB(0, 160, 0), RGB(255, 255, 0));
    first.SaveToFile(pics + "a.bmp");
    // The upper-case ".BMP" must still count as BMP, while b.jpg is a listed file that both
    // joiners skip: three list entries give two pages.
    second.SaveToFile(pics + "c.BMP");
    WriteFile(pics + "b.jpg", "not used");
  }
  Tf_main& StartWithList(const std::vector<std::string>& names) {
    Tf_main& w = StartWithOutput();
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(pics + n);
    AddFiles(w, std::move(paths));
    return w;
  }
  TBitmap first, second;
};

TEST_F(UtilitiesTest, Bmp2tifThenTif2bmpGiveBackEveryPage) {
  Tf_main& w = StartWithList({"a.bmp", "b.jpg", "c.BMP"});
  // The scripted save dialog appends the default extension, so the joiner writes pages.tif.
  dialogs.Save("SavePictureDialog1", root + "/pages");  // typed without extension
  dialogs.Message("tif生成完毕!", "提示", MessageKind::Information);
  w.SpeedButton16->click();
  EXPECT_FALSE(w.ProgressBar1->isVisible());
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(root + "/pages.tif")));

  dialogs.Open("OpenPictureDialog3", {root + "/pages.tif"});
  dialogs.Message("分解完毕!", "提示", MessageKind::Information);
  w.SpeedButton15->click();
  EXPECT_FALSE(w.ProgressBar1->isVisible());
  // Two BMP files in the list give two pages, and the progress maximum matches that count.
  EXPECT_EQ(w.ProgressBar1->maximum(), 2);
  EXPECT_EQ(ToQImage(LoadBitmap(out + "pages_1.bmp")), ToQImage(first));
  EXPECT_EQ(ToQImage(LoadBitmap(out + "pages_2.bmp")), ToQImage(second));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out + "pages_3.bmp")));
}

TEST_F(UtilitiesTest, Bmp2gifThenGif2bmpGiveBackEveryFrame) {
  Tf_main& w = StartWithList({"a.bmp", "b.jpg", "c.BMP"});
  w.SpeedButton17->click();
  w.e_gif->setValue(200);
  dialogs.Save("SavePictureDialog2", root + "/anim.gif");
  dialogs.Message("gif生成完毕!", "提示", MessageKind::Information);
  w.SpeedButton18->click();
  EXPECT_FALSE(w.ProgressBar1->isVisible());
  EXPECT_EQ(w.ProgressBar1->value(), 2);

  dialogs.Open("OpenPictureDialog2", {root + "/anim.gif"});
  dialogs.Message("分解完毕!", "提示", MessageKind::Information);
  w.SpeedButton14->click();
  // Each frame comes back as the whole 40 x 50 logical screen.
  const TBitmap f1 = LoadBitmap(out + "anim_1.bmp");
  const TBitmap f2 = LoadBitmap(out + "anim_2.bmp");
  // The screen is 40 wide from the first image and 50 high from the second; the second is 20 wide,
  // so its colours split at column 10, which the probes at 5 and 15 straddle.
  ASSERT_EQ(f1.Width(), 40);
  ASSERT_EQ(f1.Height(), 50);
  EXPECT_EQ(f1.GetPixel(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(f1.GetPixel(35, 5), RGB(0, 0, 255));
  EXPECT_EQ(f2.GetPixel(5, 40), RGB(0, 160, 0));
  EXPECT_EQ(f2.GetPixel(15, 40), RGB(255, 255, 0));
}

struct NoBmpCase {
  const char* name;
  const char* dialog;
  void (*press)(Tf_main&);
};

class NoBmpTest : public UtilitiesTest, public ::testing::WithParamInterface<NoBmpCase> {};

// The save dialog comes first; only then does the list turn out to hold no BMP.
TEST_P(NoBmpTest, ListWithoutBmpFilesWritesNothing) {
  Tf_main& w = StartWithList({"b.jpg"});
  dialogs.Save(GetParam().dialog, root + "/never");
  dialogs.Message("列表中无bmp格式图片!", "提示", MessageKind::Information);
  GetParam().press(w);
  // The pattern catches the name with or without any extension.
  EXPECT_TRUE(QDir(QString::fromStdString(root)).entryList({"never*"}).isEmpty());
}

TEST_P(NoBmpTest, EmptyListShowsNoDialogAtAll) {
  // Nothing is scripted, so any dialog fails the test.
  Tf_main& w = Start();
  GetParam().press(w);
}

TEST_P(NoBmpTest, CancelledSaveDialogDoesNothing) {
  Tf_main& w = StartWithList({"a.bmp"});
  // A cancelled save ends the command; any message shown after it would fail the test.
  dialogs.Save(GetParam().dialog, std::nullopt);
  GetParam().press(w);
}

INSTANTIATE_TEST_SUITE_P(
    Joiners, NoBmpTest,
    ::testing::Values(NoBmpCase{"Bmp2tif", "SavePictureDialog1", [](Tf_main& w) { w.SpeedButton16->click(); }},
                      NoBmpCase{"Bmp2gif", "SavePictureDialog2", [](Tf_main& w) { w.SpeedButton18->click(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UtilitiesTest, SplittingAFileThatCannotBeReadReportsIt) {
  Tf_main& w = StartWithList({});
  // The file starts with a GIF signature but cannot be decoded; only the caption and kind of the
  // error message are fixed.
  WriteFile(root + "/bad.gif", "GIF89a broken");
  dialogs.Open("OpenPictureDialog2", {root + "/bad.gif"});
  dialogs.AnyMessage("Sigilloro ver:1.0", MessageKind::Error);
  w.SpeedButton14->click();
  // A failed read leaves no partial frame files behind.
  EXPECT_TRUE(QDir(QString::fromStdString(out)).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(w.ProgressBar1->isVisible());
  // Cancelling the open dialog does nothing.
  dialogs.Open("OpenPictureDialog3", {});
  w.SpeedButton15->click();
}

}  // namespace
}  // namespace sg::test
