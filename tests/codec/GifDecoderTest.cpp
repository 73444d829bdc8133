// GIF files built with a small LZW writer: the first-frame loader, frame
// composition along the time dimension, and the reader's error texts.
#include <gtest/gtest.h>

#include "codec/CodecTestUtil.h"
#include "codec/Decoders.h"
#include "codec/Loaders.h"

namespace sg::test {
namespace {

// Checks the GIF reader on files built in memory by MakeGif and written to a temporary directory.
// LoadGifAsBitmap is exercised on the first frame only, at the frame's own size, with transparent
// entries showing white. TGPImage is exercised along the time dimension, where each selected frame
// is composed over the earlier ones according to their disposal methods. Malformed, truncated,
// fuzzed and oversize files check the exact error texts, and check that a failed load leaves the
// caller's bitmap alone.
const Rgba kBlackC{0, 0, 0}, kRedC{255, 0, 0}, kGreenC{0, 255, 0}, kBlueC{0, 0, 255}, kWhiteC{255, 255, 255};
constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255),
                 kBlack = RGB(0, 0, 0);

std::vector<std::uint8_t> Fill(int n, std::uint8_t v) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(n), v);
}

std::string Save(const TempDir& dir, const std::string& name, const ByteVec& bytes) {
  const std::string path = dir.File(name);
  WriteBytes(path, bytes);
  return path;
}

// A 10 x 10 first frame at (5, 5) of a 100 x 100 screen whose transparent
// entry is green; entry 3 is green too, so its pixels are masked as well.
ByteVec FirstFrameFixture() {
  // Indices run 0, 1, 2, 3 along the diagonals, so both green entries appear; the loader ignores
  // the second frame.
  GifFrameLayout f{.left = 5, .top = 5, .width = 10, .height = 10};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) f.indices.push_back(static_cast<std::uint8_t>((x + y) % 4));
  f.transparent = 1;
  GifFrameLayout second{.left = 0, .top = 0, .width = 2, .height = 2, .indices = Fill(4, 2)};
  return MakeGif(100, 100, {kRedC, kGreenC, kBlueC, kGreenC}, {f, second});
}

TEST(GifLoader, FirstFrameAtItsOwnSizeWithTransparentColourOverWhite) {
  TempDir dir;
  TBitmap bmp;
  LoadGifAsBitmap(Save(dir, "a.gif", FirstFrameFixture()), bmp);
  std::vector<TColor> want;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const int i = (x + y) % 4;
      // Index 1 is transparent and index 3 has the same green, so both come out white, the colour
      // the frame is drawn over.
      want.push_back(i == 0 ? kRed : i == 2 ? kBlue : kWhite);
    }
  EXPECT_TRUE(PixelsAre(bmp, 10, 10, want));
}

TEST(GifLoader, TransparentIndexOutsideTheTableMasksNothing) {
  TempDir dir;
  // Index 5 lies past the two-entry table, so no pixel counts as transparent.
  GifFrameLayout f{.width = 2, .height = 1, .indices = {0, 1}, .transparent = 5};
  TBitmap bmp;
  LoadGifAsBitmap(Save(dir, "t.gif", MakeGif(2, 1, {kRedC, kBlueC}, {f})), bmp);
  EXPECT_TRUE(PixelsAre(bmp, 2, 1, {kRed, kBlue}));
}

TEST(GifLoader, ZeroFrameSizeTakesTheScreenSize) {
  TempDir dir;
  // A 0 x 0 frame takes the 4 x 3 screen size, so its 12 indices fill the whole bitmap.
  GifFrameLayout f{.width = 0, .height = 0, .indices = Fill(12, 1)};
  TBitmap bmp;
  LoadGifAsBitmap(Save(dir, "z.gif", MakeGif(4, 3, {kRedC, kBlueC}, {f})), bmp);
  EXPECT_TRUE(PixelsAre(bmp, 4, 3, std::vector<TColor>(12, kBlue)));
}

