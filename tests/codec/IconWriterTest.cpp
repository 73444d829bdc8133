// The icon writer: mask rules, directory and header layout, and what an
// independent reader makes of the file.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <sstream>

#include "codec/KvIcon.h"
#include "codec/WritersSupport.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

using namespace test;

// Checks TkvIcon, which turns a bitmap into a one-image, 32 x 32, 32-bit icon file of 4286 bytes:
// a 22-byte directory, a 40-byte header, 4096 bytes of colour rows and 128 of mask rows. The
// colour of the bottom-left pixel, T, decides which pixels go transparent, and the parametrised
// cases show how black and the marker colour are treated. The remaining tests read the file back
// at fixed offsets and cover input narrower, shorter or larger than 32 x 32. They also cover other
// colour counts, the length prefix of IconBytes, and decoding by Qt's reader.
constexpr TColor kMarker = RGB(250, 249, 248);
// Colour rows start after the 22-byte directory and the 40-byte header; mask rows start after a
// further 32 x 32 x 4 = 4096 bytes.
constexpr std::size_t kColorRows = 62;
constexpr std::size_t kMaskRows = 62 + 4096;

// Colour written and mask bit of pixel (x, y) of a 32 x 32, 32-bit icon file.
TColor IconColor(const std::vector<std::uint8_t>& b, int x, int y) {
  // Rows are stored bottom first, 128 bytes each, pixels as blue, green, red, alpha; so pixel (5,
  // 5) is at 62 + 26 x 128 + 20 = 3410.
  const std::size_t at = kColorRows + static_cast<std::size_t>(31 - y) * 128 + static_cast<std::size_t>(x) * 4;
  return RGB(b.at(at + 2), b.at(at + 1), b.at(at));
}
int MaskBit(const std::vector<std::uint8_t>& b, int x, int y) {
  // Mask rows are 4 bytes, leftmost pixel in bit 7; pixel (5, 5) is bit 2 of byte 4158 + 104 =
  // 4262.
  const std::size_t at = kMaskRows + static_cast<std::size_t>(31 - y) * 4 + static_cast<std::size_t>(x / 8);
  return (b.at(at) >> (7 - x % 8)) & 1;
}

std::vector<std::uint8_t> IconOf(const TBitmap& bmp) {
  ScratchDir dir;
  TkvIcon().SaveBitmapAsIcon(bmp, dir.File("a.ico"));
  return ReadBytes(dir.File("a.ico"));
}

struct MaskCase {
  const char* name;
  TColor bottomLeft;  // T
  TColor pixel;       // c, at (5, 5)
  int maskBit;
  TColor written;
};

class IconMask : public ::testing::TestWithParam<MaskCase> {};

// A pixel equal to T is masked and written black, and black is masked only when T is black or the
// marker. A marker pixel is written black yet stays opaque, and any other colour is kept as it is,
// even one a step from the marker.
TEST_P(IconMask, PixelAgainstBottomLeftColour) {
  const MaskCase& c = GetParam();
  TBitmap bmp(32, 32, TPixelFormat::pf24bit);
  bmp.Canvas().Brush.Color = RGB(10, 90, 170);  // a background that is none of the colours under test
  bmp.Canvas().FillRect(TRect{0, 0, 32, 32});
  bmp.SetPixel(0, 31, c.bottomLeft);
  bmp.SetPixel(5, 5, c.pixel);
  const auto b = IconOf(bmp);
  ASSERT_EQ(b.size(), 4286u);
  EXPECT_EQ(MaskBit(b, 5, 5), c.maskBit);
  EXPECT_EQ(IconColor(b, 5, 5), c.written);
  EXPECT_EQ(MaskBit(b, 0, 31), 1) << "the bottom-left pixel is always transparent";
  EXPECT_EQ(IconColor(b, 0, 31), clBlack);
  EXPECT_EQ(MaskBit(b, 20, 20), 0);
  EXPECT_EQ(IconColor(b, 20, 20), RGB(10, 90, 170));
}

