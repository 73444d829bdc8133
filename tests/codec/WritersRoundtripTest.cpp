// Every output format read back through our own loaders: the registry path
// that the batch run and the preview use, and the icon loader.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codec/KvIcon.h"
#include "codec/Loaders.h"
#include "codec/Writers.h"
#include "codec/WritersSupport.h"
#include "gfx/Picture.h"

namespace sg {
namespace {

using namespace test;

// Colour difference allowed per channel: 0 for lossless formats. `margin`
// leaves out pixels that near the quadrant edges, where a JPEG decoder's
// smooth chroma upsampling mixes the neighbouring colours.
struct RoundTripCase {
  // Also the case's test-name suffix, through the instantiation's lambda, so it must be unique and
  // made only of letters and digits.
  const char* name;
  // Name of the file in the scratch folder that the writer creates and the registry load reads
  // back. For WriteByTable its extension chooses the encoder.
  const char* file;
  TPixelFormat format;
  int tolerance;
  int margin;
  void (*write)(const TBitmap&, const std::string&);
};

// Adapters that give each writer the one signature the case's function pointer takes.
void WriteBmp(const TBitmap& b, const std::string& p) { SaveBitmapAsBmp(b, p); }
void WriteJpeg(const TBitmap& b, const std::string& p) { SaveBitmapAsJpeg(b, p); }
void WriteByTable(const TBitmap& b, const std::string& p) { SaveBitmapWithGdiPlus(b, p); }

// Palette layouts get a 17 x 9 picture in which every pixel is a palette entry, so lossless
// formats must return it exactly. Since 17 is odd, 4-bit and 1-bit rows end part-way through a
// byte. All other layouts get the 32 x 16 quadrants.
TBitmap Picture(TPixelFormat pf) {
  if (pf == TPixelFormat::pf8bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf1bit) {
    TBitmap b(17, 9, pf);
    // The number of entries the format's bits can reach: 256, 16 or 2. At 1 bit, pixel (1, 0)
    // takes entry (1 * 3 + 0) % 2 = 1.
    const int n = 1 << BitsOf(pf);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 17; ++x) b.SetPixel(x, y, ColorOf(b.Palette()[static_cast<std::size_t>((x * 3 + y) % n)]));
    return b;
  }
  return Quadrants(32, 16, pf);
}

// Compares the low three bytes, which are the colour channels, and ignores the top byte. For
// example, 0x102030 against 0x0F2233 differs by 1, 2 and 3, so the result is 3.
int MaxChannelDiff(TColor a, TColor b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)));
  return d;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The picture goes through TPicture::LoadFromFile and then AssignTo, which turns whatever graphic
// the loader made into a bitmap. It is then checked for size and pixel by pixel.
TEST_P(RoundTrip, RegistryLoadGivesThePixelsBack) {
  const RoundTripCase& c = GetParam();
  const TBitmap bmp = Picture(c.format);
  ScratchDir dir;
  c.write(bmp, dir.File(c.file));
  TPicture picture;
  picture.LoadFromFile(dir.File(c.file));
  // Stops before Graphic() is used if no loader took the file.
  ASSERT_TRUE(picture.HasGraphic());
  TBitmap back;
  picture.Graphic()->AssignTo(back);
  ASSERT_EQ(back.Width(), bmp.Width());
  ASSERT_EQ(back.Height(), bmp.Height());
  // True for columns or rows within margin of the midline. With size 32 and margin 2, the first
  // test skips 15 to 17 and the second skips 14 to 16, so 14 to 17 are left out. A margin of 0
  // skips nothing, because no absolute value is below 0.
  const auto nearEdge = [&](int v, int size) {
    return std::abs(v - size / 2) < c.margin || std::abs(v + 1 - size / 2) < c.margin;
  };
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      if (nearEdge(x, bmp.Width()) || nearEdge(y, bmp.Height())) continue;
      // The first mismatch ends the test and prints its coordinates.
      ASSERT_LE(MaxChannelDiff(back.GetPixel(x, y), bmp.GetPixel(x, y)), c.tolerance) << x << "," << y;
    }
  }
}