TEST(GifLoader, InterlacedRowsComeOutInOrder) {
  TempDir dir;
  // Indices are listed in display order. Nine rows reach every interlace pass (rows 0 and 8, then
  // 4, then 2 and 6, then the odd rows), so a wrong pass order shows as a wrong row.
  GifFrameLayout f{.width = 2, .height = 9, .interlaced = true};
  std::vector<TColor> want;
  for (int y = 0; y < 9; ++y) {
    f.indices.push_back(static_cast<std::uint8_t>(y % 3));
    f.indices.push_back(static_cast<std::uint8_t>((y + 1) % 3));
    want.push_back(y % 3 == 0 ? kRed : y % 3 == 1 ? kGreen : kBlue);
    want.push_back((y + 1) % 3 == 0 ? kRed : (y + 1) % 3 == 1 ? kGreen : kBlue);
  }
  TBitmap bmp;
  LoadGifAsBitmap(Save(dir, "i.gif", MakeGif(2, 9, {kRedC, kGreenC, kBlueC}, {f})), bmp);
  EXPECT_TRUE(PixelsAre(bmp, 2, 9, want));
}

TEST(GifLoader, LongFrameExercisesEveryCodeWidth) {
  // 300 x 40 pixels of a repeating pattern: the code table fills and clears.
  TempDir dir;
  GifFrameLayout f{.width = 300, .height = 40};
  std::vector<TColor> want;
  const std::vector<Rgba> table = {kRedC,   kGreenC,       kBlueC,        kWhiteC,
                                   kBlackC, Rgba{1, 2, 3}, Rgba{9, 8, 7}, Rgba{5, 5, 5}};
  for (int i = 0; i < 300 * 40; ++i) {
    // For example, i = 13 gives (91 + 1) % 8 = 4, which is black.
    const int v = (i * 7 + i / 13) % 8;
    f.indices.push_back(static_cast<std::uint8_t>(v));
    want.push_back(Rgb(table[static_cast<std::size_t>(v)]));
  }
  TBitmap bmp;
  LoadGifAsBitmap(Save(dir, "l.gif", MakeGif(300, 40, table, {f})), bmp);
  EXPECT_TRUE(PixelsAre(bmp, 300, 40, want));
}

// Screen 4 x 4. Frame 0: red everywhere, kept. Frame 1: green 2 x 2 at (1, 1)
// with its top-left pixel transparent, restored to background after. Frame 2:
// blue at (0, 0), restored to the previous picture after. Frame 3: white at (3, 3).
ByteVec AnimationFixture() {
  std::vector<GifFrameLayout> frames(4);
  // Disposal 1 keeps a frame, 2 restores its area to the background and 3 restores the picture
  // from before it.
  frames[0] = GifFrameLayout{.width = 4, .height = 4, .indices = Fill(16, 1), .disposal = 1};
  frames[1] = GifFrameLayout{
      .left = 1, .top = 1, .width = 2, .height = 2, .indices = {0, 2, 2, 2}, .transparent = 0, .disposal = 2};
  frames[2] = GifFrameLayout{.width = 1, .height = 1, .localTable = {kBlueC, kBlueC}, .indices = {0}, .disposal = 3};
  frames[3] = GifFrameLayout{.left = 3, .top = 3, .width = 1, .height = 1, .indices = {4}};
  return MakeGif(4, 4, {kBlackC, kRedC, kGreenC, kBlueC, kWhiteC}, frames);
}