INSTANTIATE_TEST_SUITE_P(Icon, IconMask,
                         ::testing::Values(MaskCase{"EqualToT", clRed, clRed, 1, clBlack},
                                           MaskCase{"BlackWithOrdinaryT", clRed, clBlack, 0, clBlack},
                                           MaskCase{"BlackWithMarkerT", kMarker, clBlack, 1, clBlack},
                                           MaskCase{"MarkerWithOrdinaryT", clRed, kMarker, 0, clBlack},
                                           MaskCase{"OtherColour", clRed, RGB(0, 255, 0), 0, RGB(0, 255, 0)},
                                           MaskCase{"BlackWithBlackT", clBlack, clBlack, 1, clBlack},
                                           MaskCase{"MarkerWithBlackT", clBlack, kMarker, 0, clBlack},
                                           MaskCase{"WhiteWithWhiteT", clWhite, clWhite, 1, clBlack},
                                           MaskCase{"NearMarkerIsKept", clRed, RGB(250, 249, 247), 0,
                                                    RGB(250, 249, 247)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IconLayout, DirectoryAndHeaderBytes) {
  const auto b = IconOf(TBitmap(32, 32, TPixelFormat::pf24bit));
  ASSERT_EQ(b.size(), 4286u);  // 22 + 40 + 4096 + 128
  const std::vector<std::uint8_t> directory(b.begin(), b.begin() + 22);
  const std::vector<std::uint8_t> expectedDirectory = {0,    0,    1,  0, 1, 0,  // reserved, icon, one image
                                                       32,   32,   32, 0,        // W, H, then 1 x D = 32
                                                       0,    0,    0,  0,        // planes and bit count words 0
                                                       0xA8, 0x10, 0,  0,        // S = 4264
                                                       22,   0,    0,  0};       // offset
  EXPECT_EQ(directory, expectedDirectory);
  EXPECT_EQ(U32(b, 22), 40u);
  EXPECT_EQ(U32(b, 26), 32u);
  EXPECT_EQ(U32(b, 30), 64u);  // colour rows plus mask rows
  EXPECT_EQ(U16(b, 34), 1u);
  EXPECT_EQ(U16(b, 36), 32u);
  EXPECT_EQ(U32(b, 38), 0u);
  // The image size field counts the 4096 colour bytes only, not the mask.
  EXPECT_EQ(U32(b, 42), 4096u);
  for (std::size_t at = 46; at < 62; at += 4) EXPECT_EQ(U32(b, at), 0u) << at;
}

TEST(IconLayout, WhiteBottomLeftMakesEveryWhitePixelTransparent) {
  TBitmap bmp(32, 32, TPixelFormat::pf24bit);  // white
  bmp.SetPixel(10, 3, RGB(1, 2, 3));
  const auto b = IconOf(bmp);
  // A new bitmap is white, so T is white, and every pixel but the dot at (10, 3) is masked and
  // written black.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool dot = x == 10 && y == 3;
      ASSERT_EQ(MaskBit(b, x, y), dot ? 0 : 1) << x << "," << y;
      ASSERT_EQ(IconColor(b, x, y), dot ? RGB(1, 2, 3) : clBlack);
    }
  // The fourth byte of colour pixels repeats the mask as alpha.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(b[kColorRows + static_cast<std::size_t>(31 - y) * 128 + static_cast<std::size_t>(x) * 4 + 3],
                MaskBit(b, x, y) ? 0 : 255);
}

TEST(IconLayout, NarrowInputKeepsItsWhiteMarginOpaque) {
  TBitmap bmp(20, 32, TPixelFormat::pf24bit);
  bmp.Canvas().Brush.Color = clRed;
  bmp.Canvas().FillRect(TRect{0, 0, 20, 32});
  const auto b = IconOf(bmp);
  // Columns 20 to 31 come out white and opaque, since T is the red at (0, 31).
  EXPECT_EQ(MaskBit(b, 25, 10), 0);
  EXPECT_EQ(IconColor(b, 25, 10), clWhite);
  EXPECT_EQ(MaskBit(b, 5, 10), 1);
}

