#include "gfx/Paths.h"

#include <gtest/gtest.h>

namespace sg {
namespace {

struct NameCase {
  const char* name;
  const char* path;
  const char* ext;
  const char* base;
};

const NameCase kNames[] = {
    {"UpperCaseExtensionLowered", "/home/a/Photo.JPG", ".jpg", "Photo"},
    {"BackslashAndColonAreOrdinary", "C:\\a\\Photo.JPG", ".jpg", "C:\\a\\Photo"},
    {"TwoDotsLastCounts", "/p/a.b.png", ".png", "a.b"},
    {"BlanksTrimmed", "/p/  x.Gif ", ".gif", "x"},
    {"ControlCharactersTrimmed", "/p/\tx.PNG\n", ".png", "x"},
    {"OnlyAnExtension", "/p/.gif", ".gif", ""},
    {"NoDot", "/p/photo", "", "photo"},
    {"DotInFolderDoesNotCount", "/my.pics/photo", "", "photo"},
    {"NoFolder", "shot.Tif", ".tif", "shot"},
    {"TrailingSlash", "/p/q/", "", ""},
    {"NonAsciiKeepsCase", "/相册/照片.ÄJPG", ".Äjpg", "照片"},
    {"InnerBlankKept", "/p/my photo.jpeg", ".jpeg", "my photo"},
};

class PathFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(PathFileNames, ExtensionAndBaseName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(GetFileExt(c.path), c.ext);
  EXPECT_EQ(GetFileBaseName(c.path), c.base);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathFileNames, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

struct PosCase {
  const char* name;
  const char* sub;
  const char* text;
  int start;
  int expected;
};

const PosCase kPositions[] = {
    {"LastDotFromEnd", ".", "a.b.c", -1, 4},
    {"MatchAfterStartNotFound", "B", "abc", 1, 0},
    {"CaseInsensitive", "B", "abc", 2, 2},
    {"TwoCharactersFromEnd", "bc", "abc", -1, 2},
    {"StartBeyondTextPulledBack", "b", "abc", 10, 2},
    {"OverlappingPicksLastBeforeStart", "ab", "abab", 3, 3},
    {"StartZero", "a", "abc", 0, 0},
    {"StartMinusTwo", "a", "abc", -2, 0},
    {"SubLongerThanText", "abcd", "abc", -1, 0},
    {"PositionsCountCharacters", ".", "照片.jpg", -1, 3},
    {"UnicodeCaseFolding", "Ä", "xäy", -1, 2},
    {"GreekCaseFolding", "Σ", "ασ", -1, 2},
    {"EmptyText", ".", "", -1, 0},
};

class LastPosTextTest : public testing::TestWithParam<PosCase> {};

TEST_P(LastPosTextTest, Finds) {
  const PosCase& c = GetParam();
  EXPECT_EQ(LastPosText(c.sub, c.text, c.start), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, LastPosTextTest, testing::ValuesIn(kPositions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg
