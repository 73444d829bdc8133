// Writers that cannot write say so, naming the file, and leave nothing behind.
#include <gtest/gtest.h>

#include <functional>

#include "codec/KvIcon.h"
#include "codec/Writers.h"
#include "codec/WritersSupport.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

using namespace test;

// One writer under test: a display name, the target file name, and a callable taking the bitmap
// and the full path.
struct WriterCase {
  const char* name;
  const char* file;
  std::function<void(const TBitmap&, const std::string&)> write;
};

// Png, Tif and Exif call the same function and differ only in the target extension. TiffPages runs
// the full add-then-close sequence as one write.
const WriterCase kWriters[] = {
    {"Bmp", "x.bmp", [](const TBitmap& b, const std::string& p) { SaveBitmapAsBmp(b, p); }},
    {"BmpSaveToFile", "x.bmp", [](const TBitmap& b, const std::string& p) { b.SaveToFile(p); }},
    {"Jpeg", "x.jpg", [](const TBitmap& b, const std::string& p) { SaveBitmapAsJpeg(b, p); }},
    {"Png", "x.png", [](const TBitmap& b, const std::string& p) { SaveBitmapWithGdiPlus(b, p); }},
    {"Tif", "x.tif", [](const TBitmap& b, const std::string& p) { SaveBitmapWithGdiPlus(b, p); }},
    {"Exif", "x.exif", [](const TBitmap& b, const std::string& p) { SaveBitmapWithGdiPlus(b, p); }},
    {"Icon", "x.ico", [](const TBitmap& b, const std::string& p) { TkvIcon().SaveBitmapAsIcon(b, p); }},
    {"TiffPages", "x.tif",
     [](const TBitmap& b, const std::string& p) {
       TiffPageWriter w(p);
       w.AddPage(b);
       w.Close();
     }},
};

class WriterErrors : public ::testing::TestWithParam<WriterCase> {};

// The folder "missing" is never created. FAIL is reached only if the write returns normally, and
// the error text must contain the full target path.
TEST_P(WriterErrors, MissingFolderRaisesNamingTheFile) {
  ScratchDir dir;
  const std::string target = dir.File("missing/") + GetParam().file;
  const TBitmap bmp(4, 4, TPixelFormat::pf24bit);
  try {
    GetParam().write(bmp, target);
    FAIL() << "no error for " << target;
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_P(WriterErrors, TargetThatIsAFolderRaisesAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::string target = dir.File(GetParam().file);
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target + "/keep");  // a folder with content cannot be replaced
  EXPECT_THROW(GetParam().write(TBitmap(4, 4, TPixelFormat::pf24bit), target), EFileError);
  // The folder must remain the only entry, so a failed write leaves no temporary file.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{GetParam().file});
  EXPECT_TRUE(std::filesystem::is_directory(target));
}

// The second picture differs in size and content, so unchanged bytes would mean the second write
// left the first file in place.
TEST_P(WriterErrors, ReplacesAnEarlierFile) {
  ScratchDir dir;
  const std::string target = dir.File(GetParam().file);
  GetParam().write(TBitmap(4, 4, TPixelFormat::pf24bit), target);
  const auto first = ReadBytes(target);
  TBitmap other(6, 5, TPixelFormat::pf24bit);
  other.SetPixel(1, 1, clRed);
  GetParam().write(other, target);
  EXPECT_NE(ReadBytes(target), first);
  EXPECT_EQ(dir.Entries().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterErrors, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// The message must carry the "JPEG error #" text, and the earlier file must survive byte for byte
// with no leftover temporary file.
TEST(WriterErrors, FailedEncodeKeepsTheEarlierGoodFile) {
  ScratchDir dir;
  const std::string target = dir.File("x.jpg");
  SaveBitmapAsJpeg(TBitmap(8, 8, TPixelFormat::pf24bit), target);
  const auto good = ReadBytes(target);
  // Wider than JPEG allows: libjpeg refuses after the temporary file exists.
  const TBitmap wide(65535, 1, TPixelFormat::pf24bit);
  try {
    SaveBitmapAsJpeg(wide, target);
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("JPEG error #"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(target), good);
  EXPECT_EQ(dir.Entries().size(), 1u);
}

// Both must throw and create nothing.
TEST(WriterErrors, EmptyPictureIsAnErrorForPngAndTiff) {
  ScratchDir dir;
  EXPECT_THROW(SaveBitmapWithGdiPlus(TBitmap(), dir.File("e.png")), EFileError);
  EXPECT_THROW(SaveBitmapWithGdiPlus(TBitmap(), dir.File("e.tif")), EFileError);
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace sg
