// The BMP writer's byte layout: headers, masks, colour table, bottom-up rows.
#include <gtest/gtest.h>

#include <sstream>

#include "codec/Writers.h"
#include "codec/WritersSupport.h"
#include "gfx/Bitmap.h"

namespace sg {
namespace {

using namespace test;

// Expected values for one saved bitmap, checked by header byte offset: `bits` is the bit count at
// 28, `compression` is at 30, `tableEntries` is the colours-used count at 46, `offset` is where
// pixel data starts (at 10), and `fileSize` is both the length of the file and the value at 2.
struct BmpLayoutCase {
  const char* name;
  TPixelFormat format;
  int width;
  int height;
  int paletteSize;  // 0: keep the layout's own palette
  std::uint32_t bits;
  std::uint32_t compression;
  std::uint32_t tableEntries;
  std::uint32_t offset;
  std::uint32_t fileSize;
};

class BmpLayout : public ::testing::TestWithParam<BmpLayoutCase> {};

TEST_P(BmpLayout, HeadersTableAndSizes) {
  const BmpLayoutCase& c = GetParam();
  TBitmap bmp(c.width, c.height, c.format);
  // Each replacement entry has its index as its first byte, so all entries are distinct.
  if (c.paletteSize > 0) {
    std::vector<TRGBQuad> pal;
    for (int i = 0; i < c.paletteSize; ++i) pal.push_back(TRGBQuad{static_cast<std::uint8_t>(i), 0, 0, 0});
    bmp.SetPalette(pal);
  }
  ScratchDir dir;
  SaveBitmapAsBmp(bmp, dir.File("a.bmp"));
  const auto b = ReadBytes(dir.File("a.bmp"));

  // ASSERT rather than EXPECT, because the reads below go up to byte 49, or byte 65 with masks,
  // and would run past the end of a short file.
  ASSERT_EQ(b.size(), c.fileSize);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), c.fileSize);
  // Bytes 6 to 9 are the two reserved fields, which must be zero.
  EXPECT_EQ(U32(b, 6), 0u);
  EXPECT_EQ(U32(b, 10), c.offset);
  // 40 is the size of the info header, so the 14 + 40 header bytes end at 54, where any masks or
  // colour table begin.
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), static_cast<std::uint32_t>(c.width));
  EXPECT_EQ(U32(b, 22), static_cast<std::uint32_t>(c.height));  // positive: bottom-up
  EXPECT_EQ(U16(b, 26), 1u);
  EXPECT_EQ(U16(b, 28), c.bits);
  EXPECT_EQ(U32(b, 30), c.compression);
  // The image-size field counts only pixel bytes, not headers or table.
  EXPECT_EQ(U32(b, 34), c.fileSize - c.offset);
  EXPECT_EQ(U32(b, 46), c.tableEntries);
  // Compression 3 means three bit masks follow the header. They take 12 bytes, so Masks565 has
  // pixel data at 66 = 54 + 12, while Plain555 writes 16 bits with no masks and starts at 54.
  if (c.compression == 3) {
    EXPECT_EQ(U32(b, 54), 0xF800u);
    EXPECT_EQ(U32(b, 58), 0x07E0u);
    EXPECT_EQ(U32(b, 62), 0x001Fu);
  }
}

// Every row is padded to a multiple of 4 bytes and each table entry takes 4 bytes. DeviceAs32: 5 ×
// 4 = 20. Palette8With16Entries: 16 × 4 = 64 table bytes, and 5 index bytes pad to 8.
// Palette8Default: 256 × 4 = 1024. Palette4: 9 × 4 bits = 36 bits = 5 bytes, padded to 8. Mono: 33
// bits = 5 bytes, padded to 8, and 2 entries give 62. Masks565: 3 × 2 = 6, padded to 8. Empty has
// headers only.
INSTANTIATE_TEST_SUITE_P(
    Writers, BmpLayout,
    ::testing::Values(
        // 24 bits: 54 bytes of headers, rows of 9 bytes padded to 12.
        BmpLayoutCase{"Rgb24", TPixelFormat::pf24bit, 3, 2, 0, 24, 0, 0, 54, 54 + 2 * 12},
        BmpLayoutCase{"Rgb32", TPixelFormat::pf32bit, 3, 2, 0, 32, 0, 0, 54, 54 + 2 * 12},
        BmpLayoutCase{"DeviceAs32", TPixelFormat::pfDevice, 5, 1, 0, 32, 0, 0, 54, 54 + 20},
        // A 16-entry table in an 8-bit layout is written as it is, not widened.
        BmpLayoutCase{"Palette8With16Entries", TPixelFormat::pf8bit, 5, 3, 16, 8, 0, 16, 54 + 64, 54 + 64 + 3 * 8},
        BmpLayoutCase{"Palette8Default", TPixelFormat::pf8bit, 4, 1, 0, 8, 0, 256, 54 + 1024, 54 + 1024 + 4},
        BmpLayoutCase{"Palette4", TPixelFormat::pf4bit, 9, 2, 0, 4, 0, 16, 54 + 64, 54 + 64 + 2 * 8},
        BmpLayoutCase{"Mono", TPixelFormat::pf1bit, 33, 2, 0, 1, 0, 2, 62, 62 + 2 * 8},
        BmpLayoutCase{"Masks565", TPixelFormat::pf16bit, 3, 1, 0, 16, 3, 0, 66, 66 + 8},
        BmpLayoutCase{"Plain555", TPixelFormat::pf15bit, 3, 1, 0, 16, 0, 0, 54, 54 + 8},
        BmpLayoutCase{"Empty", TPixelFormat::pf24bit, 0, 0, 0, 24, 0, 0, 54, 54}),
    [](const auto& info) { return std::string(info.param.name); });

