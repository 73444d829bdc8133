// JPEG, PNG and TIFF outputs read back with the reference libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "codec/Writers.h"
#include "codec/WritersReadback.h"
#include "codec/WritersSupport.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

using namespace test;

// Largest absolute difference over the low three bytes; the top byte is ignored. For example,
// 0x0A1432 against 0x0B1230 gives 2, 2 and 1, so the result is 2.
int MaxChannelDiff(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return d;
}

struct LayoutCase {
  const char* name;
  TPixelFormat format;
};
// Shared by the JPEG, PNG and TIFF tests; each test derives its expected pixels from the bitmap,
// so the lossy 565 and 555 layouts need no special case.
const LayoutCase kTrueColourLayouts[] = {{"Rgb24", TPixelFormat::pf24bit},
                                         {"Rgb32", TPixelFormat::pf32bit},
                                         {"Device", TPixelFormat::pfDevice},
                                         {"Rgb565", TPixelFormat::pf16bit},
                                         {"Rgb555", TPixelFormat::pf15bit}};

class JpegOutput : public ::testing::TestWithParam<LayoutCase> {};

// Besides the pixels, it requires three components, a non-progressive frame and every quantisation
// value equal to 1.
TEST_P(JpegOutput, BaselineQuality100ThreeComponentsAndPixelsBack) {
  // 565 and 555 hold these colours only approximately; compare with what the bitmap holds.
  const TBitmap bmp = Quadrants(32, 16, GetParam().format);
  ScratchDir dir;
  SaveBitmapAsJpeg(bmp, dir.File("a.jpg"));
  const JpegFacts f = ReadJpeg(dir.File("a.jpg"));
  ASSERT_TRUE(f.pixels.ok);
  EXPECT_EQ(f.pixels.width, 32);
  EXPECT_EQ(f.pixels.height, 16);
  EXPECT_EQ(f.components, 3);
  EXPECT_FALSE(f.progressive);
  EXPECT_TRUE(f.allQuantOne);
  const auto bytes = ReadBytes(dir.File("a.jpg"));
  bool sof0 = false;
  // Searches the whole file for the two-byte baseline frame marker FF C0.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sof0 |= bytes[i] == 0xFF && bytes[i + 1] == 0xC0;
  EXPECT_TRUE(sof0) << "baseline frame marker";
  // The tolerance of 3 per channel covers JPEG rounding only. Layout rounding is excluded because
  // the reference is the bitmap's own GetPixel.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_LE(MaxChannelDiff(static_cast<std::uint32_t>(bmp.GetPixel(x, y)), f.pixels.rgbAt(x, y)), 3)
          << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Writers, JpegOutput, ::testing::ValuesIn(kTrueColourLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Row 2 uses entry 1 and every other row uses entry 0 (white). Pixel (0, 7) lies far from row 2,
// so it should decode to white within 3.
TEST(JpegOutput, PaletteLayoutIsExpandedToThreeComponents) {
  TBitmap bmp(8, 8, TPixelFormat::pf8bit);
  bmp.SetPalette({QuadOf(clWhite), QuadOf(RGB(0, 0, 255))});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bmp.ScanLine(y)[x] = y == 2 ? 1 : 0;
  ScratchDir dir;
  SaveBitmapAsJpeg(bmp, dir.File("p.jpg"));
  const JpegFacts f = ReadJpeg(dir.File("p.jpg"));
  ASSERT_TRUE(f.pixels.ok);
  EXPECT_EQ(f.components, 3);
  EXPECT_LE(MaxChannelDiff(f.pixels.rgbAt(0, 7), clWhite), 3);
}

// An empty TBitmap yields an existing file of zero bytes rather than an error.
TEST(JpegOutput, OneByOneIsAValidJpegAndZeroByZeroAnEmptyFile) {
  TBitmap one(1, 1, TPixelFormat::pf24bit);
  one.SetPixel(0, 0, RGB(10, 200, 30));
  ScratchDir dir;
  SaveBitmapAsJpeg(one, dir.File("one.jpg"));
  const JpegFacts f = ReadJpeg(dir.File("one.jpg"));
  ASSERT_TRUE(f.pixels.ok);
  EXPECT_EQ(f.pixels.width, 1);
  EXPECT_TRUE(f.allQuantOne);

  SaveBitmapAsJpeg(TBitmap(), dir.File("zero.jpg"));
  ASSERT_TRUE(std::filesystem::exists(dir.File("zero.jpg")));
  EXPECT_EQ(std::filesystem::file_size(dir.File("zero.jpg")), 0u);
}

class PngOutput : public ::testing::TestWithParam<LayoutCase> {};

// Colour type 2 with 8 bits per channel, and every pixel must match exactly with no tolerance.
TEST_P(PngOutput, TrueColourLayoutsBecomeRgbWithExactPixels) {
  const TBitmap bmp = Quadrants(9, 5, GetParam().format);
  ScratchDir dir;
  WritePngFile(bmp, dir.File("a.png"));
  const PngFacts f = ReadPng(dir.File("a.png"));
  ASSERT_TRUE(f.pixels.ok);
  EXPECT_EQ(f.colorType, 2);  // RGB
  EXPECT_EQ(f.bitDepth, 8);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(f.pixels.rgbAt(x, y), static_cast<std::uint32_t>(bmp.GetPixel(x, y)));
}

INSTANTIATE_TEST_SUITE_P(Writers, PngOutput, ::testing::ValuesIn(kTrueColourLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

struct PaletteCase {
  const char* name;
  TPixelFormat format;
  int bits;
};
const PaletteCase kPaletteLayouts[] = {
    {"Mono", TPixelFormat::pf1bit, 1}, {"Bits4", TPixelFormat::pf4bit, 4}, {"Bits8", TPixelFormat::pf8bit, 8}};

// A palette picture whose pixels use the last entry too.
TBitmap PalettePicture(TPixelFormat pf, int bits) {
  TBitmap bmp(11, 3, pf);
  std::vector<TRGBQuad> pal;
  // n is 2^bits: 2, 16 or 256 entries. The first byte 255 − i differs for every i, so no two
  // entries are equal. i × 7 wraps modulo 256, so entry 40 gets 24.
  const int n = 1 << bits;
  for (int i = 0; i < n; ++i)
    pal.push_back(TRGBQuad{static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7),
                           static_cast<std::uint8_t>(i), 0});
  bmp.SetPalette(pal);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) bmp.SetPixel(x, y, ColorOf(pal[static_cast<std::size_t>((x + y * 11) % n)]));
  return bmp;
}

class PalettePages : public ::testing::TestWithParam<PaletteCase> {};

// The output must stay indexed (colour type 3), with a bit depth equal to the layout's and a PLTE
// of 2^bits entries.
TEST_P(PalettePages, PngKeepsThePalette) {
  const TBitmap bmp = PalettePicture(GetParam().format, GetParam().bits);
  ScratchDir dir;
  WritePngFile(bmp, dir.File("p.png"));
  const PngFacts f = ReadPng(dir.File("p.png"));
  ASSERT_TRUE(f.pixels.ok);
  EXPECT_EQ(f.colorType, 3);  // indexed
  EXPECT_EQ(f.bitDepth, GetParam().bits);
  EXPECT_EQ(f.paletteSize, 1 << GetParam().bits);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) ASSERT_EQ(f.pixels.rgbAt(x, y), static_cast<std::uint32_t>(bmp.GetPixel(x, y)));
}

// Photometric 3 with LZW (5). colorMapEntries is computed by ReadTiff from the bit depth once a
// colour map is present, so this check mainly proves the map exists.
TEST_P(PalettePages, TiffKeepsThePalette) {
  const TBitmap bmp = PalettePicture(GetParam().format, GetParam().bits);
  ScratchDir dir;
  WriteTiffFile(bmp, dir.File("p.tif"));
  const auto pages = ReadTiff(dir.File("p.tif"));
  ASSERT_EQ(pages.size(), 1u);
  const TiffPageRead& p = pages[0];
  ASSERT_TRUE(p.pixels.ok);
  EXPECT_EQ(p.photometric, 3);  // palette
  EXPECT_EQ(p.compression, 5);  // LZW
  EXPECT_EQ(p.bitsPerSample, GetParam().bits);
  EXPECT_EQ(p.colorMapEntries, 1 << GetParam().bits);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) ASSERT_EQ(p.pixels.rgbAt(x, y), static_cast<std::uint32_t>(bmp.GetPixel(x, y)));
}

