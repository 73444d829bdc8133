// BMP files built byte by byte, decoded by TBitmap::LoadFromStream and
// checked pixel by pixel.
#include <gtest/gtest.h>

#include "codec/CodecTestUtil.h"

namespace sg::test {
namespace {

constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255),
                 kBlack = RGB(0, 0, 0);

// Stored rows of 24-bit pixels; `rows` is in storage order.
ByteVec Rows24(const std::vector<std::vector<TColor>>& rows) {
  // Each pixel is stored blue, green, red. Pad4(start) pads each row, counted from its own start,
  // to whole four-byte words as BMP requires: 3 pixels make 9 bytes, padded to 12.
  ByteWriter w;
  for (const auto& row : rows) {
    const std::size_t start = w.bytes.size();
    for (TColor c : row)
      w.U8(static_cast<unsigned>(GetBValue(c)))
          .U8(static_cast<unsigned>(GetGValue(c)))
          .U8(static_cast<unsigned>(GetRValue(c)));
    w.Pad4(start);
  }
  return w.bytes;
}

// One 16-bit value per pixel, padded like Rows24: 3 pixels take 6 bytes, then 2 bytes of padding.
ByteVec Rows16(const std::vector<std::vector<unsigned>>& rows) {
  ByteWriter w;
  for (const auto& row : rows) {
    const std::size_t start = w.bytes.size();
    for (unsigned v : row) w.U16(v);
    w.Pad4(start);
  }
  return w.bytes;
}

// One layout together with the format and pixels the decoder must produce. expected lists the top
// row first, whatever row order the file uses.
struct BmpCase {
  std::string name;
  BmpLayout layout;
  TPixelFormat format;
  int width, height;
  std::vector<TColor> expected{};  // top-down
};

std::vector<BmpCase> Cases() {
  std::vector<BmpCase> c{};
  {
    BmpLayout s{.width = 3, .height = 2, .bits = 1, .palette = {kRed, kBlue}};
    // Index 0 is red and index 1 is blue, so the bottom row decodes to blue blue red and the top
    // row to red blue red. Three pixels at 1 bit still take a four-byte row.
    s.pixels = {0xC0, 0, 0, 0, 0x40, 0, 0, 0};  // bottom row 1 1 0, top row 0 1 0
    c.push_back({"1 bit", s, TPixelFormat::pf1bit, 3, 2, {kRed, kBlue, kRed, kBlue, kBlue, kRed}});
  }
  {
    // colorsUsed stores 3 as the table size, fewer than the 16 entries a 4-bit table can hold. The
    // high nibble is the left pixel, so 0x21 holds 2 and then 1.
    BmpLayout s{.width = 3, .height = 2, .bits = 4, .palette = {kRed, kGreen, kBlue}, .colorsUsed = true};
    s.pixels = {0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0};  // bottom 2 1 0, top 0 1 2
    c.push_back(
        {"4 bits, short colour table", s, TPixelFormat::pf4bit, 3, 2, {kRed, kGreen, kBlue, kBlue, kGreen, kRed}});
  }
  {
    BmpLayout s{.width = 3, .height = 2, .bits = 8, .palette = {kWhite, kGreen, kBlue}, .colorsUsed = true};
    // Bottom row 2 2 0 (blue blue white) and top row 1 0 2 (green white blue). Each row is padded
    // by one byte to four.
    s.pixels = {2, 2, 0, 0, 1, 0, 2, 0};
    c.push_back({"8 bits", s, TPixelFormat::pf8bit, 3, 2, {kGreen, kWhite, kBlue, kBlue, kBlue, kWhite}});
  }
  {
    BmpLayout s{.width = 3, .height = 2, .bits = 16};
    // Five bits per channel, and a full 31 must scale to 255. 0x7C1F sets both red and blue, which
    // gives magenta.
    s.pixels = Rows16({{0x7C00, 0x03E0, 0x001F}, {0x7FFF, 0x0000, 0x7C1F}});
    c.push_back(
        {"16 bits 5-5-5", s, TPixelFormat::pf16bit, 3, 2, {kWhite, kBlack, RGB(255, 0, 255), kRed, kGreen, kBlue}});
  }
  {
    // compression 3 takes red, green and blue from the masks, here 5, 6 and 5 bits wide.
    BmpLayout s{.width = 2, .height = 2, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}};
    s.pixels = Rows16({{0xF800, 0x07E0}, {0x001F, 0xFFFF}});
    c.push_back({"16 bits 5-6-5 bit fields", s, TPixelFormat::pf16bit, 2, 2, {kBlue, kWhite, kRed, kGreen}});
  }
  {
    // Four-bit channels, where 15 must also scale to 255.
    BmpLayout s{.width = 2, .height = 2, .bits = 16, .compression = 3, .masks = {0x0F00, 0x00F0, 0x000F}};
    s.pixels = Rows16({{0x0F00, 0x00F0}, {0x000F, 0x0FFF}});
    c.push_back({"16 bits 4-4-4 bit fields", s, TPixelFormat::pf16bit, 2, 2, {kBlue, kWhite, kRed, kGreen}});
  }
  {
    BmpLayout s{.width = 3, .height = 2, .bits = 24};
    s.pixels = Rows24({{kRed, kGreen, kBlue}, {RGB(1, 2, 3), RGB(100, 150, 200), kWhite}});
    c.push_back({"24 bits bottom-up",
                 s,
                 TPixelFormat::pf24bit,
                 3,
                 2,
                 {RGB(1, 2, 3), RGB(100, 150, 200), kWhite, kRed, kGreen, kBlue}});
  }
  {
    // A negative height stores the top row first, so the same bytes decode in the order they were
    // written.
    BmpLayout s{.width = 3, .height = -2, .bits = 24};
    s.pixels = Rows24({{kRed, kGreen, kBlue}, {RGB(1, 2, 3), RGB(100, 150, 200), kWhite}});
    c.push_back({"24 bits top-down",
                 s,
                 TPixelFormat::pf24bit,
                 3,
                 2,
                 {kRed, kGreen, kBlue, RGB(1, 2, 3), RGB(100, 150, 200), kWhite}});
  }
  {
    // The 124-byte header still carries plain 24-bit data, with no masks.
    BmpLayout s{.header = 124, .width = 2, .height = 1, .bits = 24};
    s.pixels = Rows24({{RGB(10, 20, 30), RGB(40, 50, 60)}});
    c.push_back({"124-byte header", s, TPixelFormat::pf24bit, 2, 1, {RGB(10, 20, 30), RGB(40, 50, 60)}});
  }
  {
    BmpLayout s{.width = 2, .height = 1, .bits = 32};
    // The bytes are blue, green, red, then an unused fourth byte.
    s.pixels = {30, 20, 10, 0, 60, 50, 40, 0};
    c.push_back({"32 bits", s, TPixelFormat::pf32bit, 2, 1, {RGB(10, 20, 30), RGB(40, 50, 60)}});
  }
  {
    // Opaque red, half-covering white, fully transparent green.
    BmpLayout s{.header = 108,
                .width = 3,
                .height = 1,
                .bits = 32,
                .compression = 3,
                .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    // Bytes run blue, green, red, alpha. White at alpha 128 must decode as grey 128 and green at
    // alpha 0 as black, so colour is flattened onto black.
    s.pixels = {0, 0, 255, 255, 255, 255, 255, 128, 0, 255, 0, 0};
    c.push_back(
        {"32 bits with alpha, 108-byte header", s, TPixelFormat::pf32bit, 3, 1, {kRed, RGB(128, 128, 128), kBlack}});
  }
  {
    // The 12-byte core header uses 16-bit sizes and 3-byte table entries. The bottom row 0 1 is
    // blue red and the top row 1 1 is red red.
    BmpLayout s{.header = 12, .width = 2, .height = 2, .bits = 8, .palette = {kBlue, kRed}};
    s.pixels = {0, 1, 0, 0, 1, 1, 0, 0};
    c.push_back({"core header, 8 bits, 3-byte colour table", s, TPixelFormat::pf8bit, 2, 2, {kRed, kRed, kBlue, kRed}});
  }
  {
    BmpLayout s{.header = 12, .width = 1, .height = 2, .bits = 24};
    s.pixels = Rows24({{kGreen}, {kBlue}});
    c.push_back({"core header, 24 bits", s, TPixelFormat::pf24bit, 1, 2, {kBlue, kGreen}});
  }
  {
    // Bottom row: an absolute run of three and a run of one; top row: one
    // pixel, a delta of two, one pixel (skipped pixels keep index 0).
    BmpLayout s{.width = 4,
                .height = 2,
                .bits = 8,
                .compression = 1,
                .palette = {kBlack, kRed, kGreen, kBlue},
                .colorsUsed = true};
    // The bytes decode as follows. 0 3, then 1 2 3 and a pad byte, is the absolute run. 1 1 is one
    // red pixel. 0 0 ends the row. 1 2 is one green pixel. 0 2 2 0 moves two pixels right. 1 3 is
    // one blue pixel. Then 0 0 ends the row and 0 1 ends the picture.
    s.pixels = {0, 3, 1, 2, 3, 0, 1, 1, 0, 0, 1, 2, 0, 2, 2, 0, 1, 3, 0, 0, 0, 1};
    c.push_back({"RLE8 with absolute run and delta",
                 s,
                 TPixelFormat::pf8bit,
                 4,
                 2,
                 {kGreen, kBlack, kBlack, kBlue, kRed, kGreen, kBlue, kRed}});
  }
  {
    BmpLayout s{.width = 4,
                .height = 2,
                .bits = 4,
                .compression = 2,
                .palette = {kBlack, kRed, kGreen, kBlue},
                .colorsUsed = true};
    // 4 0x12 repeats the two nibbles to give 1 2 1 2 along the bottom row. 0 4 starts an absolute
    // run whose bytes 0x30 0x12 give 3 0 1 2 on the top row. Then come 0 0 for end of row and 0 1
    // for end of picture.
    s.pixels = {4, 0x12, 0, 0, 0, 4, 0x30, 0x12, 0, 0, 0, 1};
    c.push_back({"RLE4", s, TPixelFormat::pf4bit, 4, 2, {kBlue, kBlack, kRed, kGreen, kRed, kGreen, kRed, kGreen}});
  }
  return c;
}

TEST(BmpDecoder, DecodesEveryLayout) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    TBitmap bmp;
    DecodeThroughBridge(MakeBmp(c.layout), bmp);
    EXPECT_EQ(bmp.PixelFormat(), c.format);
    // PixelsAre compares the decoded pixels with the top-down list in expected.
    EXPECT_TRUE(PixelsAre(bmp, c.width, c.height, c.expected));
  }
}

