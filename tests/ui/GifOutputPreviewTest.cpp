// The GIF output's options on "输出选项", and the preview that follows them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTest>
#include <set>

#include "WindowFixture.h"
#include "codec/Writers.h"
#include "gfx/QtBridge.h"

namespace sg::test {
namespace {

// Copies the graphic that the box holds into a bitmap and converts it to RGB32, so equality checks
// compare pixels and not storage formats.
QImage ShownPicture(const TImage& image) {
  TBitmap b;
  image.Picture().Graphic()->AssignTo(b);
  return ToQImage(b).convertToFormat(QImage::Format_RGB32);
}

// Counts distinct pixel values; a GIF palette limits a picture to at most 256.
std::size_t Colours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return colours.size();
}

class GifOutputPreviewTest : public PicturesTest {
 protected:
  // Adds the file, then clicks the centre of the first list row, as a user selecting it would.
  // Settle lets the queued preview work finish before the box is read.
  void Select(Tf_main& w, const std::string& source) {
    AddFiles(w, {source});
    QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {},
                      w.ListBox1->visualItemRect(w.ListBox1->item(0)).center());
    Settle();
  }
};

// Both boxes must sit on TabSheet5 and start unchecked. Once both are clicked and the window is
// closed, the settings file must hold "gif_palette=1" followed directly by "animation=1".
TEST_F(GifOutputPreviewTest, CheckBoxesSitOnTheOutputOptionsPageAndStartOff) {
  Tf_main& w = Start();
  for (QCheckBox* box : {w.ckb_gif_palette, w.ckb_animation}) {
    EXPECT_TRUE(w.TabSheet5->isAncestorOf(box));
    EXPECT_FALSE(box->isChecked());
  }
  EXPECT_EQ(w.ckb_gif_palette->text(), "GIF高质量调色板");
  EXPECT_EQ(w.ckb_animation->text(), "保留GIF动画");
  Settle();
  w.ckb_gif_palette->click();
  w.ckb_animation->click();
  Settle();
  w.close();
  const std::string saved = ReadFile(SettingsPath());
  EXPECT_NE(saved.find("gif_palette=1\nanimation=1\n"), std::string::npos) << saved;
}

TEST_F(GifOutputPreviewTest, PreviewShowsTheFittedColoursOfAGifOutput) {
  Tf_main& w = Start();
  TBitmap photo(200, 150, TPixelFormat::pf24bit);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) photo.SetPixel(x, y, RGB((x * 3 + y) % 256, (y * 5) % 256, (x + 2 * y) % 256));
  const std::string source = pics + "photo.png";
  WritePngFile(photo, source);
  Select(w, source);
  const QImage composed = ShownPicture(*w.Image3);
  ASSERT_GT(Colours(composed), 256u);

  // Not a GIF output: the check box changes nothing shown.
  w.ckb_gif_palette->setChecked(true);
  Settle();
  EXPECT_EQ(ShownPicture(*w.Image3), composed);

  // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the
  // window's handler for a user choice.
  w.cb_type->setCurrentIndex(3);  // ".gif"
  emit w.cb_type->activated(3);
  Settle();
  const QImage fitted = ShownPicture(*w.Image3);
  EXPECT_EQ(fitted.size(), composed.size());
  // With ".gif" output and the palette box on, the preview keeps its size but drops to 256 colours
  // or fewer. Unchecking the box then restores the full-colour picture.
  EXPECT_LE(Colours(fitted), 256u);

  w.ckb_gif_palette->setChecked(false);
  Settle();
  EXPECT_EQ(ShownPicture(*w.Image3), composed);
}

TEST_F(GifOutputPreviewTest, PreviewShowsTheFirstFrameOfAKeptAnimation) {
  Tf_main& w = Start();
  const std::string source = pics + "three-frames.gif";
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(SIGILLORO_FIXTURES "/animation/three-frames.gif"), QString::fromStdString(source)));
  w.cb_type->setCurrentIndex(3);  // ".gif"
  Select(w, source);
  const QImage first = ShownPicture(*w.Image3);
  // Keeping the animation must not change the preview, which still shows the first frame.
  w.ckb_animation->setChecked(true);
  Settle();
  // The frames cover the whole screen: the first one, marked, as before.
  EXPECT_EQ(ShownPicture(*w.Image3), first);
  // A pixel near the bottom-left corner of the first frame must hold the fixture's known colour.
  EXPECT_EQ(first.pixel(2, first.height() - 3), qRgb(0x30, 0x60, 0xa0));
}

}  // namespace
}  // namespace sg::test
