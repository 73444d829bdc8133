// Sources and the watermark picture stand upright by their EXIF orientation.
// The expected pictures are ImageMagick's own decoding turned upright
// (tests/fixtures/photos/make.sh), read back with libpng.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codec/Loaders.h"
#include "codec/WritersReadback.h"
#include "compose/Compositor.h"
#include "gfx/Canvas.h"
#include "gfx/Orientation.h"
#include "gfx/Picture.h"

namespace sg {
namespace {

// SIGILLORO_FIXTURES is a string macro naming the fixtures directory, joined here with the photos
// subfolder.
std::string Fixture(const std::string& name) { return std::string(SIGILLORO_FIXTURES) + "/photos/" + name; }

// The options of a plain conversion: no watermark, the size kept.
MemoryOptionSet Plain() {
  MemoryOptionSet o;
  // Both watermarks are off, so the output is the source after orientation and the size rule only;
  // ckb_orient stays at its default of on.
  o.SetChecked(Control::ckb_image, false);
  o.SetChecked(Control::ckb_word, false);
  return o;
}

// Loads the fixture through the same loader real sources use, then runs the whole composition into
// a fresh bitmap.
TBitmap Marked(const std::string& source, const IOptionSet& options) {
  TPicture picture;
  LoadSourceInto(Fixture(source), picture);
  TBitmap working;
  ApplyWatermark(*picture.Graphic(), working, options);
  return working;
}

// Every pixel within `tolerance` per channel of the PNG libpng reads.
testing::AssertionResult SameAsPng(const TBitmap& got, const std::string& png, int tolerance) {
  const test::PngFacts want = test::ReadPng(Fixture(png));
  if (!want.pixels.ok) return testing::AssertionFailure() << "cannot read " << png;
  // The size is compared before any pixel, so the loop below never reads past either picture.
  if (got.Width() != want.pixels.width || got.Height() != want.pixels.height)
    return testing::AssertionFailure() << "size " << got.Width() << " x " << got.Height() << ", wanted "
                                       << want.pixels.width << " x " << want.pixels.height;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      const TColor a = got.GetPixel(x, y), b = want.pixels.rgbAt(x, y);
      // Channels may each differ by up to tolerance, which absorbs small decoder differences; a
      // tolerance of 0 demands exact pixels. The scan stops at the first pixel out of bounds and
      // prints both colours in hex.
      if (std::abs(GetRValue(a) - GetRValue(b)) > tolerance || std::abs(GetGValue(a) - GetGValue(b)) > tolerance ||
          std::abs(GetBValue(a) - GetBValue(b)) > tolerance)
        return testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << a << ", wanted " << b;
    }
  return testing::AssertionSuccess();
}

struct OrientCase {
  const char* name;
  const char* source;
  const char* upright;
};

// There is one JPEG for each EXIF orientation value 1 to 8, plus the tag carried in a PNG EXIF
// chunk and in TIFF tag 274, each paired with its upright rendering.
const OrientCase kOrients[] = {
    {"JpegUpright", "orient-1.jpg", "upright-1.png"},
    {"JpegMirrored", "orient-2.jpg", "upright-2.png"},
    {"JpegHalfTurn", "orient-3.jpg", "upright-3.png"},
    {"JpegFlipped", "orient-4.jpg", "upright-4.png"},
    {"JpegTransposed", "orient-5.jpg", "upright-5.png"},
    {"JpegQuarterClockwise", "orient-6.jpg", "upright-6.png"},
    {"JpegTransverse", "orient-7.jpg", "upright-7.png"},
    {"JpegQuarterAnticlockwise", "orient-8.jpg", "upright-8.png"},
    {"PngExifChunk", "orient-6.png", "upright-png-6.png"},
    {"TiffTag274", "orient-8.tif", "upright-tif-8.png"},
};

class OrientationTest : public testing::TestWithParam<OrientCase> {};

TEST_P(OrientationTest, SourceStandsUpright) {
  EXPECT_TRUE(SameAsPng(Marked(GetParam().source, Plain()), GetParam().upright, 3));
}

INSTANTIATE_TEST_SUITE_P(Orientation, OrientationTest, testing::ValuesIn(kOrients),
                         [](const auto& info) { return std::string(info.param.name); });

// With ckb_orient off, orient-6 and orient-3 must match upright-1, so their stored pixels are that
// same picture. The TIFF must equal base.png exactly.
TEST(OrientationTest, SwitchedOffKeepsThePixelsAsStored) {
  MemoryOptionSet o = Plain();
  o.SetChecked(Control::ckb_orient, false);
  for (const char* source : {"orient-6.jpg", "orient-3.jpg"})
    EXPECT_TRUE(SameAsPng(Marked(source, o), "upright-1.png", 3)) << source;
  EXPECT_TRUE(SameAsPng(Marked("orient-8.tif", o), "base.png", 0));
}

// Both the size rule and the watermark cell work on the upright 16 x 32 picture rather than the
// stored one. A 2 x 2 mark in cell 8 must cover (14..15, 30..31), so (15, 31) is black, and (15,
// 29), just above it, is not.
TEST(OrientationTest, SizeRuleAndGridGoByTheUprightPicture) {
  MemoryOptionSet o = Plain();
  // Crop to 16 x 20: the upright picture is 16 x 32, so only the height is cut.
  o.SetItemIndex(Control::cb_cut, kCropSize);
  o.SetValue(Control::e_width, 16);
  o.SetValue(Control::e_height, 20);
  const TBitmap cropped = Marked("orient-6.jpg", o);
  EXPECT_EQ(cropped.Width(), 16);
  EXPECT_EQ(cropped.Height(), 20);

  // A black 2 x 2 watermark in the bottom-right cell lands at the upright corner.
  MemoryOptionSet marked = Plain();
  TPicture mark;
  // The mark is built in memory as a 24-bit 2 x 2 bitmap filled black, so no file or decoder is
  // involved.
  mark.SetGraphic(std::make_unique<TBitmap>(2, 2, TPixelFormat::pf24bit));
  static_cast<TBitmap*>(mark.Graphic())->Canvas().Brush.Color = clBlack;
  static_cast<TBitmap*>(mark.Graphic())->Canvas().FillRect(TRect{0, 0, 2, 2});
  marked.SetWatermarkPicture(mark);
  marked.SetChecked(Control::ckb_image, true);
  marked.SetItemIndex(Control::rg_image, 8);
  const TBitmap out = Marked("orient-6.jpg", marked);
  ASSERT_EQ(out.Width(), 16);
  ASSERT_EQ(out.Height(), 32);
  EXPECT_EQ(out.GetPixel(15, 31), clBlack);
  EXPECT_NE(out.GetPixel(15, 29), clBlack);
}

// The watermark picture is loaded once, and toggling ckb_orient afterwards changes the result, so
// its orientation is applied when composing. Upright, the mark fills 16 x 32 from the top left, so
// (15, 31) is covered while (20, 5) and (5, 35) are not. Stored as it is, it lies 32 x 16, so (31,
// 15) is covered and (5, 20) is not.
TEST(OrientationTest, WatermarkPictureStandsUprightToo) {
  MemoryOptionSet o = Plain();
  TPicture mark;
  LoadWatermarkInto(Fixture("orient-6.jpg"), mark);
  o.SetWatermarkPicture(mark);
  o.SetChecked(Control::ckb_image, true);
  o.SetItemIndex(Control::rg_image, 0);
  // On a white 40 x 40 picture the mark covers 16 x 32 at the top left.
  TBitmap white(40, 40, TPixelFormat::pf24bit);
  TBitmap working;
  ApplyWatermark(white, working, o);
  EXPECT_NE(working.GetPixel(15, 31), clWhite);
  EXPECT_EQ(working.GetPixel(20, 5), clWhite);
  EXPECT_EQ(working.GetPixel(5, 35), clWhite);
  o.SetChecked(Control::ckb_orient, false);
  TBitmap stored;
  ApplyWatermark(white, stored, o);
  EXPECT_NE(stored.GetPixel(31, 15), clWhite);
  EXPECT_EQ(stored.GetPixel(5, 20), clWhite);
}

// For each palette layout, UprightCopy with orientation 6 must keep the pixel format and swap the
// sides, turning 3 x 2 into 2 x 3. The quarter turn clockwise carries the black top-left pixel to
// the top-right corner, (1, 0).
TEST(OrientationTest, PaletteLayoutsTurnToo) {
  for (TPixelFormat pf : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
    TBitmap bmp(3, 2, pf);
    bmp.SetPixel(0, 0, clBlack);
    bmp.SetPixel(1, 0, clWhite);
    bmp.SetPixel(2, 0, clWhite);
    for (int x = 0; x < 3; ++x) bmp.SetPixel(x, 1, clWhite);
    const TBitmap turned = UprightCopy(bmp, 6);  // a quarter clockwise
    ASSERT_EQ(turned.Width(), 2);
    ASSERT_EQ(turned.Height(), 3);
    EXPECT_EQ(turned.PixelFormat(), pf);
    EXPECT_EQ(turned.GetPixel(1, 0), clBlack);
    EXPECT_EQ(turned.GetPixel(0, 0), clWhite);
    EXPECT_EQ(turned.GetPixel(1, 1), clWhite);
  }
}

}  // namespace
}  // namespace sg
