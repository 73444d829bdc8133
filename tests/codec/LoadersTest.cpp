// The dispatch every caller uses and the registry entries of the raster formats.
#include <gtest/gtest.h>
#include <png.h>

#include "codec/CodecTestUtil.h"
#include "codec/Loaders.h"
#include "gfx/Picture.h"

namespace sg::test {
namespace {

constexpr TColor kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

ByteVec RedBluePng() {
  PngLayout s{.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGB, .depth = 8};
  s.rows = {ByteVec{255, 0, 0, 0, 0, 255}};
  return MakePng(s);
}

ByteVec SmallGif() {
  GifFrameLayout f{.left = 1, .top = 1, .width = 2, .height = 1, .indices = {0, 1}};
  return MakeGif(10, 10, {{255, 0, 0}, {0, 0, 255}}, {f});
}

ByteVec SmallIcon() {
  // 1 x 1, 24 bits, opaque red.
  ByteWriter d;
  d.U32(40).I32(1).I32(2).U16(1).U16(24).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  d.U8(0).U8(0).U8(255).U8(0);  // colour row
  d.U32(0);                      // mask row
  ByteWriter f;
  f.U16(0).U16(1).U16(1).U8(1).U8(1).U8(0).U8(0).U16(1).U16(24).U32(static_cast<std::uint32_t>(d.bytes.size())).U32(22);
  f.Raw(d.bytes);
  return f.bytes;
}

TEST(Registry, RasterExtensionsDecodeThroughTheBridge) {
  for (const char* ext : {"bmp", "exif", "Exif", "EXIF", "tiff", "tif", "png", "gif", "jpeg", "jpg", "JPG"})
    EXPECT_EQ(TPicture::ClassForExtension(ext), "TGdipBitmap") << ext;
  EXPECT_EQ(TPicture::ClassForExtension("ico"), "TIcon");
  EXPECT_EQ(TPicture::ClassForExtension("xyz"), "");
}

struct DispatchCase {
  std::string name;
  std::string file;
  ByteVec bytes;
  std::string sourceClass;     // LoadSourceInto
  std::string watermarkClass;  // LoadWatermarkInto
  int width, height;
};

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
  struct Case {
    std::string name, file, error;
  };
  const std::vector<Case> cases = {
      // The bridge's failure names the file and the decoder's reason.
      {"undecodable registry file", "bad.png", "Gdiplus Error! " + dir.File("bad.png") + ": Unknown image format"},
      {"malformed GIF", "bad.gif", "GIF encoded data is corrupt"},
      {"unknown extension", "a.xyz", "Unknown picture file extension (.xyz)"},
      {"no extension", "noext", "Unknown picture file extension (.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPicture holder;
    LoadSourceInto(dir.File("good.png"), holder);
    EXPECT_EQ(ErrorOf([&] { LoadSourceInto(dir.File(c.file), holder); }), c.error);
    ASSERT_TRUE(holder.HasGraphic());
    EXPECT_EQ(holder.Width(), 2);
  }
}

TEST(Dispatch, MissingFileErrorNamesTheFileAndTheReason) {
  TempDir dir;
  for (const char* name : {"none.png", "none.gif", "none.ico"}) {
    SCOPED_TRACE(name);
    TPicture holder;
    const std::string path = dir.File(name);
    std::string error;
    try {
      LoadSourceInto(path, holder);
    } catch (const EFileError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  }
}

TEST(Dispatch, MissingMetafileGivesAnEmptyBitmap) {
  TempDir dir;
  TPicture holder;
  LoadSourceInto(dir.File("none.wmf"), holder);
  ASSERT_TRUE(holder.HasGraphic());
  EXPECT_EQ(holder.Width(), 0);
  EXPECT_EQ(holder.Height(), 0);
}

}  // namespace
}  // namespace sg::test