TEST(BmpDecoder, PaletteLayoutsKeepTheFileColourTable) {
  for (const auto& c : Cases()) {
    // Keeps only the indexed cases that carry a table: 1, 4 and 8 bits, the 8-bit core header,
    // RLE8 and RLE4.
    if (c.layout.palette.empty() || c.layout.bits > 8) continue;
    SCOPED_TRACE(c.name);
    // The bridge pads the table; the toolkit's own reader keeps the file's size.
    TGdipBitmap bmp;
    DecodeThroughBridge(MakeBmp(c.layout), bmp);
    // The table is 1 << bits entries long whatever the file stored. For example, the 4-bit case
    // stores 3 colours and gets 16 entries, with entries 3 to 15 black.
    ASSERT_EQ(bmp.Palette().size(), std::size_t{1} << c.layout.bits);
    for (std::size_t i = 0; i < c.layout.palette.size(); ++i) EXPECT_EQ(ColorOf(bmp.Palette()[i]), c.layout.palette[i]);
    for (std::size_t i = c.layout.palette.size(); i < bmp.Palette().size(); ++i)
      EXPECT_EQ(ColorOf(bmp.Palette()[i]), kBlack);
  }
}

TEST(BmpDecoder, AlphaIsKeptBesideFlattenedColour) {
  const auto cases = Cases();
  // The only case with a 108-byte header is the 32-bit one with alpha.
  const auto& c = *std::find_if(cases.begin(), cases.end(), [](const BmpCase& k) { return k.layout.header == 108; });
  TBitmap bmp;
  DecodeThroughBridge(MakeBmp(c.layout), bmp);
  EXPECT_TRUE(bmp.AlphaValid());
  // The fourth byte of each 32-bit pixel holds alpha. Bytes 3, 7 and 11 keep the file's 255, 128
  // and 0 while the colour itself is flattened.
  EXPECT_EQ(bmp.ScanLine(0)[3], 255);
  EXPECT_EQ(bmp.ScanLine(0)[7], 128);
  EXPECT_EQ(bmp.ScanLine(0)[11], 0);
}

