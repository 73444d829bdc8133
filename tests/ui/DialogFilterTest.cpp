/*
 * Checks that the main window's dialog filter strings parse into entries that keep their labels
 * and order, and that an entry matches a path by its file name's extension in any letter case. It
 * also checks that the Qt name filter built from an entry spells each letter in both cases.
 * ErrorBoxText adds a closing dot only after some final characters.
 */
#include <gtest/gtest.h>

#include "app/ui/DialogFilter.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/MainWindow.h"

namespace sg::test {
namespace {

// One row gives a dialog, the index of the parsed filter entry to test, a path, and whether that
// entry should list the path.
struct MatchCase {
  const char* name;
  const FileDialogSpec* dialog;
  int entry;
  const char* path;
  bool listed;
};

// The rows cover upper- and mixed-case extensions, and both ".tif" and ".tiff" under entry 0
// ("All") and entry 8. They also cover ".jpeg", which no pattern lists, and a dot that appears
// only in a folder name, which must not count as an extension.
const MatchCase kMatchCases[] = {
    {"CameraUpperCaseJpg", &Tf_main::OpenPictureDialog1, 0, "/p/DSC_0001.JPG", true},
    {"MixedCaseGif", &Tf_main::OpenPictureDialog1, 0, "/p/a.GiF", true},
    {"TiffUnderAll", &Tf_main::OpenPictureDialog1, 0, "/p/scan.tiff", true},
    {"TifUnderAll", &Tf_main::OpenPictureDialog1, 0, "/p/scan.TIF", true},
    {"JpegNotListed", &Tf_main::OpenPictureDialog1, 0, "/p/a.jpeg", false},
    {"TextNotListed", &Tf_main::OpenPictureDialog1, 0, "/p/a.txt", false},
    {"DotInFolderOnly", &Tf_main::OpenPictureDialog1, 0, "/p.png/readme", false},
    {"TiffEntryListsTiff", &Tf_main::OpenPictureDialog1, 8, "/p/x.tiff", true},
    {"TiffEntryListsTif", &Tf_main::OpenPictureDialog1, 8, "/p/x.tif", true},
    {"GifEntryOnlyGif", &Tf_main::OpenPictureDialog1, 1, "/p/x.png", false},
    {"Gif2bmpUpperCase", &Tf_main::OpenPictureDialog2, 0, "/p/ANIM.GIF", true},
    {"Tif2bmpTiff", &Tf_main::OpenPictureDialog3, 0, "/p/pages.tiff", true},
    {"Tif2bmpExif", &Tf_main::OpenPictureDialog3, 0, "/p/photo.EXIF", true},
    {"Tif2bmpSecondEntryTiff", &Tf_main::OpenPictureDialog3, 1, "/p/pages.tiff", true},
    {"Bmp2tifSave", &Tf_main::SavePictureDialog1, 0, "/p/out.TIF", true},
    {"Bmp2gifSave", &Tf_main::SavePictureDialog2, 0, "/p/out.gif", true},
};

class FilterMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FilterMatchTest, ListsFilesInAnyLetterCase) {
  const auto entries = ParseDialogFilter(GetParam().dialog->filter);
  // Guards the index so that a shorter parsed list fails here instead of reading past the end of
  // entries.
  ASSERT_LT(GetParam().entry, static_cast<int>(entries.size()));
  EXPECT_EQ(FilterMatches(entries[GetParam().entry], GetParam().path), GetParam().listed);
}

// Each test is named after the row's name field, so names must stay unique and made of letters.
INSTANTIATE_TEST_SUITE_P(Dialogs, FilterMatchTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A label is kept as written even when it lists fewer extensions than the entry's patterns. Entry
// 8 reads "*.tiff" but matches "*.tif" and "*.tiff", and OpenPictureDialog3's "All" shows two
// extensions over three patterns.
TEST(DialogFilter, KeepsTheLabelsAndEntryOrder) {
  const auto entries = ParseDialogFilter(Tf_main::OpenPictureDialog1.filter);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries[0].label, "All (*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tiff;*.exif)");
  EXPECT_EQ(entries[7].label, "*.png");
  EXPECT_EQ(entries[8].label, "*.tiff");
  EXPECT_EQ(entries[8].patterns, (std::vector<std::string>{"*.tif", "*.tiff"}));
  const auto tif = ParseDialogFilter(Tf_main::OpenPictureDialog3.filter);
  ASSERT_EQ(tif.size(), 3u);
  EXPECT_EQ(tif[0].label, "All (*.tiff;*.exif)");
  EXPECT_EQ(tif[0].patterns, (std::vector<std::string>{"*.tif", "*.tiff", "*.exif"}));
  EXPECT_EQ(tif[2].label, "*.exif");
}

// The label comes first, then the pattern in brackets with each letter as a two-case class, so
// "gif" becomes "[gG][iI][fF]".
TEST(DialogFilter, QtFilterSpellsEveryCase) {
  const FilterEntry entry{"GIF Image (*.gif)", {"*.gif"}};
  EXPECT_EQ(QtNameFilter(entry), "GIF Image (*.gif) (*.[gG][iI][fF])");
}

struct ErrorTextCase {
  const char* name;
  const char* message;
  const char* shown;
};

class ErrorBoxTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

// Going by the rows, the dot is added after a letter and after '/' (0x2F, just above '.'). It is
// not added after '!' (0x21), ')' (0x29) or '.' itself, and an empty message stays empty.
TEST_P(ErrorBoxTextTest, AppendsADotAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Report, ErrorBoxTextTest,
    ::testing::Values(
        ErrorTextCase{"Letter", "Unsupported GIF version", "Unsupported GIF version."},
        ErrorTextCase{"Bang", "Gdiplus Error!", "Gdiplus Error!"}, ErrorTextCase{"Dot", "Done.", "Done."},
        ErrorTextCase{"Slash", "/tmp/out/", "/tmp/out/."},
        ErrorTextCase{"Parenthesis", "Unknown picture file extension (.xyz)", "Unknown picture file extension (.xyz)"},
        ErrorTextCase{"Quote", "'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        ErrorTextCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg::test