TEST(GifFrames, EachFrameIsComposedWithTheDisposalOfTheOneBefore) {
  TempDir dir;
  const std::string path = Save(dir, "anim.gif", AnimationFixture());
  TGPImage image(path);
  ASSERT_EQ(image.GetFrameCount(FrameDimensionTime), 4u);
  EXPECT_EQ(image.GetFrameCount(FrameDimensionPage), 0u);
  const TColor R = kRed, G = kGreen, B = kBlue, K = kBlack, W = kWhite;
  // The transparent pixel of frame 1 at (1, 1) shows the red under it. Its disposal then blackens
  // the whole 2 x 2 area, that pixel included, for frames 2 and 3, and the blue of frame 2 at (0,
  // 0) is undone before frame 3.
  const std::vector<std::vector<TColor>> want = {
      {R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R},
      {R, R, R, R, R, R, G, R, R, G, G, R, R, R, R, R},
      {B, R, R, R, R, K, K, R, R, K, K, R, R, R, R, R},
      {R, R, R, R, R, K, K, R, R, K, K, R, R, R, R, W},
  };
  // Forwards, then backwards (which starts the composition over).
  for (int i : {0, 1, 2, 3, 1, 0, 3}) {
    SCOPED_TRACE(i);
    // Each selection composes from frame 0 forward, so an index gives the same picture whichever
    // frame was shown before it.
    ASSERT_EQ(image.SelectActiveFrame(FrameDimensionTime, static_cast<unsigned>(i)), TStatus::Ok);
    EXPECT_EQ(image.GetWidth(), 4u);
    EXPECT_EQ(image.GetBitsPerPixel(), 8u);
    EXPECT_TRUE(PixelsAre(*image.ActiveFrame(), 4, 4, want[static_cast<std::size_t>(i)]));
  }
  // Index 4 is one past the last of the four frames.
  EXPECT_EQ(image.SelectActiveFrame(FrameDimensionTime, 4), TStatus::InvalidParameter);
}

TEST(GifFrames, FrameWithMoreThan256ColoursBecomes32Bits) {
  // Two frames with different local tables of 256 colours each, side by side.
  std::vector<Rgba> a, b;
  // Frame 0 ramps red and frame 1 ramps green with blue 1, so the composed frame 1 holds 512
  // colours and cannot keep a palette.
  for (int i = 0; i < 256; ++i) {
    a.push_back(Rgba{static_cast<std::uint8_t>(i), 0, 0});
    b.push_back(Rgba{0, static_cast<std::uint8_t>(i), 1});
  }
  std::vector<std::uint8_t> idx;
  for (int i = 0; i < 256; ++i) idx.push_back(static_cast<std::uint8_t>(i));
  std::vector<GifFrameLayout> frames = {
      GifFrameLayout{.width = 256, .height = 1, .localTable = a, .indices = idx},
      GifFrameLayout{.top = 1, .width = 256, .height = 1, .localTable = b, .indices = idx}};
  TempDir dir;
  TGPImage image(Save(dir, "many.gif", MakeGif(256, 2, {}, frames)));
  ASSERT_EQ(image.SelectActiveFrame(FrameDimensionTime, 1), TStatus::Ok);
  EXPECT_EQ(image.GetBitsPerPixel(), 32u);
  // (200, 0) still shows frame 0, kept under frame 1, while (17, 1) comes from entry 17 of frame
  // 1's table.
  EXPECT_EQ(image.ActiveFrame()->GetPixel(200, 0), RGB(200, 0, 0));
  EXPECT_EQ(image.ActiveFrame()->GetPixel(17, 1), RGB(0, 17, 1));
}

