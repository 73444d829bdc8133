/*
 * Checks three batch helpers with table-driven cases. FormatRowFor picks the output format row,
 * either from the chosen type text and index or from the source's extension. OutputPathFor joins
 * an output folder with the source's trimmed stem and a new extension. IconSizedCopy resamples a
 * bitmap to 32 by 32 by nearest sampling. Each parameterised suite names its instances after the
 * case's name field, so a failure shows which rule broke.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/Batch.h"
#include "codec/Writers.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

namespace fs = std::filesystem;

// ---- Pure rules -----------------------------------------------------------

struct RowCase {
  const char* name;
  const char* typeText;
  // Index 0 with the keep text lets the source's extension decide the row. Empty text writes
  // nothing whatever the index, as the last two cases show.
  int typeIndex;
  const char* source;
  int row;  // -1: nothing written
};

class FormatRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(FormatRowTest, PicksAtMostOneRow) {
  const RowCase& c = GetParam();
  EXPECT_EQ(FormatRowFor(c.typeText, c.typeIndex, c.source), c.row);
}

// A chosen ".png" gives row 3 whatever the source, and " .ICO\t" is matched after trimming and
// lowering to give row 4. When keeping, ".JPG" maps to row 1, ".Exif" to 5 and ".wmf" to 8, while
// ".jpeg", ".tiff" and a name without an extension write nothing.
INSTANTIATE_TEST_SUITE_P(Rows, FormatRowTest,
                         ::testing::Values(RowCase{"ChosenFormatWins", ".png", 4, "/in/a.JPG", 3},
                                           RowCase{"ChosenTextTrimmedAndLowered", " .ICO\t", 5, "/in/a.bmp", 4},
                                           RowCase{"KeepUpperCaseJpg", "保留原格式", 0, "/in/a.JPG", 1},
                                           RowCase{"KeepJpegSkipped", "保留原格式", 0, "/in/a.jpeg", -1},
                                           RowCase{"KeepTiffSkipped", "保留原格式", 0, "/in/a.tiff", -1},
                                           RowCase{"KeepExif", "保留原格式", 0, "/in/a.Exif", 5},
                                           RowCase{"KeepWmf", "保留原格式", 0, "/in/a.wmf", 8},
                                           RowCase{"KeepNoExtension", "保留原格式", 0, "/in/README", -1},
                                           RowCase{"NoEntrySelected", "", -1, "/in/a.png", -1},
                                           RowCase{"IndexOtherThanKeepDoesNotKeep", "", 3, "/in/a.png", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
  const char* name;
  const char* folder;
  const char* source;
  const char* extension;
  const char* path;
};

class OutputPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathTest, JoinsWithOneSlash) {
  const PathCase& c = GetParam();
  EXPECT_EQ(OutputPathFor(c.folder, c.source, c.extension), c.path);
}

// Trailing slashes collapse to one, so "/out//" and "/out" both give "/out/", and an empty folder
// gives a bare name. Only the last dot ends the stem ("a.b.png" keeps "a.b"), a name that is only
// an extension keeps an empty stem, and spaces around the name are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputPathTest,
    ::testing::Values(PathCase{"FolderWithSlash", "/out/", "/in/Photo.JPG", ".png", "/out/Photo.png"},
                      PathCase{"FolderWithoutSlash", "/out", "/in/Photo.JPG", ".png", "/out/Photo.png"},
                      PathCase{"FolderWithSlashes", "/out//", "/in/a.gif", ".gif", "/out/a.gif"},
                      PathCase{"Root", "/", "/in/a.gif", ".bmp", "/a.bmp"},
                      PathCase{"NoFolderText", "", "/in/a.gif", ".bmp", "a.bmp"},
                      PathCase{"TwoDots", "out/", "/in/a.b.png", ".jpg", "out/a.b.jpg"},
                      PathCase{"OnlyAnExtension", "out/", "/in/.gif", ".png", "out/.png"},
                      PathCase{"TrimmedName", "out/", "/in/  x.Gif ", ".bmp", "out/x.bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IconSizedCopyTest, NearestSampleOfTheWholePicture) {
  // 64 x 64 of 2 x 2 blocks, each block its own colour: the copy takes one
  // pixel of each block, unsmoothed.
  TBitmap src(64, 64, TPixelFormat::pf24bit);
  // Each 2 x 2 block gets a distinct colour. Red and green step by 8 per block (0 to 248, inside a
  // byte) and blue alternates 0 and 255 like a chequerboard, so a sample taken from the wrong
  // block fails.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) src.SetPixel(x, y, RGB(x / 2 * 8, y / 2 * 8, (x / 2 + y / 2) % 2 * 255));
  TBitmap icon = IconSizedCopy(src);
  ASSERT_EQ(icon.Width(), 32);
  ASSERT_EQ(icon.Height(), 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(icon.GetPixel(x, y), src.GetPixel(2 * x, 2 * y)) << x << "," << y;

  TBitmap tiny(3, 1, TPixelFormat::pf24bit);
  tiny.SetPixel(0, 0, clRed);
  tiny.SetPixel(2, 0, clBlack);
  // Growing 3 x 1 to 32 x 32: the first column must sample source column 0, the last column source
  // column 2, and every row samples the single source row.
  TBitmap grown = IconSizedCopy(tiny);
  EXPECT_EQ(grown.GetPixel(0, 31), clRed);
  EXPECT_EQ(grown.GetPixel(31, 0), clBlack);
}

}  // namespace
}  // namespace sg
