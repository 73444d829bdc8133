/*
 * Table-driven checks of how GetFileExt and GetFileBaseName split a path into a lowered extension
 * and a base name, and of how LastPosText finds the last case-insensitive match of a substring at
 * or before a start position. Each table row is a separate parameterised case, so a failure names
 * the row that broke.
 */
#include "app/Paths.h"

#include <gtest/gtest.h>

namespace sg {
namespace {

struct NameCase {
  const char* name;
  const char* path;
  const char* ext;
  const char* base;
};

// Each row gives the path and the extension and base name it must yield. Only the extension is
// lowered, blanks and control characters at the ends are trimmed, and only the text after the last
// '/' counts as the name.
const NameCase kNames[] = {
    {"upper-case extension is lowered, base keeps case", "/home/a/Photo.JPG", ".jpg", "Photo"},
    {"backslash and colon are ordinary characters", "C:\\a\\Photo.JPG", ".jpg", "C:\\a\\Photo"},
    {"two dots: the last one counts", "/p/a.b.png", ".png", "a.b"},
    {"blanks round the name are trimmed", "/p/  x.Gif ", ".gif", "x"},
    {"control characters are trimmed too", "/p/\tx.PNG\n", ".png", "x"},
    {"only an extension", "/p/.gif", ".gif", ""},
    {"no dot", "/p/photo", "", "photo"},
    {"dot in a folder name does not count", "/my.pics/photo", "", "photo"},
    {"no folder at all", "shot.Tif", ".tif", "shot"},
    {"trailing slash leaves no name", "/p/q/", "", ""},
    {"non-ASCII letters keep their case", "/相册/照片.ÄJPG", ".Äjpg", "照片"},
    {"blank inside is kept", "/p/my photo.jpeg", ".jpeg", "my photo"},
};

class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, ExtensionAndBaseName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(GetFileExt(c.path), c.ext);
  EXPECT_EQ(GetFileBaseName(c.path), c.base);
}

// gtest accepts only letters, digits and '_' in test names, so every other character becomes '_',
// e.g. "no dot" becomes "no_dot". The cast to unsigned char keeps isalnum defined for the bytes of
// non-ASCII names.
INSTANTIATE_TEST_SUITE_P(Paths, FileNames, testing::ValuesIn(kNames),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

struct PosCase {
  const char* name;
  const char* sub;
  const char* text;
  int start;
  int expected;
};

// Results are 1-based character positions, and 0 means not found. For example, the last '.' in
// "a.b.c" is the fourth character, so the result is 4. In "abab" with start 3, the match starting
// at 3 wins over the one at 1. A start of -1 searches from the end.
const PosCase kPositions[] = {
    {"last dot from the end", ".", "a.b.c", -1, 4},
    {"match beginning after start is not found", "B", "abc", 1, 0},
    {"case does not matter", "B", "abc", 2, 2},
    {"two characters from the end", "bc", "abc", -1, 2},
    {"start beyond the text is pulled back", "b", "abc", 10, 2},
    {"overlapping candidates pick the last at or before start", "ab", "abab", 3, 3},
    {"start below one finds nothing", "a", "abc", 0, 0},
    {"start below minus one finds nothing", "a", "abc", -2, 0},
    {"sub longer than text", "abcd", "abc", -1, 0},
    {"positions count characters, not bytes", ".", "照片.jpg", -1, 3},
    {"Unicode case folding", "Ä", "xäy", -1, 2},
    {"Greek case folding", "Σ", "ασ", -1, 2},
    {"empty text", ".", "", -1, 0},
};

class LastPos : public testing::TestWithParam<PosCase> {};

TEST_P(LastPos, Finds) {
  const PosCase& c = GetParam();
  EXPECT_EQ(LastPosText(c.sub, c.text, c.start), c.expected) << c.name;
}

// There is no name generator, so gtest numbers these cases; the row's name is attached to the
// failure message instead.
INSTANTIATE_TEST_SUITE_P(Paths, LastPos, testing::ValuesIn(kPositions));

}  // namespace
}  // namespace sg
