// The dispatch every caller uses and the registry entries of the raster formats.
#include <gtest/gtest.h>
#include <png.h>

#include "codec/CodecTestUtil.h"
#include "codec/Loaders.h"
#include "codec/Metafile.h"
#include "gfx/Canvas.h"
#include "gfx/Picture.h"

namespace sg::test {
namespace {

// Checks how pictures are loaded by file name: the registry mapping raster extensions to
// TGdipBitmap, and the LoadSourceInto and LoadWatermarkInto dispatch that picks a loader by
// extension, ignoring case and surrounding blanks. Small PNG, GIF, icon and metafile files are
// built in memory, written into a TempDir and loaded back. Other tests check that a failed load
// keeps the previous picture, that a missing file's error names its path and the system's reason,
// and that a metafile source draws like its bitmap rendering.
constexpr TColor kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// Appends v as two bytes, low byte first.
void d16(ByteVec& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// 2 x 1 PNG: red, then blue.
ByteVec RedBluePng() {
  PngLayout s{.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGB, .depth = 8};
  s.rows = {ByteVec{255, 0, 0, 0, 0, 255}};
  return MakePng(s);
}

ByteVec SmallGif() {
  // A 2 x 1 frame at (1, 1) on a 10 x 10 screen; the GIF loader gives the frame's size, and the
  // bridge gives the screen's.
  GifFrameLayout f{.left = 1, .top = 1, .width = 2, .height = 1, .indices = {0, 1}};
  return MakeGif(10, 10, {{255, 0, 0}, {0, 0, 255}}, {f});
}

ByteVec SmallIcon() {
  // 1 x 1, 24 bits, opaque red.
  ByteWriter d;
  d.U32(40).I32(1).I32(2).U16(1).U16(24).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  d.U8(0).U8(0).U8(255).U8(0);  // colour row
  d.U32(0);                     // mask row
  // The image block is built first so that its length can go into the header written ahead of it.
  ByteWriter f;
  f.U16(0).U16(1).U16(1).U8(1).U8(1).U8(0).U8(0).U16(1).U16(24).U32(static_cast<std::uint32_t>(d.bytes.size())).U32(22);
  f.Raw(d.bytes);
  return f.bytes;
}

TEST(Registry, RasterExtensionsDecodeThroughTheBridge) {
  // Matching is case-insensitive here: exif, Exif and EXIF all map to the bridge, and so do jpg
  // and JPG.
  for (const char* ext : {"bmp", "exif", "Exif", "EXIF", "tiff", "tif", "png", "gif", "jpeg", "jpg", "JPG"})
    EXPECT_EQ(TPicture::ClassForExtension(ext), "TGdipBitmap") << ext;
  EXPECT_EQ(TPicture::ClassForExtension("ico"), "TIcon");
  // An unknown extension maps to an empty class name.
  EXPECT_EQ(TPicture::ClassForExtension("xyz"), "");
}

struct DispatchCase {
  std::string name;
  std::string file;
  ByteVec bytes;
  // Expected ClassName of the graphic each loader installs.
  std::string sourceClass;     // LoadSourceInto
  std::string watermarkClass;  // LoadWatermarkInto
  // Expected size of the source picture.
  int width, height;
};

// The loader is chosen by extension, not by content: PNG bytes named .bmp or .JPG still go through
// the bridge, and GIF bytes named .png read at the 10 x 10 screen size.
TEST(Dispatch, PicksTheLoaderByExtension) {
  const std::vector<DispatchCase> cases = {
      {"gif by its own loader", "a.gif", SmallGif(), "TBitmap", "TBitmap", 2, 1},
      {"GIF in capitals", "a.GIF", SmallGif(), "TBitmap", "TBitmap", 2, 1},
      {"ico converted for sources, an icon for the watermark", "a.ico", SmallIcon(), "TBitmap", "TIcon", 32, 32},
      {"png through the registry", "a.png", RedBluePng(), "TGdipBitmap", "TGdipBitmap", 2, 1},
      {"PNG content named .bmp", "a.bmp", RedBluePng(), "TGdipBitmap", "TGdipBitmap", 2, 1},
      {"PNG content named .JPG", "photo.JPG", RedBluePng(), "TGdipBitmap", "TGdipBitmap", 2, 1},
      {"GIF content named .png takes the screen size", "g.png", SmallGif(), "TGdipBitmap", "TGdipBitmap", 10, 10},
      {"name with blanks around it", " x.Gif ", SmallGif(), "TBitmap", "TBitmap", 2, 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.file);
    WriteBytes(path, c.bytes);
    TPicture source, watermark;
    LoadSourceInto(path, source);
    LoadWatermarkInto(path, watermark);
    ASSERT_TRUE(source.HasGraphic());
    ASSERT_TRUE(watermark.HasGraphic());
    EXPECT_EQ(source.Graphic()->ClassName(), c.sourceClass);
    EXPECT_EQ(watermark.Graphic()->ClassName(), c.watermarkClass);
    EXPECT_EQ(source.Width(), c.width);
    EXPECT_EQ(source.Height(), c.height);
  }
}

TEST(Dispatch, GifSourceHoldsTheFirstFrameColours) {
  TempDir dir;
  WriteBytes(dir.File("a.gif"), SmallGif());
  TPicture holder;
  LoadSourceInto(dir.File("a.gif"), holder);
  TBitmap bmp;
  // Copied into a TBitmap so that its pixels can be compared.
  bmp.Assign(holder.Graphic());
  EXPECT_TRUE(PixelsAre(bmp, 2, 1, {kRed, kBlue}));
}

TEST(Dispatch, FailuresKeepThePreviousPicture) {
  TempDir dir;
  WriteBytes(dir.File("good.png"), RedBluePng());
  WriteBytes(dir.File("bad.png"), ByteVec{1, 2, 3});
  WriteBytes(dir.File("bad.gif"), ByteVec{'G', 'I', 'F', '8', '9', 'a'});
  WriteBytes(dir.File("noext"), RedBluePng());
  WriteBytes(dir.File("a.xyz"), RedBluePng());
  // A Windows metafile header whose records stop before the end-of-file record.
  WriteBytes(dir.File("cut.wmf"), ByteVec{1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Forty filler bytes with no valid metafile header.
  WriteBytes(dir.File("bad.wmf"), ByteVec(40, 0x5A));
  struct Case {
    std::string name, file, error;
  };
  const std::vector<Case> cases = {
      // The bridge's failure names the file and the decoder's reason.
      {"undecodable registry file", "bad.png", "Gdiplus Error! " + dir.File("bad.png") + ": Unknown image format"},
      {"malformed GIF", "bad.gif", "GIF encoded data is corrupt"},
      {"truncated metafile", "cut.wmf", "Metafile is truncated"},
      {"no metafile", "bad.wmf", "Metafile is not valid"},
      {"unknown extension", "a.xyz", "Unknown picture file extension (.xyz)"},
      {"no extension", "noext", "Unknown picture file extension (.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPicture holder;
    // Each case first loads a good 2 x 1 picture, so the width check after the failure shows that
    // the failing load left it untouched.
    LoadSourceInto(dir.File("good.png"), holder);
    // Error strings are compared in full, so any change of wording fails.
    EXPECT_EQ(ErrorOf([&] { LoadSourceInto(dir.File(c.file), holder); }), c.error);
    ASSERT_TRUE(holder.HasGraphic());
    EXPECT_EQ(holder.Width(), 2);
  }
}

TEST(Dispatch, MissingFileErrorNamesTheFileAndTheReason) {
  TempDir dir;
  for (const char* name : {"none.png", "none.gif", "none.ico", "none.wmf"}) {
    SCOPED_TRACE(name);
    TPicture holder;
    const std::string path = dir.File(name);
    std::string error;
    // Only EFileError is caught; if nothing is thrown, error stays empty and both finds fail.
    try {
      LoadSourceInto(path, holder);
    } catch (const EFileError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  }
}

TEST(Dispatch, MetafileIsDrawnWhereItLandsAsItsBitmapWouldBe) {
  // A 4 x 3 window with a red rectangle over (1, 1)-(3, 2): black elsewhere,
  // at its own size and stretched alike.
  TempDir dir;
  ByteVec wmf{1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  for (int v : {5, 0,      0x020B, 0, 0, 5, 0, 0x020C, 3, 4,      7, 0, 0x02FC, 0,      0xFF, 0, 0, 4, 0, 0x012D, 0, 8,
                0, 0x02FA, 5,      0, 0, 0, 0, 4,      0, 0x012D, 1, 7, 0,      0x041B, 3,    4, 1, 1, 3, 0,      0})
    d16(wmf, v);
  WriteBytes(dir.File("a.wmf"), wmf);
  TBitmap expected;
  // The bitmap rendering is the reference that the metafile graphic is compared against.
  LoadMetafileAsBitmap(dir.File("a.wmf"), expected);
  TPicture holder;
  LoadSourceInto(dir.File("a.wmf"), holder);
  ASSERT_EQ(holder.Width(), 4);
  ASSERT_EQ(holder.Height(), 3);
  EXPECT_EQ(expected.GetPixel(1, 1), kRed);
  EXPECT_EQ(expected.GetPixel(0, 0), RGB(0, 0, 0));
  // One rect is the picture's own 4 x 3 size at the origin, and the other is twice that size,
  // offset by (1, 1).
  for (const TRect& r : {TRect{0, 0, 4, 3}, TRect{1, 1, 9, 7}}) {
    TBitmap drawn(10, 8, TPixelFormat::pf24bit);
    TBitmap sampled(10, 8, TPixelFormat::pf24bit);
    drawn.Canvas().StretchDraw(r, *holder.Graphic());
    sampled.Canvas().StretchDraw(r, expected);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(drawn.GetPixel(x, y), sampled.GetPixel(x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace sg::test
