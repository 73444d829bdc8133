// Building GIF documents from bitmaps: frames, tables, transparency, delays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gfx/Exception.h"
#include "gif/GIFImage.h"
#include "gif/GifTestUtil.h"
#include "gif/GifWriter.h"

namespace sg {
namespace {

using test::DecodeWithGiflib;
using test::Indexed8;
using test::Rgb24;
using Bytes = std::vector<std::uint8_t>;

// GifOf uses a reference dynamic_cast, so a graphic of another type throws std::bad_cast instead
// of yielding a null pointer. BytesOf serialises the whole document, and the tests compare those
// bytes with what giflib decodes or with a file written to disk.
const TGIFImage& GifOf(const TPicture& p) { return dynamic_cast<const TGIFImage&>(*p.Graphic()); }
Bytes BytesOf(const TPicture& p) { return GifOf(p).SaveToBytes(); }

// Returns the first graphic control extension among the frame's extensions, or nullptr when it has
// none. Callers dereference the result directly, so they only use it on frames added with
// AddGifFrame, which carry a control block.
const TGIFGraphicControlExtension* ControlOf(const TGIFSubImage& frame) {
  for (const auto& ext : frame.Extensions())
    if (auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(ext.get())) return gce;
  return nullptr;
}

// Each decoded pixel is looked up through the decoded table and packed back into 0xRRGGBB, then
// compared with the source value. A lossless result for these six colours shows the conversion
// neither crops nor shifts the picture.
TEST(GifPicture, KeepsTheWholePictureFromItsFirstPixel) {
  const std::vector<std::vector<std::uint32_t>> rows = {{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0x654321, 0xABCDEF}};
  const auto picture = BitmapToGifPicture(Rgb24(rows), true, clWhite);
  EXPECT_EQ(picture->Width(), 3);
  EXPECT_EQ(picture->Height(), 2);
  const auto decoded = DecodeWithGiflib(BytesOf(*picture));
  ASSERT_EQ(decoded.frames.size(), 1u);
  const auto& f = decoded.frames[0];
  ASSERT_EQ(f.width, 3);
  ASSERT_EQ(f.height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const auto& c = f.table[f.pixels[static_cast<std::size_t>(y * 3 + x)]];
      EXPECT_EQ((c.r << 16) | (c.g << 8) | c.b,
                static_cast<int>(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]))
          << x << "," << y;
    }
  // A single converted picture still carries the looping block. The flag is set by
  // DecodeWithGiflib when it sees a NETSCAPE2.0 application extension.
  EXPECT_TRUE(f.hasLoop);
  EXPECT_EQ(f.delay, 0);
}

// A one-column source must survive as a 1 x 4 frame, not be padded or transposed.
TEST(GifPicture, OnePixelWideSourceGivesOnePixelWideGif) {
  const auto picture = BitmapToGifPicture(Rgb24({{0x102030}, {0x405060}, {0x708090}, {0xA0B0C0}}), true, clWhite);
  const auto decoded = DecodeWithGiflib(BytesOf(*picture));
  ASSERT_EQ(decoded.frames.size(), 1u);
  EXPECT_EQ(decoded.frames[0].width, 1);
  EXPECT_EQ(decoded.frames[0].height, 4);
}

TEST(GifPicture, WhiteBecomesTransparentOnlyWhereAPixelIsWhite) {
  // The table always holds white (entry 255), but no pixel here comes out white.
  const auto none = BitmapToGifPicture(Rgb24({{0x000000, 0x808080}, {0x202020, 0xFEFEFE}}), true, clWhite);
  // The key colour sits in the table at entry 255, but the near-white 0xFEFEFE quantizes
  // elsewhere, so no pixel uses it. giflib then reports -1, meaning no transparent index.
  EXPECT_EQ(GifOf(*none).Images()[0]->ColorMap().Colors(255), clWhite);
  EXPECT_EQ(DecodeWithGiflib(BytesOf(*none)).frames[0].transparentIndex, -1);
  EXPECT_FALSE(GifOf(*none).Images()[0]->Transparent());

  // Black and white quantize to entries 10 and 11; black pixels take the
  // system black at 0, white ones entry 11, the lowest white a pixel uses.
  const auto some = BitmapToGifPicture(Rgb24({{0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000}}), true, clWhite);
  const TGIFSubImage& frame = *GifOf(*some).Images()[0];
  EXPECT_EQ(frame.Data(), (Bytes{0, 11, 11, 0}));
  EXPECT_EQ(DecodeWithGiflib(BytesOf(*some)).frames[0].transparentIndex, 11);
  EXPECT_TRUE(frame.Transparent());
  // FindUsedColorIndex searches only entries some pixel uses. Black gets 0, the lowest used entry
  // equal to black.
  EXPECT_EQ(FindUsedColorIndex(frame, clBlack), 0);

  // With transparency off, white pixels do not make the frame transparent.
  const auto off = BitmapToGifPicture(Rgb24({{0x000000, 0xFFFFFF}}), false, clWhite);
  EXPECT_EQ(DecodeWithGiflib(BytesOf(*off)).frames[0].transparentIndex, -1);
}

// An 8-bit source passed to BitmapToGifPicture still gets the full 256-entry reduced table. By
// contrast, AppendFrame keeps a palette bitmap's own table.
TEST(GifPicture, PaletteSourcesAreColourReducedToo) {
  const TBitmap eight = Indexed8({{1, 2, 3}, {4, 5, 6}}, {{0, 1}, {1, 0}});
  const auto picture = BitmapToGifPicture(eight, false, clWhite);
  EXPECT_EQ(GifOf(*picture).Images()[0]->ColorMap().Count(), 256);
}

// An empty source still yields exactly one frame, which is empty and has neither a looping block
// nor a control block.
TEST(GifPicture, EmptySourceGivesAnEmptyFrameWithoutExtensions) {
  const auto picture = BitmapToGifPicture(TBitmap(), true, clWhite);
  ASSERT_EQ(GifOf(*picture).Images().size(), 1u);
  EXPECT_TRUE(GifOf(*picture).Images()[0]->Empty());
  EXPECT_TRUE(GifOf(*picture).Images()[0]->Extensions().empty());
}

// Four threads convert the same photo at once, and each result must equal the single-threaded one.
// So whatever per-thread state the reduction keeps, it must not change the output.
TEST(GifPicture, SameBytesOnEveryRunAndThread) {
  const TBitmap photo = test::PhotoLike(203, 151);
  const Bytes first = BytesOf(*BitmapToGifPicture(photo, true, clWhite));
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back([&photo, &r] { r = BytesOf(*BitmapToGifPicture(photo, true, clWhite)); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, first);
  // A fixed fingerprint: any change to reduction, dithering or coding shows here.
  std::uint64_t h = 1469598103934665603ull;
  // An order-sensitive 64-bit xor-multiply hash over every byte of the file. Together with the
  // size, it pins the exact output.
  for (std::uint8_t b : first) h = (h ^ b) * 1099511628211ull;
  EXPECT_EQ(first.size(), 19119u);
  EXPECT_EQ(h, 0x648f4c696f359116ull);
}

// Fixed fingerprints of photographs' files: any change to the octree, the
// nearest-colour search, the dithering or the coding shows here. The pictures
// are large enough for deep octree folds and many dictionary clears.
struct PhotoBytesCase {
  // Used as the test-name suffix by the generator at the instantiation, so names must be unique
  // and made of letters, digits and underscores.
  const char* name;
  int width, height;
  std::uint32_t seed;
  TPixelFormat format;
  // Expected file length in bytes and expected hash, both checked against the file written with
  // transparency on and white as key.
  std::size_t size;
  std::uint64_t digest;
};

class GifPhotoBytes : public ::testing::TestWithParam<PhotoBytesCase> {};

TEST_P(GifPhotoBytes, KeepTheirFingerprint) {
  const PhotoBytesCase& c = GetParam();
  // The landscape's seed and pixel format come from the case, so each case reaches the encoder
  // with a different input layout.
  const Bytes bytes = BytesOf(*BitmapToGifPicture(test::Landscape(c.width, c.height, c.seed, c.format), true, clWhite));
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  EXPECT_EQ(bytes.size(), c.size);
  EXPECT_EQ(h, c.digest) << std::hex << h;
}

// Adding a case means recording its size and digest from a run. The lambda names each
// instantiation after its name field.
INSTANTIATE_TEST_SUITE_P(
    Photos, GifPhotoBytes,
    ::testing::Values(
        PhotoBytesCase{"Landscape640x400", 640, 400, 7, TPixelFormat::pf24bit, 153448u, 0xfb64b93576c9871full},
        PhotoBytesCase{"Landscape32Bit", 333, 201, 11, TPixelFormat::pf32bit, 44388u, 0xc4fc751d71146daaull},
        PhotoBytesCase{"TallStrip", 3, 1500, 5, TPixelFormat::pf24bit, 5479u, 0x34beeb05ff3950d7ull},
        PhotoBytesCase{"WideStrip", 4000, 2, 9, TPixelFormat::pf24bit, 5651u, 0xc7ec510431dbc9eeull}),
    [](const auto& info) { return std::string(info.param.name); });

// More fixed fingerprints, on pictures that take the paths photographs
// seldom do: few colours kept exactly (white among them, so the key colour
// turns transparent), channels clipped at 0 and 255, noise that fills the
// dictionary with short strings, and long runs of one colour.
TBitmap Posterized() {
  // Each byte becomes one of 0, 85, 170 or 255. For example, 23 gives (63/64)*85 = 0, 24 gives 85,
  // and 255 gives 4*85 = 340, capped at 255. So each channel has at most four levels and the
  // picture at most 64 colours.
  TBitmap bmp = test::Landscape(517, 301, 3);
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    // Writes 3 * Width bytes per row, so this treats the rows as 3-byte pixels.
    for (int i = 0; i < 3 * bmp.Width(); ++i) p[i] = static_cast<std::uint8_t>(std::min(255, (p[i] + 40) / 64 * 85));
  }
  return bmp;
}

TBitmap Clipped() {
  TBitmap bmp = test::Landscape(641, 257, 13);
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    // 3p - 300 clamps every byte at or below 100 to 0 and every byte at or above 185 to 255. For
    // example, 150 stays 150. Large areas therefore sit exactly on the channel limits.
    for (int i = 0; i < 3 * bmp.Width(); ++i) p[i] = static_cast<std::uint8_t>(std::clamp(3 * p[i] - 300, 0, 255));
  }
  // Converted to 32-bit after editing, so this case also exercises the 32-bit input path.
  bmp.SetPixelFormat(TPixelFormat::pf32bit);
  return bmp;
}