// Each 2-pixel row is 6 bytes padded to 8. Row y = 1 comes first, and each pixel is stored blue,
// green, red, so RGB(7, 8, 9) appears as 9, 8, 7.
TEST(BmpWriter, Rows24AreBottomUpBlueGreenRedWithZeroPadding) {
  TBitmap bmp(2, 2, TPixelFormat::pf24bit);
  bmp.SetPixel(0, 0, RGB(1, 2, 3));
  bmp.SetPixel(1, 0, RGB(4, 5, 6));
  bmp.SetPixel(0, 1, RGB(7, 8, 9));
  bmp.SetPixel(1, 1, RGB(10, 11, 12));
  ScratchDir dir;
  SaveBitmapAsBmp(bmp, dir.File("a.bmp"));
  const auto b = ReadBytes(dir.File("a.bmp"));
  // A 24-bit file has no colour table, so pixel data starts right after the 54 header bytes.
  const std::vector<std::uint8_t> rows(b.begin() + 54, b.end());
  const std::vector<std::uint8_t> expected = {9, 8, 7, 12, 11, 10, 0, 0,  // bottom row first
                                              3, 2, 1, 6,  5,  4,  0, 0};
  EXPECT_EQ(rows, expected);
}

// A 3-entry palette is written as exactly 3 table entries (12 bytes, each blue, green, red, 0), so
// RGB(10, 20, 30) becomes 30, 20, 10, 0. The index rows of 3 bytes pad to 4, with row 1 (2, 2, 1)
// written first.
TEST(BmpWriter, PaletteEntriesInOrderThenIndicesBottomUp) {
  TBitmap bmp(3, 2, TPixelFormat::pf8bit);
  bmp.SetPalette({QuadOf(clBlack), QuadOf(RGB(10, 20, 30)), QuadOf(clWhite)});
  bmp.ScanLine(0)[0] = 1;
  bmp.ScanLine(0)[1] = 2;
  bmp.ScanLine(0)[2] = 0;
  bmp.ScanLine(1)[0] = 2;
  bmp.ScanLine(1)[1] = 2;
  bmp.ScanLine(1)[2] = 1;
  ScratchDir dir;
  SaveBitmapAsBmp(bmp, dir.File("p.bmp"));
  const auto b = ReadBytes(dir.File("p.bmp"));
  ASSERT_EQ(b.size(), 54u + 12 + 8);
  const std::vector<std::uint8_t> table(b.begin() + 54, b.begin() + 66);
  EXPECT_EQ(table, (std::vector<std::uint8_t>{0, 0, 0, 0, 30, 20, 10, 0, 255, 255, 255, 0}));
  const std::vector<std::uint8_t> rows(b.begin() + 66, b.end());
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{2, 2, 1, 0, 1, 2, 0, 0}));
}

// 1 pixel × 4 bytes needs no padding: 54 + 4 = 58. Only the first three bytes are checked.
TEST(BmpWriter, ThirtyTwoBitRowsKeepFourBytesAPixel) {
  TBitmap bmp(1, 1, TPixelFormat::pf32bit);
  bmp.SetPixel(0, 0, RGB(200, 100, 50));
  ScratchDir dir;
  SaveBitmapAsBmp(bmp, dir.File("a.bmp"));
  const auto b = ReadBytes(dir.File("a.bmp"));
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(b[54], 50);
  EXPECT_EQ(b[55], 100);
  EXPECT_EQ(b[56], 200);
}

// Compared byte for byte, so the stream path and the file path must also agree on headers and
// padding.
TEST(BmpWriter, StreamAndFileGiveTheSameBytes) {
  TBitmap bmp(7, 3, TPixelFormat::pf4bit);
  bmp.SetPixel(3, 1, clRed);
  std::ostringstream out;
  bmp.SaveToStream(out);
  ScratchDir dir;
  SaveBitmapAsBmp(bmp, dir.File("a.bmp"));
  const std::string s = out.str();
  EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.end()), ReadBytes(dir.File("a.bmp")));
}

}  // namespace
}  // namespace sg
