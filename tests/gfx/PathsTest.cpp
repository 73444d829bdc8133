/*
 * Checks the path-name helpers and the ASCII case helpers against tables of cases. Each NameCase
 * row goes through GetFileExt, GetFileBaseName and FileExtensionAsTyped, so one row fixes all
 * three readings of the same path. Each PosCase row goes through LastPosText. Rows also name their
 * test instances, so each name must be unique and usable as a test name.
 */
#include <gtest/gtest.h>

#include "gfx/AsciiCase.h"
#include "gfx/Paths.h"

namespace sg {
namespace {

// Rows show ext and base trimmed of blanks and control characters, ext lowered only in ASCII
// letters, and only '/' splitting folders, so "C:\\a\\Photo.JPG" keeps "C:\\a\\Photo" as its base.
struct NameCase {
  const char* name;
  const char* path;
  const char* ext;
  const char* base;
  const char* typed;  // the extension as typed, nothing trimmed
};

const NameCase kNames[] = {
    {"UpperCaseExtensionLowered", "/home/a/Photo.JPG", ".jpg", "Photo", ".JPG"},
    {"BackslashAndColonAreOrdinary", "C:\\a\\Photo.JPG", ".jpg", "C:\\a\\Photo", ".JPG"},
    {"TwoDotsLastCounts", "/p/a.b.png", ".png", "a.b", ".png"},
    {"BlanksTrimmed", "/p/  x.Gif ", ".gif", "x", ".Gif "},
    {"ControlCharactersTrimmed", "/p/\tx.PNG\n", ".png", "x", ".PNG\n"},
    {"OnlyAnExtension", "/p/.gif", ".gif", "", ".gif"},
    {"NoDot", "/p/photo", "", "photo", ""},
    {"DotInFolderDoesNotCount", "/my.pics/photo", "", "photo", ""},
    {"NoFolder", "shot.Tif", ".tif", "shot", ".Tif"},
    {"TrailingSlash", "/p/q/", "", "", ""},
    {"NonAsciiKeepsCase", "/相册/照片.ÄJPG", ".Äjpg", "照片", ".ÄJPG"},
    {"InnerBlankKept", "/p/my photo.jpeg", ".jpeg", "my photo", ".jpeg"},
};

class PathFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(PathFileNames, ExtensionAndBaseName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(GetFileExt(c.path), c.ext);
  EXPECT_EQ(GetFileBaseName(c.path), c.base);
  EXPECT_EQ(FileExtensionAsTyped(c.path), c.typed);
}

// The lambda turns each row's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Paths, PathFileNames, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

struct PosCase {
  const char* name;
  const char* sub;
  const char* text;
  // -1 searches from the end, and a match must begin at or before start. So "B" in "abc" from 1
  // gives 0 and from 2 gives 2. A start past the end is pulled back, and 0 or -2 find nothing.
  int start;
  // A 1-based position counted in characters, with 0 when nothing matches. The last dot of "a.b.c"
  // is 4, and in "照片.jpg" the dot is 3.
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

// Only ASCII letters change case; UTF-8 bytes and the locale play no part.
TEST(AsciiCase, LowersAndComparesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower("Image/PNG-[Z]"), "image/png-[z]");
  EXPECT_EQ(AsciiLower("ÄÖ.JPG"), "ÄÖ.jpg");
  EXPECT_TRUE(SameIgnoringAsciiCase("Output", "oUTPUT"));
  EXPECT_FALSE(SameIgnoringAsciiCase("ä", "Ä"));
  EXPECT_FALSE(SameIgnoringAsciiCase("@", "`"));  // 'A' - 1 and 'a' - 1
  EXPECT_FALSE(SameIgnoringAsciiCase("[", "{"));  // 'Z' + 1 and 'z' + 1
  EXPECT_FALSE(SameIgnoringAsciiCase("ab", "abc"));
}

}  // namespace
}  // namespace sg