TBitmap Noise() {
  TBitmap bmp(257, 129, TPixelFormat::pf24bit);
  std::uint32_t seed = 77;
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (int i = 0; i < 3 * bmp.Width(); ++i) {
      // A linear congruential step with a fixed seed. Each byte takes the top 8 bits, so the noise
      // is the same on every run.
      seed = seed * 1664525u + 1013904223u;
      p[i] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  return bmp;
}

TBitmap WhiteWithALine() {
  TBitmap bmp(701, 499, TPixelFormat::pf24bit);
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    std::fill_n(p, 3 * bmp.Width(), std::uint8_t{255});
    // One black pixel per row at x = y * W / H draws a diagonal. The last row, y = 498, gives 498
    // * 701 / 499 = 699, still inside the 701-pixel row. Everything else is long runs of white.
    std::fill_n(p + 3 * (y * bmp.Width() / bmp.Height()), 3, std::uint8_t{0});
  }
  return bmp;
}

struct MadeBytesCase {
  const char* name;
  // A function pointer rather than a bitmap, so each picture is built only when its case runs.
  TBitmap (*make)();
  // Expected transparency: every listed case contains pure white, so the key colour is used and
  // the frame becomes transparent.
  bool transparent;
  std::size_t size;
  std::uint64_t digest;
};