// Each case is named by its name field, as in
// Writers/RoundTrip.RegistryLoadGivesThePixelsBack/Jpeg. Only the JPEG case has a margin; its
// quadrants change colour at column 16 and row 8.
INSTANTIATE_TEST_SUITE_P(
    Writers, RoundTrip,
    ::testing::Values(RoundTripCase{"Bmp24", "a.bmp", TPixelFormat::pf24bit, 0, 0, WriteBmp},
                      RoundTripCase{"Bmp32", "a.bmp", TPixelFormat::pf32bit, 0, 0, WriteBmp},
                      RoundTripCase{"BmpDevice", "a.bmp", TPixelFormat::pfDevice, 0, 0, WriteBmp},
                      RoundTripCase{"Bmp565", "a.bmp", TPixelFormat::pf16bit, 0, 0, WriteBmp},
                      RoundTripCase{"Bmp555", "a.bmp", TPixelFormat::pf15bit, 2, 0, WriteBmp},  // loaded as 5-6-5
                      RoundTripCase{"Bmp8", "a.bmp", TPixelFormat::pf8bit, 0, 0, WriteBmp},
                      RoundTripCase{"Bmp4", "a.bmp", TPixelFormat::pf4bit, 0, 0, WriteBmp},
                      RoundTripCase{"Bmp1", "a.bmp", TPixelFormat::pf1bit, 0, 0, WriteBmp},
                      RoundTripCase{"Jpeg", "a.jpg", TPixelFormat::pf24bit, 3, 2, WriteJpeg},
                      RoundTripCase{"Png24", "a.png", TPixelFormat::pf24bit, 0, 0, WriteByTable},
                      RoundTripCase{"Png8", "a.png", TPixelFormat::pf8bit, 0, 0, WriteByTable},
                      RoundTripCase{"Png1", "a.png", TPixelFormat::pf1bit, 0, 0, WriteByTable},
                      RoundTripCase{"Tif24", "a.tif", TPixelFormat::pf24bit, 0, 0, WriteByTable},
                      RoundTripCase{"Tif8", "a.tif", TPixelFormat::pf8bit, 0, 0, WriteByTable},
                      RoundTripCase{"Tif4", "a.tif", TPixelFormat::pf4bit, 0, 0, WriteByTable},
                      RoundTripCase{"Exif32", "a.exif", TPixelFormat::pf32bit, 0, 0, WriteByTable}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples one pixel in each quadrant of the 32 x 32 picture: (3, 3) top-left, (20, 3) top-right,
// (20, 20) bottom-right and (3, 20) bottom-left. The first three must come back exactly, and the
// bottom-left one must read back white.
TEST(RoundTrip, IconLoadsWithItsTransparentPartsWhite) {
  TBitmap bmp = Quadrants(32, 32, TPixelFormat::pf24bit);  // bottom-left quadrant blue
  ScratchDir dir;
  TkvIcon().SaveBitmapAsIcon(bmp, dir.File("a.ico"));
  TBitmap back;
  LoadIconAsBitmap(dir.File("a.ico"), back);
  ASSERT_EQ(back.Width(), 32);
  ASSERT_EQ(back.Height(), 32);
  EXPECT_EQ(back.GetPixel(3, 3), bmp.GetPixel(3, 3));
  EXPECT_EQ(back.GetPixel(20, 3), bmp.GetPixel(20, 3));
  EXPECT_EQ(back.GetPixel(20, 20), bmp.GetPixel(20, 20));
  EXPECT_EQ(back.GetPixel(3, 20), clWhite) << "the bottom-left colour is transparent";
}

// A picture smaller than one 8 x 8 block must still load, and its single colour may be off by up
// to 3 levels per channel.
TEST(RoundTrip, JpegOfOneByOneLoads) {
  TBitmap one(1, 1, TPixelFormat::pf24bit);
  one.SetPixel(0, 0, RGB(40, 160, 220));
  ScratchDir dir;
  SaveBitmapAsJpeg(one, dir.File("one.jpg"));
  TPicture picture;
  picture.LoadFromFile(dir.File("one.jpg"));
  EXPECT_EQ(picture.Width(), 1);
  TBitmap back;
  picture.Graphic()->AssignTo(back);
  EXPECT_LE(MaxChannelDiff(back.GetPixel(0, 0), RGB(40, 160, 220)), 3);
}

// Reads with TBitmap::LoadFromFile directly rather than through the registry. The 16-entry table
// must come back as written. Row 1 holds indices 12 to 15, so (3, 1) is entry 15, which is
// RGB(240, 240, 15).
TEST(RoundTrip, ToolkitBmpReaderKeepsTheFileColourTable) {
  TBitmap bmp(4, 2, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> pal;
  for (int i = 0; i < 16; ++i) pal.push_back(QuadOf(RGB(i * 16, 255 - i, i)));
  bmp.SetPalette(pal);
  for (int x = 0; x < 4; ++x) {
    bmp.ScanLine(0)[x] = static_cast<std::uint8_t>(x);
    bmp.ScanLine(1)[x] = static_cast<std::uint8_t>(x + 12);
  }
  ScratchDir dir;
  SaveBitmapAsBmp(bmp, dir.File("p.bmp"));
  TBitmap back;
  back.LoadFromFile(dir.File("p.bmp"));
  EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(back.Palette(), pal);
  EXPECT_EQ(back.GetPixel(3, 1), RGB(15 * 16, 240, 15));

  // A pixel naming an entry past the table: the table is padded to cover it.
  bmp.SetPalette(std::vector<TRGBQuad>(pal.begin(), pal.begin() + 8));
  // The pixel indices are unchanged, so row 1 still names entries 12 to 15 while the table now has
  // only 8.
  SaveBitmapAsBmp(bmp, dir.File("q.bmp"));
  back.LoadFromFile(dir.File("q.bmp"));
  EXPECT_EQ(back.Palette().size(), 256u);
}

}  // namespace
}  // namespace sg