TEST(IconLayout, ShortInputMakesTheWhiteBottomMarginTransparent) {
  TBitmap bmp(32, 20, TPixelFormat::pf24bit);
  bmp.Canvas().Brush.Color = clRed;
  bmp.Canvas().FillRect(TRect{0, 0, 32, 20});
  bmp.SetPixel(3, 3, clWhite);
  const auto b = IconOf(bmp);
  // Rows 20 to 31 come out white, which puts white at (0, 31); T is therefore white, so the margin
  // and the white dot at (3, 3) go transparent while red stays.
  EXPECT_EQ(MaskBit(b, 5, 25), 1);
  EXPECT_EQ(MaskBit(b, 3, 3), 1);
  EXPECT_EQ(MaskBit(b, 5, 10), 0);
  EXPECT_EQ(IconColor(b, 5, 10), clRed);
}

TEST(IconLayout, LargerInputIsCutNotScaled) {
  TBitmap bmp(64, 64, TPixelFormat::pf24bit);
  bmp.Canvas().Brush.Color = clRed;
  bmp.Canvas().FillRect(TRect{0, 0, 64, 64});
  bmp.SetPixel(0, 31, RGB(0, 0, 255));  // bottom-left of the part that fits
  bmp.SetPixel(0, 63, RGB(0, 255, 0));
  const auto b = IconOf(bmp);
  // Only the top-left 32 x 32 is used, so T is the blue at (0, 31), and the green at (0, 63) plays
  // no part.
  EXPECT_EQ(MaskBit(b, 0, 31), 1);
  EXPECT_EQ(MaskBit(b, 1, 31), 0);
  EXPECT_EQ(IconColor(b, 1, 31), clRed);
}

TEST(IconLayout, LengthPrefixAndOtherColourCounts) {
  const auto icon = TkvIcon().BitmapToIcon(TBitmap(32, 32, TPixelFormat::pf24bit));
  const auto prefixed = TkvIcon::IconBytes(*icon, 65536, true);
  ASSERT_EQ(prefixed.size(), 4290u);
  // The prefix adds 4 bytes holding the size of the rest, 4286.
  EXPECT_EQ(U32(prefixed, 0), 4286u);

  const auto eight = TkvIcon::IconBytes(*icon, 256, false);
  // 256 colours give an 8-bit image: a 1024-byte palette, 1024 one-byte pixels and the same
  // 128-byte mask, with 8 in directory byte 8 and 256 as colours used.
  ASSERT_EQ(eight.size(), 22u + 40 + 1024 + 1024 + 128);
  EXPECT_EQ(eight[8], 8);
  EXPECT_EQ(U32(eight, 14), 40u + 1024 + 1024 + 128);
  EXPECT_EQ(U16(eight, 22 + 14), 8u);
  EXPECT_EQ(U32(eight, 22 + 32), 256u);  // colours used

  std::ostringstream out;
  TkvIcon().WriteIconStream(out, *icon, 65536, false);
  // Without the prefix the stream gets the same 4286 bytes as the file.
  EXPECT_EQ(out.str().size(), 4286u);
}

TEST(IconLayout, AnIconWithoutImagesIsNotValid) {
  TIconHandle empty;
  std::ostringstream out;
  try {
    TkvIcon().WriteIconStream(out, empty, 65536, false);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
  }
}

// Qt's ico plugin, a reader that shares no code with ours.
TEST(IconLayout, QtIconReaderShowsOpaquePixelsAndTransparentMask) {
  TBitmap bmp(32, 32, TPixelFormat::pf24bit);
  bmp.Canvas().Brush.Color = clRed;
  bmp.Canvas().FillRect(TRect{0, 0, 32, 32});
  bmp.SetPixel(4, 4, RGB(0, 128, 255));
  ScratchDir dir;
  TkvIcon().SaveBitmapAsIcon(bmp, dir.File("q.ico"));
  QImageReader reader(QString::fromStdString(dir.File("q.ico")), "ico");
  const QImage img = reader.read();
  ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(img.width(), 32);
  EXPECT_EQ(img.height(), 32);
  // Red fills the bitmap and is the bottom-left colour, so it reads as alpha 0, while the dot
  // keeps its colour at full alpha.
  EXPECT_EQ(qAlpha(img.pixel(10, 10)), 0) << "red was the bottom-left colour";
  const QRgb dot = img.pixel(4, 4);
  EXPECT_EQ(qAlpha(dot), 255);
  EXPECT_EQ(qRed(dot), 0);
  EXPECT_EQ(qGreen(dot), 128);
  EXPECT_EQ(qBlue(dot), 255);
}

}  // namespace
}  // namespace sg
