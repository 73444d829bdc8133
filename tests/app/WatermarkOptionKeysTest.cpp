// The settings keys of the watermark options beyond the original 31: value
// rules, defaults, and where the save writes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "app/Settings.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

struct KeyCase {
  const char* name;
  const char* key;       // SECTION/KEY
  const char* text;      // nullptr: absent
  const char* expected;  // the value the save writes back
  // Test listings show the case by its name.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

// Restored from a file holding only this key, then saved.
std::string RoundTrip(const char* key, const char* text) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  const std::string path = std::filesystem::temp_directory_path() / ("sg-keys-" + std::to_string(::getpid()) + ".ini");
  std::string k = key;
  // Splits at the first slash: "word/outline_color" gives section "word" and key "outline_color".
  const std::string section = k.substr(0, k.find('/'));
  const std::string name = k.substr(k.find('/') + 1);
  {
    std::ofstream out(path);
    out << "[" << section << "]\n";
    // With no text only the section header is written, so the key is absent and restoring must
    // supply its default.
    if (text) out << name << "=" << text << "\n";
  }
  MemoryOptionSet o;
  RestoreOptions(o, path);
  std::remove(path.c_str());
  // The temporary file is already gone here, so the value comes from the restored option set
  // alone.
  return OptionText(o, *FindOption(section, name));
}

class NewKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(NewKeyTest, FollowsTheFilesValueRules) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(RoundTrip(c.key, c.text), c.expected);
}

// Numbers may be decimal, "0x" hex or "$" hex ("0x19" gives 25, "$A" gives 10) and are clamped to
// each key's range (image size 250 becomes 100, angle -720 becomes -180); text that is not a
// number falls back to the default, tile counts as on only for "1", and an empty value is off.
INSTANTIATE_TEST_SUITE_P(
    Settings, NewKeyTest,
    testing::Values(
        KeyCase{"ImageSizeAbsentIsOwnSize", "image/size", nullptr, "0"},
        KeyCase{"ImageSizeHex", "image/size", "0x19", "25"}, KeyCase{"ImageSizeClampsHigh", "image/size", "250", "100"},
        KeyCase{"ImageSizeNotANumberIsTheDefault", "image/size", "big", "0"},
        KeyCase{"WordSizeDollarHex", "word/size", "$A", "10"}, KeyCase{"MarginClamps", "image/margin", "99999", "2000"},
        KeyCase{"WordMarginNegativeClamps", "word/margin", "-4", "0"},
        KeyCase{"TileOnlyOneIsOn", "image/tile", "true", "0"}, KeyCase{"WordTileOn", "word/tile", "1", "1"},
        KeyCase{"GapAbsentIs50", "image/tile_gap", nullptr, "50"},
        KeyCase{"WordGapClamps", "word/tile_gap", "3000", "2000"},
        KeyCase{"AngleClampsLow", "word/angle", "-720", "-180"}, KeyCase{"AngleNegative", "word/angle", "-45", "-45"},
        KeyCase{"OutlineAbsentIsOff", "word/outline", nullptr, "0"},
        KeyCase{"OutlineColourAbsentIsWhite", "word/outline_color", nullptr, "16777215"},
        KeyCase{"OutlineColourHex", "word/outline_color", "0xFF", "255"},
        KeyCase{"OutlineWidthClampsToOne", "word/outline_width", "0", "1"},
        KeyCase{"OutlineWidthClampsTo20", "word/outline_width", "21", "20"},
        KeyCase{"ShrinkOnlyOn", "output/shrink_only", "1", "1"},
        KeyCase{"ShrinkOnlyEmptyIsOff", "output/shrink_only", "", "0"},
        KeyCase{"CropAnchorClampsHigh", "output/crop_anchor", "12", "8"},
        KeyCase{"CropAnchorClampsLow", "output/crop_anchor", "-1", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NewKeyTest, SaveWritesThemAfterTheOriginalKeysOfTheirSections) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("sg-keys-save-" + std::to_string(::getpid()) + ".ini");
  MemoryOptionSet o;
  // Only the angle differs from its default, so the saved text shows angle=30 among default
  // values.
  o.SetValue(Control::e_word_angle, 30);
  SaveOptions(o, path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  const std::string ini = text.str();
  // find returns npos when a block is absent, so each EXPECT_LT below demands that the whole block
  // is present, in that exact order, before the next section header.
  const auto at = [&ini](const char* s) { return ini.find(s); };
  EXPECT_LT(at("\ny=0\nsize=0\nmargin=0\ntile=0\ntile_gap=50\n[word]"), std::string::npos);
  EXPECT_LT(at("\ny=0\nsize=0\nmargin=0\ntile=0\ntile_gap=50\nangle=30\noutline=0\noutline_color=16777215\n"
               "outline_width=1\n[output]"),
            std::string::npos);
  // Keys of later options may follow in the section.
  EXPECT_LT(at("\nheight=500\nshrink_only=0\ncrop_anchor=0\n"), std::string::npos);
}

TEST(NewKeyTest, SetReachesEveryNewKey) {
  MemoryOptionSet o;
  for (const char* key : {"image/size", "word/size", "image/margin", "word/margin", "image/tile", "word/tile",
                          "image/tile_gap", "word/tile_gap", "word/angle", "word/outline", "word/outline_color",
                          "word/outline_width", "output/shrink_only", "output/crop_anchor"}) {
    const std::string k = key;
    const std::string section = k.substr(0, k.find('/')), name = k.substr(k.find('/') + 1);
    const OptionSpec* option = FindOption(section, name);
    ASSERT_NE(option, nullptr) << key;
    // "1" fits the range of every listed key, so it must read back unchanged.
    SetOption(o, section, name, "1");
    EXPECT_EQ(OptionText(o, *option), "1") << key;
  }
  // Unlike restoring, where bad text takes the default, setting rejects text that is not a number
  // by throwing.
  EXPECT_THROW(SetOption(o, "word", "angle", "steep"), EConvertError);
}

}  // namespace
}  // namespace sg