TEST(BmpDecoder, UnusedAlphaChannelMeansOpaque) {
  BmpLayout s{.header = 108,
              .width = 1,
              .height = 1,
              .bits = 32,
              .compression = 3,
              .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
  // An alpha mask is present but every alpha byte is 0. The picture is treated as having no alpha,
  // so the pixel keeps its colour instead of turning black.
  s.pixels = {10, 20, 30, 0};
  TBitmap bmp;
  DecodeThroughBridge(MakeBmp(s), bmp);
  EXPECT_FALSE(bmp.AlphaValid());
  EXPECT_EQ(bmp.GetPixel(0, 0), RGB(30, 20, 10));
}

TEST(BmpDecoder, SixteenBitAlphaMasksAreHonouredLike32Bit) {
  // Each row: opaque red, a half-covering or see-through pixel, then one with
  // no cover at all, which flattens to black.
  struct Case {
    std::string name;
    std::vector<std::uint32_t> masks;
    std::vector<unsigned> pixels;
    std::vector<TColor> expected;
  };
  // In 4-4-4-4, 0x8FFF has alpha 8 of 15, so white flattens to 255 * 8 / 15 = 136. In 1-9-2-4 the
  // channels have uneven widths and positions, and each one must still scale to full range.
  const std::vector<Case> cases = {
      {"4-4-4-4", {0x0F00, 0x00F0, 0x000F, 0xF000}, {0xFF00, 0x8FFF, 0x00F0}, {kRed, RGB(136, 136, 136), kBlack}},
      {"5-5-5-1", {0x7C00, 0x03E0, 0x001F, 0x8000}, {0xFC00, 0x801F, 0x03E0}, {kRed, kBlue, kBlack}},
      {"1-9-2-4", {0x8000, 0x7FC0, 0x0030, 0x000F}, {0x800F, 0x7FCF, 0x0030}, {kRed, kGreen, kBlack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout s{.header = 108, .width = 3, .height = 1, .bits = 16, .compression = 3, .masks = c.masks};
    s.pixels = Rows16({c.pixels});
    TBitmap bmp;
    DecodeThroughBridge(MakeBmp(s), bmp);
    // Sixteen-bit input with an alpha mask is widened to 32 bits so the alpha can be kept.
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_TRUE(bmp.AlphaValid());
    EXPECT_TRUE(PixelsAre(bmp, 3, 1, c.expected));
    EXPECT_EQ(bmp.ScanLine(0)[3], 255);
    EXPECT_EQ(bmp.ScanLine(0)[11], 0);
  }
}

TEST(BmpDecoder, RowsMissingFromTheFileAreRefusedBeforeAllocating) {
  // 65535 x 4096 pixels announced by a 54-byte file: a gigabyte for nothing.
  BmpLayout huge{.width = 65535, .height = 4096, .bits = 24};
  // The file is the 14-byte file header plus the 40-byte info header, with no pixel bytes. A
  // 24-bit row of 65535 pixels needs 196608 bytes once padded, so 4096 rows need 805306368 bytes.
  EXPECT_EQ(MakeBmp(huge).size(), 54u);
  // Run-length data of two bytes cannot describe a picture of 16384 x 16384.
  BmpLayout runs{.width = 16384, .height = 16384, .bits = 8, .compression = 1, .palette = {kRed}, .colorsUsed = true};
  // 0 1 is the end-of-bitmap marker, given straight away.
  runs.pixels = {0, 1};
  for (const BmpLayout& s : {huge, runs}) {
    TBitmap bmp;
    EXPECT_EQ(ErrorOf([&] { DecodeThroughBridge(MakeBmp(s), bmp); }), "Bitmap image is not valid");
    // A refused file leaves the bitmap empty.
    EXPECT_EQ(bmp.Width(), 0);
  }
}

TEST(BmpDecoder, RejectsMalformedFiles) {
  const auto base = [] {
    BmpLayout s{.width = 2, .height = 2, .bits = 24};
    s.pixels = Rows24({{kRed, kGreen}, {kBlue, kWhite}});
    return s;
  };
  struct Bad {
    std::string name;
    BmpLayout layout;
  };
  std::vector<Bad> bad{};
  {
    auto s = base();
    s.bits = 7;
    bad.push_back({"bit count 7", s});
  }
  {
    auto s = base();
    s.width = 0;
    bad.push_back({"width 0", s});
  }
  {
    auto s = base();
    s.height = 0;
    bad.push_back({"height 0", s});
  }
  {
    auto s = base();
    s.width = -2;
    bad.push_back({"negative width", s});
  }
  {
    auto s = base();
    s.compression = 4;
    bad.push_back({"JPEG compression", s});
  }
  {
    auto s = base();
    s.compression = 1;
    bad.push_back({"RLE8 on 24 bits", s});
  }
  {
    BmpLayout s{.width = 2, .height = 1, .bits = 8, .compression = 1, .palette = {kRed}, .colorsUsed = true};
    // 2 0 paints two pixels of index 0 and 0 0 ends the row, but 0 1 never follows.
    s.pixels = {2, 0, 0, 0};  // no end-of-bitmap marker
    bad.push_back({"RLE8 without end marker", s});
  }
  {
    // RLE data with a negative (top-down) height must be refused.
    BmpLayout s{.width = 2, .height = -2, .bits = 8, .compression = 1, .palette = {kRed}, .colorsUsed = true};
    s.pixels = {2, 0, 0, 1};
    bad.push_back({"top-down RLE", s});
  }
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    TBitmap bmp;
    EXPECT_EQ(ErrorOf([&] { DecodeThroughBridge(MakeBmp(b.layout), bmp); }), "Bitmap image is not valid");
  }
  // These are info header sizes that must be refused: below 40 (other than the 12-byte core
  // header) or above 124. Only this low byte changes; the 40-byte header after it stays as built.
  for (std::uint8_t size : {0, 20, 39, 125}) {
    ByteVec file = MakeBmp(base());
    file[14] = size;  // the info header's own size field
    TBitmap bmp;
    EXPECT_EQ(ErrorOf([&] { DecodeThroughBridge(file, bmp); }), "Bitmap image is not valid") << int{size};
  }
}

TEST(BmpDecoder, EveryTruncatedPrefixFailsCleanly) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    const ByteVec full = MakeBmp(c.layout);
    // Every length from 0 up to one byte short of the full file, so cuts inside each header, the
    // colour table and every pixel row are all covered.
    for (std::size_t n = 0; n < full.size(); ++n) {
      const ByteVec part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      TBitmap bmp;
      EXPECT_EQ(ErrorOf([&] { DecodeThroughBridge(part, bmp); }), "Bitmap image is not valid") << n << " bytes";
    }
  }
}

TEST(BmpDecoder, OversizePictureIsRefusedBeforeAllocating) {
  // One 24-bit row of 70000 pixels backed by only 4 pixel bytes. The error text must mention the
  // width.
  BmpLayout s{.width = 70000, .height = 1, .bits = 24};
  s.pixels = {0, 0, 0, 0};
  TBitmap bmp;
  const std::string error = ErrorOf([&] { DecodeThroughBridge(MakeBmp(s), bmp); });
  EXPECT_NE(error.find("70000"), std::string::npos) << error;
}

}  // namespace
}  // namespace sg::test
