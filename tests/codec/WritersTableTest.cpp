// SaveBitmapWithGdiPlus picks the encoder by the lower-cased extension.
#include <gtest/gtest.h>

#include "codec/Writers.h"
#include "codec/WritersSupport.h"

namespace sg {
namespace {

using namespace test;

// One extension case: the file name passed to SaveBitmapWithGdiPlus and the leading bytes the file
// must start with.
struct TableCase {
  const char* name;
  const char* file;
  std::vector<std::uint8_t> magic;  // empty: nothing is written
};

// Leading bytes of each format: the PNG signature, little-endian TIFF ("II" followed by 42), the
// JPEG start-of-image marker, and "GIF8", which GIF87a and GIF89a share.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G'};
const std::vector<std::uint8_t> kTiff = {'I', 'I', 42, 0};
const std::vector<std::uint8_t> kJpeg = {0xFF, 0xD8};
const std::vector<std::uint8_t> kGif = {'G', 'I', 'F', '8'};
const std::vector<std::uint8_t> kBmp = {'B', 'M'};

class GdiPlusTable : public ::testing::TestWithParam<TableCase> {};

// Saves a 5 x 4 picture with one red pixel. Where no row matches, the folder must stay empty,
// temporary files included, because Entries lists those too.
TEST_P(GdiPlusTable, EncoderByExtension) {
  ScratchDir dir;
  const std::string path = dir.File(GetParam().file);
  TBitmap bmp(5, 4, TPixelFormat::pf24bit);
  bmp.SetPixel(2, 2, clRed);
  SaveBitmapWithGdiPlus(bmp, path);
  if (GetParam().magic.empty()) {
    EXPECT_TRUE(dir.Entries().empty());
    return;
  }
  const auto bytes = ReadBytes(path);
  // Guards the slice below against a file shorter than the signature.
  ASSERT_GE(bytes.size(), GetParam().magic.size());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + GetParam().magic.size()), GetParam().magic);
}

// ".tiff" and ".jpeg" have no row and write nothing. "d.png/a" shows that the extension is taken
// from the file name, not from a dot in the folder name.
INSTANTIATE_TEST_SUITE_P(Writers, GdiPlusTable,
                         ::testing::Values(TableCase{"Png", "a.png", kPng}, TableCase{"PngUpper", "a.PNG", kPng},
                                           TableCase{"Tif", "a.tif", kTiff}, TableCase{"ExifIsTiff", "a.exif", kTiff},
                                           TableCase{"ExifMixedCase", "a.Exif", kTiff},
                                           TableCase{"Jpg", "a.jpg", kJpeg}, TableCase{"Gif", "a.gif", kGif},
                                           TableCase{"Bmp", "a.bmp", kBmp}, TableCase{"TiffHasNoRow", "a.tiff", {}},
                                           TableCase{"JpegHasNoRow", "a.jpeg", {}}, TableCase{"NoExtension", "a", {}},
                                           TableCase{"DotInFolderOnly", "d.png/a", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fixes both the order of the table's rows and each extension and MIME pair. Note that ".exif" is
// saved as TIFF.
TEST(GdiPlusTable, RowsInOrder) {
  const char* expected[][2] = {{".png", "image/png"}, {".jpg", "image/jpeg"}, {".gif", "image/gif"},
                               {".bmp", "image/bmp"}, {".tif", "image/tiff"}, {".exif", "image/tiff"}};
  for (std::size_t i = 0; i < GdiPlusOutputTypes.size(); ++i) {
    EXPECT_STREQ(GdiPlusOutputTypes[i].Extension, expected[i][0]);
    EXPECT_STREQ(GdiPlusOutputTypes[i].MimeType, expected[i][1]);
  }
}

// "image/exif" is not in the MimeType column, even though a .exif row exists. So the call returns
// false and the folder stays empty.
TEST(GdiPlusTable, UnknownMimeTypeWritesNothing) {
  ScratchDir dir;
  EXPECT_FALSE(SaveBitmapByMimeType(TBitmap(2, 2), "image/exif", dir.File("a.exif")));
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace sg
