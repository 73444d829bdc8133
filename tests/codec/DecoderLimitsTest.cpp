// Files that claim far more picture than their bytes can hold are refused
// before the pixels are allocated; honest files next to each limit still
// decode; GIF frames are clipped to the logical screen.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <functional>

#include "codec/CodecTestUtil.h"
#include "codec/Decoders.h"
#include "codec/Loaders.h"
#include "support/BombFiles.h"

namespace sg::test {
namespace {

using namespace sg::test::bombs;

// Builds the codec's byte view from the string's data pointer and size, read as unsigned bytes;
// the string must stay alive while the view is used.
codec::Bytes View(const ByteString& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Decodes only page 0 into a bitmap that is thrown away; a refusal reaches the test as an
// exception from the constructor or from DecodePage.
void DecodeTiffPage(const ByteString& bytes) {
  codec::TiffDocument doc(View(bytes));
  TBitmap bmp;
  doc.DecodePage(0, bmp);
}
// This adapter and the ones around it give each decoder the one signature that Refused::decode
// needs.
void DecodePngBytes(const ByteString& bytes) {
  TBitmap bmp;
  codec::DecodePng(View(bytes), bmp);
}
void DecodeIconBytes(const ByteString& bytes) {
  codec::IconImage image;
  codec::DecodeIcon(View(bytes), image);
}

// One table row: a label for the test name, a maker for the file bytes, the decoder to run, and a
// substring the error message must contain.
struct Refused {
  const char* name;
  std::function<ByteString()> make;
  std::function<void(const ByteString&)> decode;
  const char* error;  // part of the message
};
// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class RefusedBeforeAllocating : public ::testing::TestWithParam<Refused> {};

// The bytes are made outside ErrorOf, so only decoding runs inside its try; if decoding returns
// normally the message is "(no exception)", which lacks row.error, and the check fails.
TEST_P(RefusedBeforeAllocating, WithAMessageSayingWhy) {
  const Refused& row = GetParam();
  const ByteString bytes = row.make();
  const std::string error = ErrorOf([&] { row.decode(bytes); });
  EXPECT_NE(error.find(row.error), std::string::npos) << error;
}

// The name generator uses each row's name, so every name must be unique and a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Bombs, RefusedBeforeAllocating,
    ::testing::Values(
        Refused{"PngOf16384SquareWithTinyIdat",
                [] { return Png(16384, 16384, 8, 2, Deflated(ByteString(1000, '\0'))); }, DecodePngBytes,
                "Not enough image data"},
        Refused{"InterlacedPngOf16384SquareWithTinyIdat",
                [] { return Png(16384, 16384, 8, 6, Deflated(ByteString(1000, '\0')), true); }, DecodePngBytes,
                "Not enough image data"},
        Refused{"PngOfOneRowTooLongForItsIdat", [] { return Png(65535, 1, 16, 6, Deflated(ByteString(10, '\0'))); },
                DecodePngBytes, "Not enough image data"},
        Refused{"TiffWithTinyDeflateStrip",
                [] { return TiffWithStrip(16384, 16384, COMPRESSION_ADOBE_DEFLATE, Deflated(ByteString(4096, '\0'))); },
                DecodeTiffPage, "Not enough image data for 16384 x 16384 pixels"},
        Refused{"TiffWithTinyUncompressedStrip",
                [] { return TiffWithStrip(16384, 16384, COMPRESSION_NONE, ByteString(186, '\0')); }, DecodeTiffPage,
                "Not enough image data"},
        Refused{"TiffWithTinyLzwStrip",
                [] { return TiffWithStrip(8192, 8192, COMPRESSION_LZW, ByteString(186, '\x80')); }, DecodeTiffPage,
                "Not enough image data"},
        Refused{"TiffWhoseStripCountRunsPastTheFile",
                [] {
                  // The byte count says 200 MB; the file holds the 186 bytes.
                  ByteString t = TiffWithStrip(8192, 8192, COMPRESSION_NONE, ByteString(186, '\0'));
                  // Finds the twelve-byte entry and overwrites the four bytes starting 8 past it,
                  // its value field; if the pattern is not found the file comes back unchanged and
                  // the case only tests the plain tiny strip.
                  const std::size_t at = t.find(ByteString("\x17\x01\x04\x00\x01\x00\x00\x00\xba\x00\x00\x00", 12));
                  if (at != ByteString::npos) t.replace(at + 8, 4, ByteString("\x00\x00\x00\x0c", 4));
                  return t;
                },
                DecodeTiffPage, "Not enough image data"},
        Refused{"IconEntryOf32HoldingPngOf16384",
                [] { return IconOf(Png(16384, 16384, 1, 0, ZeroRowsDeflated(16384, 16384 / 8))); }, DecodeIconBytes,
                "Icon image of 16384 x 16384 pixels does not match its directory entry of 32 x 32"},
        Refused{"IconEntryOf32HoldingDibOf300", [] { return IconOf(IconDib(300, 300, 300 * 300 * 4)); },
                DecodeIconBytes, "does not match its directory entry of 32 x 32"},
        Refused{"IconEntryOf256HoldingPngOf2048",
                [] { return IconOf(Png(2048, 2048, 1, 0, ZeroRowsDeflated(2048, 2048 / 8)), 0, 0); }, DecodeIconBytes,
                "does not match its directory entry of 256 x 256"}),
    [](const auto& info) { return std::string(info.param.name); });

// Honest files at the edge of each limit: the best compression the formats
// allow still decodes.
TEST(DecoderLimits, PngOfZerosAtDeflatesBestRatioDecodes) {
  // The same 2048 square is decoded plain and interlaced; all-zero rows let deflate reach close to
  // its best ratio.
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    PngLayout layout{.width = 2048, .height = 2048, .colourType = PNG_COLOR_TYPE_RGB, .interlaced = interlaced};
    // 2048 rows of 2048 * 3 = 6144 zero bytes, one per RGB sample at depth 8.
    layout.rows.assign(2048, ByteVec(2048 * 3, 0));
    TBitmap bmp;
    const ByteVec png = MakePng(layout);
    // The ByteVec from MakePng goes to the decoder directly, unlike the ByteString files, which go
    // through View.
    codec::DecodePng(png, bmp);
    EXPECT_EQ(bmp.Width(), 2048);
    // Checks the last pixel, at (2047, 2047), as well as the width.
    EXPECT_EQ(bmp.GetPixel(2047, 2047), RGB(0, 0, 0));
  }
  // Straight from zlib at level 9, a hair under its 1032:1 ceiling.
  const ByteString png = Png(8192, 8192, 8, 0, ZeroRowsDeflated(8192, 8192));
  TBitmap bmp;
  codec::DecodePng(View(png), bmp);
  EXPECT_EQ(bmp.Width(), 8192);
}

// Four strip compressions and one tiled case, each a 1024 x 1024 page of zeros: 3,145,728 bytes of
// pixels from a much smaller file.
TEST(DecoderLimits, TiffPagesOfZerosDecodeUnderEveryCompression) {
  struct Case {
    const char* name;
    int compression;
    bool tiled;
  };
  for (const Case& c : {Case{"deflate", COMPRESSION_ADOBE_DEFLATE, false}, Case{"lzw", COMPRESSION_LZW, false},
                        Case{"packbits", COMPRESSION_PACKBITS, false}, Case{"none", COMPRESSION_NONE, false},
                        Case{"deflate tiles", COMPRESSION_ADOBE_DEFLATE, true}}) {
    SCOPED_TRACE(c.name);
    // The fields left out keep their defaults: 8 bits a sample, 3 samples, RGB photometric.
    TiffPage page{.width = 1024, .height = 1024, .tiled = c.tiled, .compression = c.compression};
    page.rows.assign(1024, ByteVec(1024 * 3, 0));
    const ByteVec tiff = MakeTiff({page});
    codec::TiffDocument doc(tiff);
    TBitmap bmp;
    doc.DecodePage(0, bmp);
    EXPECT_EQ(bmp.Width(), 1024);
  }
}

// libtiff's own tools read these (tiffcp -c none -t -w 16 -l 16 makes them).
TEST(DecoderLimits, UncompressedSixteenPixelTilesDecode) {
  // Tiled pages, uncompressed and LZW; 40 and 24 are not multiples of 16, so tiles at the right
  // and bottom edges are only partly covered by the picture.
  for (const int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
    SCOPED_TRACE(compression);
    TiffPage page{.width = 40, .height = 24, .tiled = true, .compression = compression};
    std::vector<TColor> want;
    for (int y = 0; y < 24; ++y) {
      ByteVec row;
      for (int x = 0; x < 40; ++x) {
        // r = 6x stays at or under 234 for x < 40 and g = 10y at or under 230 for y < 24; at (5,
        // 3), r = 30, g = 30, b = 5 ^ 3 = 6.
        const auto r = static_cast<std::uint8_t>(x * 6), g = static_cast<std::uint8_t>(y * 10),
                   b = static_cast<std::uint8_t>(x ^ y);
        row.insert(row.end(), {r, g, b});
        want.push_back(RGB(r, g, b));
      }
      page.rows.push_back(row);
    }
    const ByteVec tiff = MakeTiff({page});
    codec::TiffDocument doc(tiff);
    TBitmap bmp;
    doc.DecodePage(0, bmp);
    EXPECT_TRUE(PixelsAre(bmp, 40, 24, want));
  }
}

// A 0 in the entry stands for 256; a 512 picture is kept under it, while the 2048 row in the
// refused table fails against the same entry.
TEST(DecoderLimits, IconImageSomewhatLargerThanItsEntryIsKept) {
  // Entries stop at 256; a 512 picture under a 256 (0) entry is common.
  const ByteString ico = IconOf(Png(512, 512, 1, 0, ZeroRowsDeflated(512, 512 / 8)), 0, 0);
  codec::IconImage image;
  // DecodeIcon's result converts to true on success.
  EXPECT_TRUE(codec::DecodeIcon(View(ico), image));
  EXPECT_EQ(image.Width(), 512);
}

// ------------------------------------------------------------ GIF frames on the screen

const Rgba kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255};

