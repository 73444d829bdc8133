// The preview of a JPEG that keeps its coding shows what its file will hold.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "WindowFixture.h"
#include "app/Batch.h"
#include "app/KeepJpegCoding.h"
#include "codec/JpegCoefficients.h"
#include "codec/Writers.h"
#include "compose/Compositor.h"
#include "gfx/QtBridge.h"

namespace sg::test {
namespace {

// Copies whatever graphic the image control currently holds into a bitmap and converts it to a
// QImage, so the preview can be compared pixel for pixel with a decoded file.
QImage ShownPicture(const TImage& image) {
  TBitmap b;
  image.Picture().Graphic()->AssignTo(b);
  return ToQImage(b);
}

class KeepJpegPreviewTest : public PicturesTest {};

TEST_F(KeepJpegPreviewTest, PreviewShowsTheKeptCodingFileAndFollowsTheCheckBox) {
  Tf_main& w = Start();
  TBitmap photo(200, 150, TPixelFormat::pf24bit);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) photo.SetPixel(x, y, RGB((x * 3) % 256, (y * 5) % 256, (x + y) % 256));
  const std::string source = pics + "photo.jpg";
  WriteJpegFile(photo, source, 60);
  AddFiles(w, {source});
  w.cb_type->setCurrentIndex(2);  // ".jpg"
  QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {},
                    w.ListBox1->visualItemRect(w.ListBox1->item(0)).center());
  Settle();
  // Taken before the check box is set, so it serves as the reference both for the changed preview
  // and for the one shown again after unchecking.
  const QImage composed = ShownPicture(*w.Image3);

  w.ckb_jpeg_mode->setChecked(true);
  Settle();
  const MemoryOptionSet options = SnapshotOptions(w.Options());
  std::string reason;
  // Builds the file from the same option snapshot the window holds; on failure the returned
  // optional is empty and reason says why, which the assertion prints.
  const auto file = MarkKeepingJpegCoding(source, options, reason);
  ASSERT_TRUE(file.has_value()) << reason;
  EXPECT_EQ(ShownPicture(*w.Image3), ToQImage(DecodeJpegFile(*file)));
  EXPECT_NE(ShownPicture(*w.Image3), composed);

  w.ckb_jpeg_mode->setChecked(false);
  Settle();
  EXPECT_EQ(ShownPicture(*w.Image3), composed);
}

}  // namespace
}  // namespace sg::test