INSTANTIATE_TEST_SUITE_P(Writers, PalettePages, ::testing::ValuesIn(kPaletteLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Loops over the layouts instead of parameterising, and SCOPED_TRACE labels any failure with the
// layout name. Each pass uses a fresh ScratchDir.
TEST(TiffOutput, TrueColourIsLzwRgbWithExactPixels) {
  for (const LayoutCase& c : kTrueColourLayouts) {
    SCOPED_TRACE(c.name);
    const TBitmap bmp = Quadrants(13, 7, c.format);
    ScratchDir dir;
    WriteTiffFile(bmp, dir.File("a.tif"));
    const auto pages = ReadTiff(dir.File("a.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].photometric, 2);
    EXPECT_EQ(pages[0].compression, 5);
    EXPECT_EQ(pages[0].samplesPerPixel, 3);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(pages[0].pixels.rgbAt(x, y), static_cast<std::uint32_t>(bmp.GetPixel(x, y)));
  }
}

TEST(TiffOutput, RealAlphaIsKeptAsAFourthSample) {
  TBitmap bmp(2, 1, TPixelFormat::pf32bit);
  // With 4 bytes a pixel, bytes 3 and 7 are the fourth bytes of the two pixels, set here to 255
  // and 0.
  bmp.ScanLine(0)[3] = 255;
  bmp.ScanLine(0)[7] = 0;
  bmp.SetAlphaValid(true);
  ScratchDir dir;
  WriteTiffFile(bmp, dir.File("a.tif"));
  const auto pages = ReadTiff(dir.File("a.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].samplesPerPixel, 4);
}

// Three pages in different layouts must come back in order, each keeping its own size and
// photometric. Page 1 is 11 wide because PalettePicture always builds 11 × 3.
TEST(TiffPageWriter, PagesInOrderEachInItsOwnLayout) {
  ScratchDir dir;
  const std::string path = dir.File("multi.tif");
  const TBitmap a = Quadrants(10, 6, TPixelFormat::pf24bit);
  const TBitmap b = PalettePicture(TPixelFormat::pf8bit, 8);
  const TBitmap c = Quadrants(3, 4, TPixelFormat::pf32bit);
  {
    TiffPageWriter w(path);
    w.AddPage(a);
    w.AddPage(b);
    w.AddPage(c);
    EXPECT_EQ(w.PageCount(), 3);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file appears only when complete";
    w.Close();
  }
  const auto pages = ReadTiff(path);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].pixels.width, 10);
  EXPECT_EQ(pages[0].photometric, 2);
  EXPECT_EQ(pages[1].pixels.width, 11);
  EXPECT_EQ(pages[1].photometric, 3);
  EXPECT_EQ(pages[2].pixels.width, 3);
  EXPECT_EQ(pages[2].pixels.height, 4);
  EXPECT_EQ(pages[2].pixels.rgbAt(2, 3), static_cast<std::uint32_t>(c.GetPixel(2, 3)));
  // A single entry means no temporary file is left beside the output.
  EXPECT_EQ(dir.Entries().size(), 1u);
}

// Destroying the writer without Close must leave the folder empty.
TEST(TiffPageWriter, WithoutCloseNothingIsLeftBehind) {
  ScratchDir dir;
  {
    TiffPageWriter w(dir.File("x.tif"));
    w.AddPage(Quadrants(4, 4, TPixelFormat::pf24bit));
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// Close with zero pages added must throw EFileError.
TEST(TiffPageWriter, ClosingWithNoPageIsAnError) {
  ScratchDir dir;
  TiffPageWriter w(dir.File("x.tif"));
  EXPECT_THROW(w.Close(), EFileError);
}

}  // namespace
}  // namespace sg