// A 6 x 5 frame whose pixel (x, y) has index (x + 2y) % 4.
GifFrameLayout PatternFrame(int left, int top, bool interlaced) {
  // Row y starts at index 2y % 4, so row 0 is 0,1,2,3,0,1 and row 1 is 2,3,0,1,2,3.
  GifFrameLayout f{.left = left, .top = top, .width = 6, .height = 5, .interlaced = interlaced};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) f.indices.push_back(static_cast<std::uint8_t>((x + 2 * y) % 4));
  return f;
}
// Follows the order of the table the GIF tests pass, {red, blue, green, white}; it only matches
// when MakeGif gets that table.
TColor PatternColour(int x, int y) {
  static const TColor colours[4] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 255, 255)};
  return colours[(x + 2 * y) % 4];
}

// A 6 x 5 frame at the origin of a 4 x 3 screen: only its top-left 4 x 3 is expected.
TEST(GifClipping, FirstFrameLoadsAsFarAsItLiesOnTheScreen) {
  TempDir dir;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    // Both iterations write the same path, so the second file replaces the first.
    const std::string path = dir.File("clip.gif");
    WriteBytes(path, MakeGif(4, 3, {kRed, kBlue, kGreen, kWhite}, {PatternFrame(0, 0, interlaced)}));
    TBitmap bmp;
    LoadGifAsBitmap(path, bmp);
    std::vector<TColor> want;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) want.push_back(PatternColour(x, y));
    EXPECT_TRUE(PixelsAre(bmp, 4, 3, want));
  }
}

