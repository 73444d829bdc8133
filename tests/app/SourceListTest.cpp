/*
 * Checks the picture-source helpers through their visible results. IsPictureFile judges a path by
 * the text after the last dot of its last slash-separated part, trimmed and compared without
 * regard to letter case. AddSource, AddSourceFolder and SourceSet append to a list and refuse
 * exact, case-sensitive duplicates. NaturalLess orders names by the value of their digit runs.
 * ScanPictureFolder returns one folder's picture files in that natural order. The folder tests
 * each build their files in a fresh temporary folder, which TearDown deletes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/SourceList.h"

namespace sg {
namespace {

namespace fs = std::filesystem;

// One classification case; name becomes the test's suffix, so it must be a valid, unique test-name
// fragment.
struct PictureFileCase {
  const char* name;
  const char* path;
  bool picture;
};

class IsPictureFileTest : public ::testing::TestWithParam<PictureFileCase> {};

TEST_P(IsPictureFileTest, Classifies) {
  // Streaming the path makes a failing case show which input was misjudged.
  EXPECT_EQ(IsPictureFile(GetParam().path), GetParam().picture) << GetParam().path;
}

// ".tiff" is rejected while ".tif" is accepted; backslashes are not separators, so
// "C:\\pics\\x.wmf" ends in ".wmf"; "x.png;" fails because its extension is "png;"; a bare ".gif"
// name still counts.
INSTANTIATE_TEST_SUITE_P(
    Names, IsPictureFileTest,
    ::testing::Values(
        PictureFileCase{"UpperCase", "/a/b.PNG", true}, PictureFileCase{"Jpeg", "/a/b.jpeg", true},
        PictureFileCase{"Exif", "/a/b.Exif", true}, PictureFileCase{"TiffIsNotScanned", "/a/b.tiff", false},
        PictureFileCase{"TifIs", "/a/b.tif", true}, PictureFileCase{"OnlyAnExtension", "/a/.gif", true},
        PictureFileCase{"NoDot", "/a/gif", false}, PictureFileCase{"DotInFolderOnly", "/my.png/photo", false},
        PictureFileCase{"TwoDots", "/a/x.txt.bmp", true}, PictureFileCase{"LastDotCounts", "/a/x.bmp.txt", false},
        PictureFileCase{"TrimmedBlanks", "/a/  x.Gif ", true}, PictureFileCase{"PrefixOfExtension", "/a/x.jp", false},
        PictureFileCase{"ListSeparatorInName", "/a/x.png;", false},
        PictureFileCase{"BackslashIsAName", "C:\\pics\\x.wmf", true}, PictureFileCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparison is exact, so "Photo" and "photo" are two entries; a refused add returns false and
// leaves the list as it was, and accepted adds go to the end.
TEST(SourceListTest, DuplicatesAreCaseSensitive) {
  std::vector<std::string> list;
  EXPECT_TRUE(AddSource(list, "/p/Photo.png"));
  EXPECT_FALSE(AddSource(list, "/p/Photo.png"));
  EXPECT_TRUE(AddSource(list, "/p/photo.png"));
  EXPECT_EQ(list, (std::vector<std::string>{"/p/Photo.png", "/p/photo.png"}));
}

struct NaturalCase {
  const char* name;
  const char* less;
  const char* greater;
};

class NaturalLessTest : public ::testing::TestWithParam<NaturalCase> {};

TEST_P(NaturalLessTest, Orders) {
  // Checking both directions proves the pair is strictly ordered, not merely unequal.
  EXPECT_TRUE(NaturalLess(GetParam().less, GetParam().greater));
  EXPECT_FALSE(NaturalLess(GetParam().greater, GetParam().less));
}

// Ties on number value and letter case still order strictly: "img01" before "img1", "A" before
// "a". The 20-digit numbers exceed the 64-bit unsigned range, so digit runs must be compared
// without converting them to a fixed-size integer.
INSTANTIATE_TEST_SUITE_P(
    Names, NaturalLessTest,
    ::testing::Values(NaturalCase{"NumberValue", "img2.png", "img10.png"},
                      NaturalCase{"LetterCaseIgnored", "apple.png", "Banana.png"},
                      NaturalCase{"PrefixFirst", "img.png", "img1.png"},
                      NaturalCase{"LeadingZerosTie", "img01.png", "img1.png"}, NaturalCase{"CaseTie", "A.png", "a.png"},
                      NaturalCase{"LongNumbers", "p99999999999999999998.png", "p99999999999999999999.png"}),
    [](const auto& info) { return std::string(info.param.name); });

class FolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sg-scan-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern must be a writable array; an ASSERT failure
    // here ends the test before it runs.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes one byte so each file exists and is not empty.
  void Touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }

  std::string dir_;
};

// Only a.PNG, b.jpeg and the link survive: ".tiff" and ".txt" fail the extension rule, the dot-led
// ".e.jpg" is left out, the folder named f.bmp is neither taken nor searched, and the dangling
// link is dropped while the live one is listed under its own name.
TEST_F(FolderScanTest, TakesPictureFilesOfTheFolderOnly) {
  for (const char* name : {"a.PNG", "b.jpeg", "c.tiff", "d.txt", ".e.jpg"}) Touch(name);
  fs::create_directory(dir_ + "/f.bmp");
  Touch("f.bmp/inner.bmp");
  fs::create_symlink(dir_ + "/a.PNG", dir_ + "/link.gif");
  fs::create_symlink(dir_ + "/missing.gif", dir_ + "/dangling.gif");

  EXPECT_EQ(ScanPictureFolder(dir_), (std::vector<std::string>{dir_ + "/a.PNG", dir_ + "/b.jpeg", dir_ + "/link.gif"}));
}

TEST_F(FolderScanTest, NaturalOrderAndOneSlash) {
  for (const char* name : {"img10.jpg", "img2.jpg", "IMG3.jpg", "img1.jpg"}) Touch(name);
  std::vector<std::string> expected = {dir_ + "/img1.jpg", dir_ + "/img2.jpg", dir_ + "/IMG3.jpg", dir_ + "/img10.jpg"};
  EXPECT_EQ(ScanPictureFolder(dir_), expected);
  // A trailing slash on the folder must not produce "//" in the returned paths.
  EXPECT_EQ(ScanPictureFolder(dir_ + "/"), expected);
}

TEST_F(FolderScanTest, AddFolderKeepsEntriesAndDropsDuplicates) {
  Touch("a.png");
  Touch("b.png");
  std::vector<std::string> list = {"/elsewhere/z.png", dir_ + "/b.png"};
  // The return value counts only new entries: b.png is already listed, so only a.png counts, and
  // it is appended after the existing entries.
  EXPECT_EQ(AddSourceFolder(list, dir_), 1);
  EXPECT_EQ(list, (std::vector<std::string>{"/elsewhere/z.png", dir_ + "/b.png", dir_ + "/a.png"}));
}

TEST_F(FolderScanTest, SourceSetFollowsTheListRulesAndKnowsWhatTheListHeld) {
  Touch("a.png");
  Touch("b.png");
  std::vector<std::string> list = {"/p/Photo.png", dir_ + "/b.png"};
  // The set works on list itself, so every accepted add shows up in list, and the entries list
  // already holds are known as duplicates from the start.
  SourceSet set(list);
  EXPECT_TRUE(set.Contains("/p/Photo.png"));
  EXPECT_FALSE(set.Add("/p/Photo.png"));
  EXPECT_TRUE(set.Add("/p/photo.png"));
  EXPECT_EQ(set.AddFolder(dir_), 1);
  // A second scan of the same folder adds nothing because both files are now present.
  EXPECT_EQ(set.AddFolder(dir_), 0);
  EXPECT_EQ(list, (std::vector<std::string>{"/p/Photo.png", dir_ + "/b.png", "/p/photo.png", dir_ + "/a.png"}));
}

// A folder that does not exist yields an empty result rather than an error.
TEST_F(FolderScanTest, MissingFolderGivesNothing) { EXPECT_TRUE(ScanPictureFolder(dir_ + "/none").empty()); }

}  // namespace
}  // namespace sg