class GifMadeBytes : public ::testing::TestWithParam<MadeBytesCase> {};

TEST_P(GifMadeBytes, KeepTheirFingerprint) {
  const MadeBytesCase& c = GetParam();
  const auto picture = BitmapToGifPicture(c.make(), true, clWhite);
  // Checked before serialising: the transparency flag must match the case, independently of the
  // bytes.
  EXPECT_EQ(GifOf(*picture).Images()[0]->Transparent(), c.transparent);
  const Bytes bytes = BytesOf(*picture);
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  EXPECT_EQ(bytes.size(), c.size);
  EXPECT_EQ(h, c.digest) << std::hex << h;
}

INSTANTIATE_TEST_SUITE_P(Pictures, GifMadeBytes,
                         ::testing::Values(MadeBytesCase{"Posterized", Posterized, true, 15947u, 0x9ff4ceeadd954678ull},
                                           MadeBytesCase{"Clipped32Bit", Clipped, true, 76666u, 0x7994278b4359c816ull},
                                           MadeBytesCase{"Noise", Noise, true, 44843u, 0xee525436ae405e6cull},
                                           MadeBytesCase{"WhiteWithALine", WhiteWithALine, true, 2666u,
                                                         0x68035a26da7556d0ull}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reduction codes the image data while it dithers; what it keeps is what
// coding the frame's indices afterwards gives, and a copy keeps it too.
TEST(GifPicture, ImageDataCodedAlongsideEqualsCodingTheIndices) {
  // Covers a 32-bit photo, a thin strip, a single pixel and noise. Each should stress a different
  // way of coding the image data.
  for (const TBitmap& bmp : {test::Landscape(333, 201, 11, TPixelFormat::pf32bit), test::Landscape(3, 700, 5),
                             test::PhotoLike(1, 1), Noise()}) {
    const auto picture = BitmapToGifPicture(bmp, true, clWhite);
    const TGIFSubImage& frame = *GifOf(*picture).Images()[0];
    ASSERT_NE(frame.CodedData(), nullptr);
    Bytes coded;
    // Re-encodes the frame's indices, using its table's entry count, to compare with the data
    // stored during reduction.
    EncodeImageData(frame.Data().data(), frame.Data().size(), frame.ColorMap().Count(), coded);
    EXPECT_EQ(*frame.CodedData(), coded);
    // The copy must carry the stored coded data too, and write byte-identical output.
    TGIFImage copy(GifOf(*picture));
    ASSERT_NE(copy.Images()[0]->CodedData(), nullptr);
    EXPECT_EQ(*copy.Images()[0]->CodedData(), coded);
    EXPECT_EQ(copy.SaveToBytes(), BytesOf(*picture));
  }
}

// The large tables of one reduction are handed to the next in the same
// thread; what the first left behind must not show in the second.
TEST(GifPicture, AReductionAfterAnotherGivesTheBytesOfAFreshThread) {
  const TBitmap second = test::Landscape(301, 187, 21);
  Bytes fresh;
  // Reference bytes come from a thread that has run no other reduction.
  std::thread([&] { fresh = BytesOf(*BitmapToGifPicture(second, true, clWhite)); }).join();
  for (const TBitmap& first : {Noise(), test::Landscape(640, 400, 7), Posterized()}) {
    // The result is discarded; this runs only so its tables are left behind in this thread for the
    // next reduction.
    BytesOf(*BitmapToGifPicture(first, true, clWhite));
    EXPECT_EQ(BytesOf(*BitmapToGifPicture(second, true, clWhite)), fresh);
  }
}

// Round trip: giflib must recover exactly the frame's indices and all 256 table entries.
TEST(GifPicture, DecodesBackToTheFrameIndicesAndTable) {
  const auto picture = BitmapToGifPicture(test::PhotoLike(120, 90, TPixelFormat::pf32bit), true, clWhite);
  const TGIFSubImage& frame = *GifOf(*picture).Images()[0];
  const auto decoded = DecodeWithGiflib(BytesOf(*picture));
  ASSERT_EQ(decoded.frames.size(), 1u);
  EXPECT_EQ(decoded.frames[0].pixels, frame.Data());
  ASSERT_EQ(decoded.frames[0].table.size(), 256u);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(decoded.frames[0].table[static_cast<std::size_t>(i)], frame.ColorMap().Entry(i));
}

// ------------------------------------------------------------ operations

TEST(GifAssembly, FrameZeroListsTheLoopingBlockBeforeItsControlBlock) {
  // NewGif starts the working document that AddGifFrame appends to and FinishGif hands over.
  // AddGifFrame returns the new frame's position.
  NewGif();
  const TBitmap bmp = Indexed8({{0, 0, 0}, {9, 9, 9}}, {{0, 1}});
  EXPECT_EQ(AddGifFrame(bmp, false, 0), 0);
  EXPECT_EQ(AddGifFrame(bmp, false, 0), 1);
  const auto picture = FinishGif();
  const auto& frames = GifOf(*picture).Images();
  ASSERT_EQ(frames[0]->Extensions().size(), 2u);
  // Only frame 0 gets the looping block, placed before its control block, with loop count 0 and
  // buffer size 0. Later frames get only a control block.
  const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(frames[0]->Extensions()[0].get());
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Loops, 0);
  EXPECT_EQ(loop->BufferSize, 0u);
  EXPECT_NE(dynamic_cast<const TGIFGraphicControlExtension*>(frames[0]->Extensions()[1].get()), nullptr);
  ASSERT_EQ(frames[1]->Extensions().size(), 1u);
  EXPECT_NE(dynamic_cast<const TGIFGraphicControlExtension*>(frames[1]->Extensions()[0].get()), nullptr);
}

struct DelayCase {
  const char* name;
  // Input delay in milliseconds and expected delay in hundredths of a second.
  int ms;
  int hundredths;
};

class GifDelay : public ::testing::TestWithParam<DelayCase> {};

// Hundredths are ms / 10 rounded down: 9 gives 0, 10 gives 1, 100000 gives 10000. The value is
// checked both in the control block and after giflib decoding.
TEST_P(GifDelay, MillisecondsBecomeHundredthsRoundedDown) {
  NewGif();
  AddGifFrame(Indexed8({{0, 0, 0}}, {{0}}), false, GetParam().ms);
  const auto picture = FinishGif();
  EXPECT_EQ(ControlOf(*GifOf(*picture).Images()[0])->Delay(), GetParam().hundredths);
  EXPECT_EQ(DecodeWithGiflib(BytesOf(*picture)).frames[0].delay, GetParam().hundredths);
}

INSTANTIATE_TEST_SUITE_P(Delays, GifDelay,
                         ::testing::Values(DelayCase{"Zero", 0, 0}, DelayCase{"One", 1, 0}, DelayCase{"Nine", 9, 0},
                                           DelayCase{"Ten", 10, 1}, DelayCase{"HalfSecond", 500, 50},
                                           DelayCase{"Longest", 100000, 10000}),
                         [](const auto& info) { return info.param.name; });

// In a two-row frame the bottom-left pixel is row 1, column 0, which holds index 3. Packed 0x01
// means only the transparency flag bit is set in the control block.
TEST(GifAssembly, TransparentFlagTakesTheBottomLeftPixelsIndex) {
  NewGif();
  AddGifFrame(Indexed8({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {{0, 1, 2}, {3, 1, 0}}), true, 0);
  const auto picture = FinishGif();
  const TGIFSubImage& frame = *GifOf(*picture).Images()[0];
  EXPECT_EQ(BottomLeftIndex(frame), 3);
  EXPECT_TRUE(frame.Transparent());
  EXPECT_EQ(ControlOf(frame)->Packed(), 0x01);
  EXPECT_EQ(DecodeWithGiflib(BytesOf(*picture)).frames[0].transparentIndex, 3);
}

// An empty bitmap has no bottom-left pixel, so asking for transparency throws with this message.
TEST(GifAssembly, TransparentFlagOnAnEmptyBitmapFails) {
  NewGif();
  try {
    AddGifFrame(TBitmap(), true, 0);
    FAIL() << "no error";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Invalid pixel coordinates");
  }
  // After the failure the working document still holds one frame. The closing NewGif gives later
  // tests a fresh document.
  EXPECT_EQ(WorkingGif->Images().size(), 1u);
  NewGif();
}

struct KeyColorCase {
  const char* name;
  // Rows of indices into the three-entry table white, red, white, with entries 0 and 2 both white.
  std::vector<std::vector<std::uint8_t>> rows;
  TColor key;
  // Expected transparent index, where -1 means none.
  int expected;  // transparent index, -1 for none
};

class GifKeyColor : public ::testing::TestWithParam<KeyColorCase> {};

TEST_P(GifKeyColor, LowestUsedEqualEntryBecomesTransparent) {
  const auto& c = GetParam();
  NewGif();
  AddGifFrameKeyColor(Indexed8({{255, 255, 255}, {255, 0, 0}, {255, 255, 255}}, c.rows), c.key, 0);
  const auto picture = FinishGif();
  const TGIFSubImage& frame = *GifOf(*picture).Images()[0];
  // When the key is -1, FindUsedColorIndex must also return -1.
  EXPECT_EQ(FindUsedColorIndex(frame, c.key), c.key == -1 ? -1 : c.expected);
  EXPECT_EQ(frame.Transparent(), c.expected >= 0);
  EXPECT_EQ(ControlOf(frame)->Transparent(), c.expected >= 0);
  if (c.expected >= 0) {
    EXPECT_EQ(ControlOf(frame)->TransparentColorIndex(), c.expected);
  }
}

// Two cases show how the lowest used entry is chosen. In UnusedEqualEntrySkipped, pixels use only
// 1 and 2, so white entry 0 is skipped and 2 wins. In LowestUsedWins, pixels use 0, 1 and 2, so 0
// wins. In NoPixelUsesIt, only red is used; in ColourNotInTable, green is absent.
INSTANTIATE_TEST_SUITE_P(Cases, GifKeyColor,
                         ::testing::Values(KeyColorCase{"UnusedEqualEntrySkipped", {{1, 2}, {2, 1}}, clWhite, 2},
                                           KeyColorCase{"LowestUsedWins", {{2, 0}, {1, 1}}, clWhite, 0},
                                           KeyColorCase{"NoPixelUsesIt", {{1, 1}, {1, 1}}, clWhite, -1},
                                           KeyColorCase{"ColourNotInTable", {{0, 1}, {2, 1}}, RGB(0, 255, 0), -1},
                                           KeyColorCase{"MinusOneMeansNone", {{0, 1}, {2, 1}}, -1, -1}),
                         [](const auto& info) { return info.param.name; });

// The screen takes the largest width and the largest height separately. Frames of 100 x 50 and 40
// x 80 give 100 x 80, and each frame stays at its own size at the origin.
TEST(GifAssembly, ScreenTakesTheLargestWidthAndHeight) {
  NewGif();
  std::vector<std::vector<std::uint8_t>> wide(50, std::vector<std::uint8_t>(100, 1));
  std::vector<std::vector<std::uint8_t>> tall(80, std::vector<std::uint8_t>(40, 0));
  AddGifFrame(Indexed8({{0, 0, 0}, {1, 1, 1}}, wide), false, 500);
  AddGifFrame(Indexed8({{0, 0, 0}, {1, 1, 1}}, tall), false, 500);
  const auto picture = FinishGif();
  EXPECT_EQ(picture->Width(), 100);
  EXPECT_EQ(picture->Height(), 80);
  const auto decoded = DecodeWithGiflib(BytesOf(*picture));
  EXPECT_EQ(decoded.screenWidth, 100);
  EXPECT_EQ(decoded.screenHeight, 80);
  ASSERT_EQ(decoded.frames.size(), 2u);
  for (const auto& f : decoded.frames) {
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.top, 0);
  }
  EXPECT_EQ(decoded.frames[1].width, 40);
  EXPECT_EQ(decoded.frames[1].height, 80);
}

TEST(GifAssembly, PaletteBitmapsKeepTheirTableAndIndices) {
  TGIFImage gif;
  // 8 bits with a 16-entry table: taken as is, 4-bit table, no reduction.
  std::vector<TPaletteEntry> sixteen;
  // A 16-entry table gives a 4-bit colour map, and the 8-bit indices are kept unchanged.
  for (int i = 0; i < 16; ++i) sixteen.push_back(TPaletteEntry{static_cast<std::uint8_t>(i * 16), 7, 7});
  gif.AppendFrame(Indexed8(sixteen, {{15, 0, 7}, {3, 3, 9}}));
  EXPECT_EQ(gif.Images()[0]->ColorMap().Count(), 16);
  EXPECT_EQ(gif.Images()[0]->ColorMap().BitsPerPixel(), 4);
  EXPECT_EQ(gif.Images()[0]->Data(), (Bytes{15, 0, 7, 3, 3, 9}));

  // 4 bits: high nibble first.
  TBitmap four(3, 1, TPixelFormat::pf4bit);
  // Width 3 takes the nibbles A, 5 and C. The low nibble of the second byte lies past the row and
  // is ignored.
  four.ScanLine(0)[0] = 0xA5;
  four.ScanLine(0)[1] = 0xC0;
  gif.AppendFrame(four);
  EXPECT_EQ(gif.Images()[1]->ColorMap().Count(), 16);
  EXPECT_EQ(gif.Images()[1]->Data(), (Bytes{0xA, 0x5, 0xC}));

  // 1 bit: most significant bit first.
  TBitmap one(10, 1, TPixelFormat::pf1bit);
  // 0x81 is 10000001, and the first two bits of 0x40 are 0 and 1. With width 10 this gives
  // 1,0,0,0,0,0,0,1,0,1.
  one.ScanLine(0)[0] = 0x81;
  one.ScanLine(0)[1] = 0x40;
  gif.AppendFrame(one);
  EXPECT_EQ(gif.Images()[2]->ColorMap().Count(), 2);
  EXPECT_EQ(gif.Images()[2]->Data(), (Bytes{1, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
}

TEST(GifAssembly, TrueColourBitmapsAreAlwaysReduced) {
  TGIFImage gif;
  // Even two colours get the full 256-entry reduced table when the source is 24-bit.
  gif.AppendFrame(Rgb24({{0x000000, 0xFFFFFF}}));
  EXPECT_EQ(gif.Images()[0]->ColorMap().Count(), 256);
}

TEST(GifAssembly, FinishHandsOverAndEndsTheBuild) {
  NewGif();
  AddGifFrame(Indexed8({{0, 0, 0}}, {{0}}), false, 0);
  // An empty bitmap is still appended as a frame, but one without extensions.
  AddGifFrame(TBitmap(), false, 0);
  const auto picture = FinishGif();
  EXPECT_EQ(WorkingGif, nullptr);
  ASSERT_EQ(GifOf(*picture).Images().size(), 2u);
  EXPECT_TRUE(GifOf(*picture).Images()[1]->Extensions().empty());
  // Once FinishGif has handed over the document, WorkingGif is null. Both adding and finishing
  // then throw until NewGif is called again.
  EXPECT_THROW(AddGifFrame(Indexed8({{0, 0, 0}}, {{0}}), false, 0), GIFException);
  EXPECT_THROW(FinishGif(), GIFException);
}

TEST(GifAssembly, TransparentIndexBeyondTheTableBecomesZero) {
  TGIFImage gif;
  gif.AppendFrame(Indexed8({{0, 0, 0}, {1, 1, 1}}, {{0, 1}}));
  TGIFGraphicControlExtension gce(*gif.Images()[0]);
  // The frame's table has two entries. Index 1 is kept, while index 2 lies past the table and is
  // stored as 0.
  gce.SetTransparentColorIndex(1);
  EXPECT_EQ(gce.TransparentColorIndex(), 1);
  gce.SetTransparentColorIndex(2);
  EXPECT_EQ(gce.TransparentColorIndex(), 0);
}

// --------------------------------------------------------------- graphic

TEST(GifGraphic, ShowsItsFirstFrame) {
  NewGif();
  AddGifFrame(Indexed8({{10, 20, 30}, {40, 50, 60}}, {{0, 1}, {1, 1}}), false, 0);
  AddGifFrame(Indexed8({{0, 0, 0}}, {{0}}), false, 0);
  const auto picture = FinishGif();
  const TGIFImage& gif = GifOf(*picture);
  EXPECT_EQ(gif.ClassName(), "TGIFImage");
  TBitmap bmp;
  // AssignTo draws only the first frame, so the 2 x 2 frame sets the bitmap size and the second
  // frame is ignored.
  gif.AssignTo(bmp);
  ASSERT_EQ(bmp.Width(), 2);
  ASSERT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.GetPixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(bmp.GetPixel(1, 0), RGB(40, 50, 60));

  // A clone must serialise to the same bytes as the original.
  const auto clone = gif.Clone();
  EXPECT_EQ(dynamic_cast<const TGIFImage&>(*clone).SaveToBytes(), gif.SaveToBytes());
}

// ------------------------------------------------------------------ files

class GifSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name combines the run's random seed and the test name, so each test gets its
    // own. remove_all first clears anything a previous run left behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("sg_gif_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Reads the whole file as raw bytes, with no newline translation.
  static Bytes Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(GifSave, WritesTheDocumentBytes) {
  const auto picture = BitmapToGifPicture(test::PhotoLike(31, 17), true, clWhite);
  const auto path = dir_ / "x.gif";
  picture->Graphic()->SaveToFile(path.string());
  EXPECT_EQ(Read(path), BytesOf(*picture));
}

TEST_F(GifSave, FailedSaveLeavesNoFileAndKeepsAnEarlierOne) {
  NewGif();
  const auto empty = FinishGif();
  const auto path = dir_ / "x.gif";
  // A document with no frames cannot be saved, and the failed save leaves the directory empty.
  EXPECT_THROW(empty->Graphic()->SaveToFile(path.string()), GIFException);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  const auto good = BitmapToGifPicture(test::PhotoLike(8, 8), true, clWhite);
  good->Graphic()->SaveToFile(path.string());
  // A failed save over an existing file keeps that file's earlier bytes. The directory must also
  // still hold exactly one entry, so no side file may remain.
  EXPECT_THROW(empty->Graphic()->SaveToFile(path.string()), GIFException);
  EXPECT_EQ(Read(path), BytesOf(*good));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace sg
