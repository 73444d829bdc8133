// Metafile sizes, drawing into rectangles, the loader and the registry.
#include <gtest/gtest.h>

#include <sstream>

#include "CodecFixtures.h"
#include "MetafileBuilders.h"
#include "codec/Metafile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Picture.h"

namespace sg {
namespace {

using test::Bytes;
using test::EmfBuilder;
using test::TempDir;
using test::WmfBuilder;
using test::WriteBytes;

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kGreen = RGB(0, 255, 0);
constexpr TColor kWhite = RGB(255, 255, 255);
constexpr TColor kBlack = RGB(0, 0, 0);

// Overwrites four bytes little-endian starting at `at`; the buffer must already hold at + 4 bytes.
void Patch32(Bytes& b, std::size_t at, std::int64_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Makes a 24-bit bitmap filled with c, so untouched pixels keep a known colour.
TBitmap Canvas(int w, int h, TColor c) {
  TBitmap bmp(w, h, TPixelFormat::pf24bit);
  bmp.Canvas().Brush = TBrush{c, TBrushStyle::bsSolid};
  bmp.Canvas().FillRect(TRect{0, 0, w, h});
  return bmp;
}

// Red square (0, 0)-(6, 6) without an outline on a 10 x 10 frame: 5 x 5 pixels.
Bytes RedSquare() { return EmfBuilder(10, 10).NullPen().Brush(1, 0, kRed).Rectangle(0, 0, 6, 6).Build(); }

struct SizeCase {
  const char* name;
  Bytes bytes;
  int w, h;
};

// Bytes 32 and 36 hold the frame's right and bottom in hundredths of a millimetre, and bytes 72 to
// 84 the device size in pixels, then in millimetres. 1000 / 250 gives 4 pixels per mm, so 50 x 25
// mm becomes 200 x 100.
Bytes EmfWithDevice() {
  Bytes b = EmfBuilder(1, 1).Build();
  // Frame 50 x 25 mm on a device of 4 pixels per millimetre.
  Patch32(b, 32, 5000);
  Patch32(b, 36, 2500);
  Patch32(b, 72, 1000);
  Patch32(b, 76, 800);
  Patch32(b, 80, 250);
  Patch32(b, 84, 200);
  return b;
}

// 37 pixels give a frame of 979, which reads back as 37. Placeable bounds of 1440 x 720 at 1440
// per inch are 1 x 0.5 inch, or 96 x 48 at 96 per inch; 100 x 50 at 100 per inch gives the same.
const SizeCase kSizes[] = {
    {"EmfFrameThroughTheReferenceDevice", EmfWithDevice(), 200, 100},
    {"EmfFrameAt96PerInch", EmfBuilder(37, 21).Build(), 37, 21},
    {"WmfPlaceableBoundsAt96PerInch", WmfBuilder().Build(1440, 720, 1440), 96, 48},
    {"WmfPlaceableUnitsPerInch", WmfBuilder().Build(100, 50, 100), 96, 48},
    {"WmfWithoutPlaceableHeaderTakesTheWindowExtent", WmfBuilder().Window(30, 20).Build(), 30, 20},
    {"WmfWithoutAnyWindowHasNoSize", WmfBuilder().Build(), 0, 0},
};

class MetafileSize : public ::testing::TestWithParam<SizeCase> {};

// The class name is TMetafile for EMF and WMF alike.
TEST_P(MetafileSize, ComesFromTheHeaderOrWindow) {
  TMetafile m;
  m.LoadFromBytes(GetParam().bytes);
  EXPECT_EQ(m.Width(), GetParam().w);
  EXPECT_EQ(m.Height(), GetParam().h);
  EXPECT_EQ(m.ClassName(), "TMetafile");
}

INSTANTIATE_TEST_SUITE_P(Headers, MetafileSize, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

// The 10-pixel frame drawn into 20 x 20 is doubled, so the 5-pixel square spans 0 to about 10:
// (10, 10) is red and (11, 5) white.
TEST(Metafile, StretchedDrawScalesTheRecords) {
  TMetafile m;
  m.LoadFromBytes(RedSquare());
  TBitmap bmp = Canvas(24, 24, kWhite);
  bmp.Canvas().StretchDraw(TRect{0, 0, 20, 20}, m);
  EXPECT_EQ(bmp.GetPixel(0, 0), kRed);
  EXPECT_EQ(bmp.GetPixel(10, 10), kRed);
  EXPECT_EQ(bmp.GetPixel(11, 5), kWhite);
}

// Draw at (5, 5) keeps the natural size, so the square covers 5 to 9.
TEST(Metafile, DrawsAtTheRectanglesOrigin) {
  TMetafile m;
  m.LoadFromBytes(RedSquare());
  TBitmap bmp = Canvas(24, 24, kWhite);
  bmp.Canvas().Draw(5, 5, m);
  EXPECT_EQ(bmp.GetPixel(4, 4), kWhite);
  EXPECT_EQ(bmp.GetPixel(5, 5), kRed);
  EXPECT_EQ(bmp.GetPixel(9, 9), kRed);
  EXPECT_EQ(bmp.GetPixel(10, 10), kWhite);
}

TEST(Metafile, PaintsNothingOutsideItsRectangleNorWhereItDrawsNothing) {
  // A record reaching beyond the frame is cut at the rectangle's edge.
  TMetafile m;
  // The rectangle overflows the 10 x 10 frame on every side; drawn at (2, 2), it must stop at 2
  // and 11.
  m.LoadFromBytes(EmfBuilder(10, 10).NullPen().Brush(1, 0, kRed).Rectangle(-5, -5, 30, 30).Build());
  TBitmap bmp = Canvas(24, 24, kGreen);
  bmp.Canvas().Draw(2, 2, m);
  EXPECT_EQ(bmp.GetPixel(1, 1), kGreen);
  EXPECT_EQ(bmp.GetPixel(2, 2), kRed);
  EXPECT_EQ(bmp.GetPixel(11, 11), kRed);
  EXPECT_EQ(bmp.GetPixel(12, 12), kGreen);

  TMetafile dot;
  // A single record that paints only (3, 3); green elsewhere shows that the picture's empty parts
  // leave the background alone.
  dot.LoadFromBytes(EmfBuilder(10, 10).Rec(15, {3, 3, kRed}).Build());
  TBitmap back = Canvas(10, 10, kGreen);
  back.Canvas().Draw(0, 0, dot);
  EXPECT_EQ(back.GetPixel(3, 3), kRed);
  EXPECT_EQ(back.GetPixel(4, 4), kGreen);
}

TEST(Metafile, DrawsIntoAnyPixelLayoutAsInto32Bits) {
  // Tall enough that a 24-bit picture is drawn in several bands; the shapes,
  // the hatch pattern and a clip moved after it was cut all cross the seams.
  constexpr int kW = 4096, kH = 1100;
  // The 32-bit drawing is the reference the 24-bit picture must match pixel for pixel.
  EmfBuilder b(kW, kH);
  b.Rec(29, {0, 1000, kW, 1040})  // exclude a strip, then move the clip down
      .Rec(26, {0, 30})
      .Pen(1, 0, 3, kRed)
      .Brush(2, 2, 0x00FF00, 5)
      .Rectangle(10, 900, 3000, 1090)
      .Rec(42, {100, 10, 4000, 1090})
      .Rec(54, {4000, 1099});
  TMetafile m;
  m.LoadFromBytes(b.Build());
  TBitmap wide = Canvas(kW, kH, kWhite);
  wide.SetPixelFormat(TPixelFormat::pf32bit);
  TBitmap narrow = Canvas(kW, kH, kWhite);
  m.Draw(wide.Canvas(), TRect{0, 0, kW, kH});
  m.Draw(narrow.Canvas(), TRect{0, 0, kW, kH});
  ASSERT_EQ(narrow.PixelFormat(), TPixelFormat::pf24bit);
  int differing = 0;
  // Samples every seventh row, but every row from 990 to 1079, around the strip that was excluded
  // at 1000 to 1040 and moved to 1030 to 1070.
  for (int y = 0; y < kH; y += (y >= 990 && y < 1080) ? 1 : 7)
    for (int x = 0; x < kW; ++x) differing += wide.GetPixel(x, y) != narrow.GetPixel(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(narrow.GetPixel(2000, 1035), kWhite);  // excluded strip, moved down by 30
  EXPECT_EQ(narrow.GetPixel(500, 1088), kRed);     // the rectangle's outline below it
}

// Assign sizes the bitmap to the 10 x 10 frame on white.
TEST(Metafile, AssignToGivesAWhiteBitmapWithTheDrawing) {
  TMetafile m;
  m.LoadFromBytes(RedSquare());
  TBitmap bmp;
  bmp.Assign(&m);
  ASSERT_EQ(bmp.Width(), 10);
  ASSERT_EQ(bmp.Height(), 10);
  EXPECT_EQ(bmp.GetPixel(2, 2), kRed);
  EXPECT_EQ(bmp.GetPixel(8, 8), kWhite);
}

// Saving must write the loaded bytes back unchanged.
TEST(Metafile, SaveToStreamGivesTheFileBack) {
  Bytes bytes = RedSquare();
  TMetafile m;
  m.LoadFromBytes(bytes);
  std::ostringstream out;
  m.SaveToStream(out);
  std::string s = out.str();
  EXPECT_EQ(Bytes(s.begin(), s.end()), bytes);
}

// Keeps the first n bytes of a copy.
Bytes Prefix(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

struct BadCase {
  const char* name;
  Bytes bytes;
};

// Sets the frame's right and bottom, at bytes 32 and 36, to the largest int.
Bytes EmfHugeFrame() {
  Bytes b = EmfBuilder(10, 10).Build();
  Patch32(b, 32, 0x7FFFFFFF);
  Patch32(b, 36, 0x7FFFFFFF);
  return b;
}

// Bytes 14 and 15 hold the placeable header's units per inch, after the 4-byte key, the 2-byte
// handle and the four bound words.
Bytes WmfZeroInch() {
  Bytes b = WmfBuilder().Build(10, 10, 96);
  b[14] = 0;
  b[15] = 0;
  return b;
}

// EmfHeaderOnlyHalf keeps 60 of the 108 header bytes; Text is 20 ASCII bytes.
const BadCase kBad[] = {
    {"Empty", {}},
    {"Text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!', '!'}},
    {"EmfAbsurdFrame", EmfHugeFrame()},
    {"EmfHeaderOnlyHalf", Prefix(EmfBuilder(4, 4).Build(), 60)},
    {"WmfPlaceableWithZeroUnitsPerInch", WmfZeroInch()},
    {"WmfAbsurdWindow", WmfBuilder().Window(30000, 30000).Build()},
};

class MetafileRejects : public ::testing::TestWithParam<BadCase> {};

// A width of 10 afterwards shows that the failed load left the red square in place.
TEST_P(MetafileRejects, WithInvalidGraphicAndKeepsThePreviousContent) {
  TMetafile m;
  m.LoadFromBytes(RedSquare());
  EXPECT_THROW(m.LoadFromBytes(GetParam().bytes), EInvalidGraphic);
  EXPECT_EQ(m.Width(), 10);
}

INSTANTIATE_TEST_SUITE_P(Files, MetafileRejects, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

// The bitmap starts black, not white; only painted pixels, here (1, 1) to (2, 2), turn red.
TEST(LoadMetafileAsBitmap, GivesA32BitBitmapBlackWhereNothingIsPainted) {
  TempDir dir;
  std::string path = dir.File("a.wmf");
  WriteBytes(
      path,
      WmfBuilder().Window(12, 8).Brush(0, kRed).Rec(0x012D, {0}).Rec(0x061D, {0x0021, 0x00F0, 2, 2, 1, 1}).Build());
  TBitmap bmp;
  LoadMetafileAsBitmap(path, bmp);
  ASSERT_EQ(bmp.Width(), 12);
  ASSERT_EQ(bmp.Height(), 8);
  EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(bmp.GetPixel(1, 1), kRed);
  EXPECT_EQ(bmp.GetPixel(2, 2), kRed);
  EXPECT_EQ(bmp.GetPixel(0, 0), kBlack);
  EXPECT_EQ(bmp.GetPixel(11, 7), kBlack);
}

// The .wmf name is ignored, because the bytes decide the format.
TEST(LoadMetafileAsBitmap, ReadsByContentSoAnEmfNamedWmfLoads) {
  TempDir dir;
  std::string path = dir.File("really-emf.wmf");
  WriteBytes(path, RedSquare());
  TBitmap bmp;
  LoadMetafileAsBitmap(path, bmp);
  ASSERT_EQ(bmp.Width(), 10);
  EXPECT_EQ(bmp.GetPixel(4, 4), kRed);
  EXPECT_EQ(bmp.GetPixel(5, 5), kBlack);
}

TEST(LoadMetafileAsBitmap, UnreadableFilesRaiseAndLeaveNoPicture) {
  // Drawing nothing and reporting success would hide the fault.
  TempDir dir;
  WriteBytes(dir.File("junk.wmf"), Bytes(100, 0x5A));
  // Dropping 4 bytes leaves the end record short, which must be reported as truncation rather than
  // as an invalid file.
  WriteBytes(dir.File("cut.wmf"), Prefix(RedSquare(), RedSquare().size() - 4));
  struct Case {
    const char* file;
    const char* error;
  };
  // Each file must raise EInvalidGraphic with exactly its message; a load that returns normally
  // counts as a failure.
  for (const Case& c : {Case{"junk.wmf", "Metafile is not valid"}, Case{"cut.wmf", "Metafile is truncated"}}) {
    TBitmap bmp;
    try {
      LoadMetafileAsBitmap(dir.File(c.file), bmp);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), c.error) << c.file;
    }
  }
  TBitmap bmp;
  // A missing file raises a file error instead.
  EXPECT_THROW(LoadMetafileAsBitmap(dir.File("missing.wmf"), bmp), EFileError);
}

TEST(MetafileRegistry, LoadsEmfAndWmfInAnyCaseAsTMetafile) {
  TempDir dir;
  WriteBytes(dir.File("a.emf"), RedSquare());
  // An upper-case extension still maps to TMetafile.
  WriteBytes(dir.File("b.WMF"), WmfBuilder().Window(7, 5).Build());
  TPicture pic;
  pic.LoadFromFile(dir.File("a.emf"));
  ASSERT_TRUE(pic.HasGraphic());
  EXPECT_EQ(pic.Graphic()->ClassName(), "TMetafile");
  EXPECT_EQ(pic.Width(), 10);
  pic.LoadFromFile(dir.File("b.WMF"));
  EXPECT_EQ(pic.Graphic()->ClassName(), "TMetafile");
  EXPECT_EQ(pic.Width(), 7);
  EXPECT_EQ(TPicture::ClassForExtension("emf"), "TMetafile");
  EXPECT_EQ(TPicture::ClassForExtension("wmf"), "TMetafile");
}

TEST(MetafileRegistry, ABrokenEmfRaisesAndTheHolderKeepsItsGraphic) {
  TempDir dir;
  WriteBytes(dir.File("good.emf"), RedSquare());
  // Forty bytes of 0x01 fail to load, and the holder keeps the good picture with width 10.
  WriteBytes(dir.File("bad.emf"), Bytes(40, 1));
  TPicture pic;
  pic.LoadFromFile(dir.File("good.emf"));
  EXPECT_THROW(pic.LoadFromFile(dir.File("bad.emf")), EInvalidGraphic);
  ASSERT_TRUE(pic.HasGraphic());
  EXPECT_EQ(pic.Width(), 10);
}

}  // namespace
}  // namespace sg
