// The picture boxes paint only what they show: a photograph larger than the
// box, shrunk to it or cut to its centre, must look as the whole picture
// converted and then shrunk or cut would.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "app/ui/Controls.h"
#include "gfx/Bitmap.h"
#include "gfx/Picture.h"
#include "gfx/QtBridge.h"

namespace sg {
namespace {

TBitmap Pattern(int w, int h) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB((x * 7 + y) % 256, (y * 5 + x / 3) % 256, (x + 2 * y) % 256));
  return b;
}

// What the box paints, grabbed off screen.
QImage Painted(TImage& box) { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(ImageBox, ALargePictureShowsItsCentreAtItsOwnSize) {
  TImage box("Image3");
  box.resize(60, 40);
  TPicture picture;
  picture.SetGraphic(std::make_unique<TBitmap>(Pattern(101, 73)));
  box.TakePicture(picture);
  EXPECT_FALSE(picture.HasGraphic());  // taken over, not copied
  const QImage whole = ToQImage(dynamic_cast<const TBitmap&>(*box.Picture().Graphic()));
  EXPECT_EQ(box.Shown(), whole);
  EXPECT_EQ(Painted(box), whole.copy((101 - 60) / 2, (73 - 40) / 2, 60, 40));
}

TEST(ImageBox, AStretchedLargePictureShowsItShrunkToTheBox) {
  TImage box("Image3");
  box.resize(60, 40);
  box.SetStretch(true);
  const TBitmap bmp = Pattern(101, 73);
  TPicture picture;
  picture.SetGraphic(std::make_unique<TBitmap>(bmp));
  box.SetPicture(picture);
  EXPECT_EQ(Painted(box), ShrunkToQImage(bmp, 60, 40));
  box.resize(50, 30);  // a new size makes a new display
  EXPECT_EQ(Painted(box), ShrunkToQImage(bmp, 50, 30));
  box.SetStretch(false);
  EXPECT_EQ(Painted(box), ToQImage(bmp).copy((101 - 50) / 2, (73 - 30) / 2, 50, 30));
}

TEST(ImageBox, ANewPictureReplacesTheDisplay) {
  TImage box("Image3");
  box.resize(20, 20);
  TPicture first, second;
  first.SetGraphic(std::make_unique<TBitmap>(Pattern(30, 30)));
  TBitmap other = Pattern(30, 30);
  other.SetPixel(15, 15, clBlack);
  second.SetGraphic(std::make_unique<TBitmap>(other));
  box.SetPicture(first);
  (void)Painted(box);
  box.SetPicture(second);
  EXPECT_EQ(Painted(box), ToQImage(other).copy(5, 5, 20, 20));
}

}  // namespace
}  // namespace sg