// A frame at (2, 1) on a 5 x 4 screen shows 5 - 2 = 3 columns and 4 - 1 = 3 rows.
TEST(GifClipping, OffsetFrameComposesItsVisiblePart) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    const ByteVec gif = MakeGif(5, 4, {kRed, kBlue, kGreen, kWhite}, {PatternFrame(2, 1, interlaced)});
    codec::GifDocument doc(gif);
    const codec::GifDocument::Rect vis = doc.Visible(0);
    EXPECT_EQ(vis.width, 3);
    EXPECT_EQ(vis.height, 3);
    codec::GifComposer composer(doc);
    TBitmap bmp;
    composer.Compose(0, bmp);
    std::vector<TColor> want;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) want.push_back(x < 2 || y < 1 ? RGB(0, 0, 0) : PatternColour(x - 2, y - 1));
    EXPECT_TRUE(PixelsAre(bmp, 5, 4, want));
  }
}

// On a 1 x 1 screen only one index of the huge frame is decoded, and the loaded bitmap is a single
// red pixel.
TEST(GifClipping, HugeFrameOnOnePixelScreenGivesOnePixel) {
  for (const bool interlaced : {false, true}) {
    const ByteString gif = GifWithHugeFrame(1, 1, interlaced);
    codec::GifDocument doc(View(gif));
    EXPECT_TRUE(doc.DecodeIndices(0).size() == 1);
    TempDir dir;
    WriteBytes(dir.File("h.gif"), ByteVec(gif.begin(), gif.end()));
    TBitmap bmp;
    LoadGifAsBitmap(dir.File("h.gif"), bmp);
    EXPECT_TRUE(PixelsAre(bmp, 1, 1, {RGB(255, 0, 0)}));
  }
}

// The frame starts at x = 10 on a screen 4 wide, so none of it is visible and no indices are
// decoded.
TEST(GifClipping, FrameBesideTheScreenShowsNothing) {
  const ByteVec gif = MakeGif(4, 3, {kRed, kBlue}, {PatternFrame(10, 0, false)});
  codec::GifDocument doc(gif);
  EXPECT_TRUE(doc.DecodeIndices(0).empty());
}

}  // namespace
}  // namespace sg::test