TEST(GifErrors, MalformedFilesRaiseTheReaderTexts) {
  struct Bad {
    std::string name;
    ByteVec bytes;
    std::string error;
  };
  GifFrameLayout ok{.width = 2, .height = 2, .indices = Fill(4, 1)};
  const ByteVec good = MakeGif(2, 2, {kRedC, kBlueC}, {ok});
  std::vector<Bad> bad;
  {
    ByteVec b = good;
    // Changes the last byte of the six-byte signature, turning 89a into 89b.
    b[5] = 'b';
    bad.push_back({"version 89b", b, "Unknown GIF version"});
  }
  {
    ByteVec b = good;
    // Spoils the first signature byte, which raises the same version error.
    b[0] = 'J';
    bad.push_back({"not a GIF", b, "Unknown GIF version"});
  }
  for (int size : {1, 10, 12}) {
    GifFrameLayout f = ok;
    f.codeSize = size == 1 ? 2 : 2;
    ByteVec b = MakeGif(2, 2, {kRedC, kBlueC}, {f});
    // The code size byte follows the 10-byte descriptor after header and table.
    b[13 + 6 + 10] = static_cast<std::uint8_t>(size);
    bad.push_back({"code size " + std::to_string(size), b, "GIF code size not in range 2 to 9"});
  }
  {
    // First code after the clear code is a table code that does not exist yet.
    ByteWriter w;
    // Flag 0x80 with size field 0 announces a global table of two entries, here red and blue.
    w.Str("GIF89a").U16(2).U16(2).U8(0x80).U8(0).U8(0);
    w.U8(255).U8(0).U8(0).U8(0).U8(0).U8(255);
    // A 2 x 2 image with minimum code size 2 makes clear 4, end 5 and the first free table code 6.
    w.U8(0x2C).U16(0).U16(0).U16(2).U16(2).U8(0).U8(2);
    // The one data byte 0x3C, read from its low bits, gives the 3-bit codes 100 and 111.
    w.U8(1).U8(0x3C).U8(0).U8(0x3B);  // codes 4 (clear) and 7
    bad.push_back({"undefined LZW code", w.bytes, "GIF encoded data is corrupt"});
  }
  {
    ByteVec b = good;
    // The trailer byte becomes 0x99, which starts no known block.
    b.back() = 0x99;
    bad.push_back({"unknown block", b, "GIF encoded data is corrupt"});
  }
  {
    ByteWriter w;
    // A screen with no table is followed at once by the trailer, so there is no image.
    w.Str("GIF89a").U16(2).U16(2).U8(0).U8(0).U8(0).U8(0x3B);
    bad.push_back({"no image", w.bytes, "GIF encoded data is corrupt"});
  }
  TempDir dir;
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    TBitmap bmp;
    bmp.SetSize(5, 5);
    EXPECT_EQ(ErrorOf([&] { LoadGifAsBitmap(Save(dir, "bad.gif", b.bytes), bmp); }), b.error);
    EXPECT_EQ(bmp.Width(), 5);  // the caller's bitmap stays as it was
  }
}

TEST(GifErrors, EveryTruncatedPrefixFailsCleanly) {
  const ByteVec full = AnimationFixture();
  // Each prefix shorter than the file, from empty up, ends in one of the two reader texts and
  // never in another exception.
  for (std::size_t n = 0; n < full.size(); ++n) {
    const codec::Bytes part(full.data(), n);
    const std::string error = ErrorOf([&] { codec::GifDocument doc(part); });
    EXPECT_TRUE(error == "GIF encoded data is corrupt" || error == "Unknown GIF version") << n << ": " << error;
  }
}

// Found by fuzzing: a screen 0 pixels wide, whose interlaced frame takes that
// width, once copied rows of nothing through a null pointer.
TEST(GifCrashers, EmptyScreenWithInterlacedFrame) {
  const ByteVec file = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x00, 0x00, 0x04, 0x04, 0x82, 0x00, 0x00, 0x00, 0x00,
                        0xff, 0xff, 0x60, 0xb0, 0x00, 0x01, 0xea, 0x80, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x04, 0x0a, 0x00, 0x00, 0x00,
                        0x2c, 0xea, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x48, 0x09, 0x00, 0x3b};
  TempDir dir;
  const std::string path = Save(dir, "empty.gif", file);
  TBitmap bmp;
  // Loading finishes without error and leaves a bitmap 0 wide, and TGPImage still counts the one
  // frame.
  LoadGifAsBitmap(path, bmp);
  EXPECT_EQ(bmp.Width(), 0);
  TGPImage image(path);
  EXPECT_EQ(image.GetFrameCount(FrameDimensionTime), 1u);
  EXPECT_EQ(image.GetWidth(), 0u);
}

TEST(GifErrors, OversizeScreenIsRefused) {
  GifFrameLayout f{.width = 1, .height = 1, .indices = {0}};
  TempDir dir;
  TBitmap bmp;
  const std::string error = ErrorOf([&] {
    LoadGifAsBitmap(Save(dir, "huge.gif", MakeGif(65535, 65535, {kRedC, kBlueC}, {f})), bmp);
  });
  // The refusal names the oversize dimension in its text.
  EXPECT_NE(error.find("65535"), std::string::npos) << error;
}

}  // namespace
}  // namespace sg::test
