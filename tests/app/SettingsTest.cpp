/*
 * Exercises reading and writing the settings file on real files in fresh temporary folders.
 * RestoreOptions is fed small INI texts from a table to pin down defaults, number and flag
 * parsing, clamping and case rules. SaveOptions must write an exact text, round-trip through
 * RestoreOptions, update an existing file without losing foreign lines, and raise EFileError when
 * it cannot write. SettingsFilePath is checked against environment variables, and
 * FillDefaultOutputFolder against existing and unmakeable folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/Settings.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

namespace fs = std::filesystem;

// Owns a unique folder made by mkdtemp for one test and removes it with everything inside when the
// object goes out of scope.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "sg_settings_XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer in place; pattern.data() is writable since C++17.
    path_ = ::mkdtemp(pattern.data());
  }
  // The top folder's owner permissions are restored before removal, and errors go to ec, so the
  // destructor never throws.
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  std::string Path(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

// Binary mode writes "\r\n" and multi-byte UTF-8 exactly as given. The temporary stream is flushed
// and closed at the end of the statement, before the test reads the file.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// With no file, restore reports no errors and leaves every option at the defaults checked below.
TEST(SettingsTest, FirstStartWithoutAFile) {
  TempFolder tmp;
  MemoryOptionSet o;
  EXPECT_TRUE(RestoreOptions(o, tmp.Path("VaZuraravev.ini")).empty());
  EXPECT_TRUE(o.ckb_image());  // on although the form has them off
  EXPECT_TRUE(o.ckb_word());
  EXPECT_EQ(o.ed_word(), "版权所有:Orlinde");
  EXPECT_EQ(o.rg_image(), 6);
  EXPECT_EQ(o.rg_word(), 4);
  EXPECT_EQ(o.SpeedButton12_Tag(), clGrayText);
  EXPECT_FALSE(o.ckb_ty());
  EXPECT_EQ(o.e_dir(), "");
  EXPECT_TRUE(o.ckb_orient());
  EXPECT_EQ(o.Metadata(), MetadataChoice::kKeep);
  // With e_dir empty, the first folder plus "output/" is chosen and created on disk.
  FillDefaultOutputFolder(o, tmp.Path("prog/"), tmp.Path("pictures/"));
  EXPECT_EQ(o.e_dir(), tmp.Path("prog/output/"));
  EXPECT_TRUE(fs::is_directory(tmp.Path("prog/output")));
}

// One restore case: the file text, an optional setup of current values, and the checks run after
// RestoreOptions.
struct RestoreCase {
  const char* name;
  const char* file;
  std::function<void(MemoryOptionSet&)> before;  // the current values, may be null
  std::function<void(const MemoryOptionSet&)> check;
};

// Numbers are clamped to a range (width 0 gives 1, 20000 gives 10000), while text that is not a
// number keeps the current value (500). Flags are on only for "1", after blanks and one pair of
// quotes are trimmed.
const RestoreCase kRestores[] = {
    {"PositionTwelveIsCellEight", "[image]\nPosition=12\n", nullptr, [](const auto& o) { EXPECT_EQ(o.rg_image(), 8); }},
    {"NegativePositionSelectsNone", "[word]\nPosition=-5\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.rg_word(), -1); }},
    {"WidthZeroRestoresOne", "[output]\nwidth=0\n", nullptr, [](const auto& o) { EXPECT_EQ(o.e_width(), 1); }},
    {"WidthTooLarge", "[output]\nwidth=20000\n", nullptr, [](const auto& o) { EXPECT_EQ(o.e_width(), 10000); }},
    {"WidthWordKeepsCurrent", "[output]\nwidth=abc\n", nullptr, [](const auto& o) { EXPECT_EQ(o.e_width(), 500); }},
    {"WidthEmptyKeepsCurrent", "[output]\nwidth=\n", nullptr, [](const auto& o) { EXPECT_EQ(o.e_width(), 500); }},
    {"WidthHex", "[output]\nwidth=0x1F\nheight=$20\n", nullptr,
     [](const auto& o) {
       // Both "0x" and "$" prefixes read as hex: 0x1F is 31 and $20 is 32.
       EXPECT_EQ(o.e_width(), 31);
       EXPECT_EQ(o.e_height(), 32);
     }},
    {"MalformedKeepsTheCurrentValue", "[image]\nTransparent=x\n", [](auto& o) { o.SetValue(Control::e_image, 30); },
     [](const auto& o) { EXPECT_EQ(o.e_image(), 30); }},
    {"MalformedCutIsZeroNotCurrent", "[output]\ncut=abc\n", [](auto& o) { o.SetItemIndex(Control::cb_cut, 2); },
     [](const auto& o) { EXPECT_EQ(o.cb_cut(), 0); }},
    {"MissingCutIsZero", "", [](auto& o) { o.SetItemIndex(Control::cb_cut, 2); },
     [](const auto& o) { EXPECT_EQ(o.cb_cut(), 0); }},
    {"TypeBeyondListDeselects", "[output]\ntype=15\n", nullptr,
     [](const auto& o) {
       // An index past the end of the list deselects the choice, so its text is empty too.
       EXPECT_EQ(o.cb_type(), -1);
       EXPECT_EQ(o.cb_type_Text(), "");
     }},
    {"TrueIsOff", "[Water]\nimage=true\n", nullptr, [](const auto& o) { EXPECT_FALSE(o.ckb_image()); }},
    {"EmptyIsOff", "[Water]\nimage=\n", nullptr, [](const auto& o) { EXPECT_FALSE(o.ckb_image()); }},
    {"OneWithBlanksIsOn", "[Water]\nword=  1 \t\n", nullptr, [](const auto& o) { EXPECT_TRUE(o.ckb_word()); }},
    {"QuotedOneIsOn", "[word]\nty=\"1\"\n", nullptr, [](const auto& o) { EXPECT_TRUE(o.ckb_ty()); }},
    {"OnlyOnePairOfQuotesGoes", "[word]\nlabel=\"\"a\"\"\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.ed_word(), "\"a\""); }},
    {"SingleQuotesGoToo", "[word]\nlabel='a b'\n", nullptr, [](const auto& o) { EXPECT_EQ(o.ed_word(), "a b"); }},
    {"UnmatchedQuoteStays", "[word]\nlabel=\"a\n", nullptr, [](const auto& o) { EXPECT_EQ(o.ed_word(), "\"a"); }},
    {"NamesMatchInAnyCase", "[WATER]\nIMAGE=0\n[Image]\ntransparent=7\n", nullptr,
     [](const auto& o) {
       // Section and key names match whatever their case.
       EXPECT_FALSE(o.ckb_image());
       EXPECT_EQ(o.e_image(), 7);
     }},
    {"FirstSectionAndKeyWin", "[image]\nTransparent=7\nTransparent=8\n[image]\nTransparent=9\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.e_image(), 7); }},
    {"CrLfAndBom", "\xEF\xBB\xBF[word]\r\nlabel=hi\r\n", nullptr, [](const auto& o) { EXPECT_EQ(o.ed_word(), "hi"); }},
    {"BlanksRoundNames", "  [ word ]  \n  label  =  x y  \n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.ed_word(), "x y"); }},
    {"KeyBeforeAnySectionIgnored", "label=x\n[word]\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.ed_word(), "版权所有:Orlinde"); }},
    {"MissingDirIsEmpty", "", [](auto& o) { o.SetText(Control::e_dir, "/x/"); },
     [](const auto& o) { EXPECT_EQ(o.e_dir(), ""); }},
    {"OrientZeroKeepsStoredPixels", "[output]\norient=0\n", nullptr,
     [](const auto& o) { EXPECT_FALSE(o.ckb_orient()); }},
    {"OrientTrueIsOff", "[output]\norient=true\n", nullptr, [](const auto& o) { EXPECT_FALSE(o.ckb_orient()); }},
    {"MetadataStrip", "[output]\nmetadata=0\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.Metadata(), MetadataChoice::kStrip); }},
    {"MetadataWithoutGps", "[output]\nmetadata=2\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.Metadata(), MetadataChoice::kKeepWithoutGps); }},
    {"MetadataBeyondListDeselectsAndKeeps", "[output]\nmetadata=7\n", nullptr,
     [](const auto& o) {
       // The out-of-range index deselects the list, yet Metadata() still reports the keep choice.
       EXPECT_EQ(o.cb_metadata(), -1);
       EXPECT_EQ(o.Metadata(), MetadataChoice::kKeep);
     }},
    {"MetadataWordIsTheDefault", "[output]\nmetadata=abc\n", [](auto& o) { o.SetItemIndex(Control::cb_metadata, 0); },
     [](const auto& o) { EXPECT_EQ(o.Metadata(), MetadataChoice::kKeep); }},
    {"GifPaletteAndAnimationOn", "[output]\ngif_palette=1\nanimation= 1\n", nullptr,
     [](const auto& o) {
       // A blank before the 1 is trimmed, so animation is on.
       EXPECT_TRUE(o.ckb_gif_palette());
       EXPECT_TRUE(o.ckb_animation());
     }},
    {"GifPaletteAndAnimationOnlyOneIsOn", "[output]\ngif_palette=2\nanimation=0x1\n",
     [](auto& o) {
       // Both flags start on, so the check shows that "2" and "0x1" switch them off; these flags
       // are not parsed as numbers.
       o.SetChecked(Control::ckb_gif_palette, true);
       o.SetChecked(Control::ckb_animation, true);
     },
     [](const auto& o) {
       EXPECT_FALSE(o.ckb_gif_palette());
       EXPECT_FALSE(o.ckb_animation());
     }},
    {"GifPaletteAndAnimationMissingAreOff", "[output]\ntype=3\n",
     [](auto& o) {
       // Missing flag keys turn the flags off rather than keeping their current values.
       o.SetChecked(Control::ckb_gif_palette, true);
       o.SetChecked(Control::ckb_animation, true);
     },
     [](const auto& o) {
       EXPECT_FALSE(o.ckb_gif_palette());
       EXPECT_FALSE(o.ckb_animation());
     }},
    {"GoneDirKeptUnchanged", "[output]\ndir=/nonexistent/sg/out/\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.e_dir(), "/nonexistent/sg/out/"); }},
    {"ShadowColourMalformedIsGreyText", "[word]\nty_color=grey\n",
     [](auto& o) { o.SetTag(Control::SpeedButton12_Tag, 5); },
     [](const auto& o) { EXPECT_EQ(o.SpeedButton12_Tag(), clGrayText); }},
    {"ShadowColourNegative", "[word]\nty_color=-16777208\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.SpeedButton12_Tag(), clWindowText); }},
    {"CharsetLowEightBits", "[word]\nfont_charset=390\n", nullptr,
     [](const auto& o) { EXPECT_EQ(o.Edt_word_Font().Charset, 134); }},
    {"StylesClearedThenAdded", "[word]\nfont_bold=1\nfont_Underline=yes\n",
     [](auto& o) {
       // Underline and italic start set, so the check shows the style set is cleared before
       // "font_bold=1" adds bold, and "yes" adds nothing.
       TFont f = o.Edt_word_Font();
       f.Style = fsUnderline | fsItalic;
       o.SetFont(Control::Edt_word_Font, f);
     },
     [](const auto& o) { EXPECT_EQ(o.Edt_word_Font().Style, static_cast<unsigned>(fsBold)); }},
    // Mended: a non-integer font value keeps the current one and the
    // restore goes on with every later key.
    {"FontSizeWordKeepsSizeAndGoesOn",
     "[word]\nfont_size=abc\nfont_color=255\nfont_charset=0\nfont_bold=1\n[image]\nStretch=1\n"
     "[output]\ntype=3\ndir=/o/\ncut=1\n[bmp2gif]\ntm=1\ndelay=70\n",
     nullptr,
     [](const auto& o) {
       // The size keeps its current value of 10, and every key after the malformed one, in all
       // sections, is still applied.
       EXPECT_EQ(o.Edt_word_Font().Size, 10);
       EXPECT_EQ(o.Edt_word_Font().Color, 255);
       EXPECT_EQ(o.Edt_word_Font().Charset, 0);
       EXPECT_EQ(o.Edt_word_Font().Style, static_cast<unsigned>(fsBold));
       EXPECT_TRUE(o.ckb_image_Stretch());
       EXPECT_EQ(o.cb_type(), 3);
       EXPECT_EQ(o.e_dir(), "/o/");
       EXPECT_EQ(o.cb_cut(), 1);
       EXPECT_TRUE(o.ckb_gif());
       EXPECT_EQ(o.e_gif(), 70);
     }},
    {"EmptyFontColourKeepsColour", "[word]\nfont_color=\nfont_size=$10\n", nullptr,
     [](const auto& o) {
       // An empty colour keeps the current colour, and "$10" is hex for 16.
       EXPECT_EQ(o.Edt_word_Font().Color, clWindowText);
       EXPECT_EQ(o.Edt_word_Font().Size, 16);
     }},
};

class SettingsRestoreTest : public testing::TestWithParam<RestoreCase> {};

// Writes the case's file, applies the optional setup, restores, then runs the case's checks.
TEST_P(SettingsRestoreTest, Restores) {
  const RestoreCase& c = GetParam();
  TempFolder tmp;
  const std::string path = tmp.Path("VaZuraravev.ini");
  WriteText(path, c.file);
  MemoryOptionSet o;
  if (c.before) c.before(o);
  RestoreOptions(o, path);
  c.check(o);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsRestoreTest, testing::ValuesIn(kRestores),
                         [](const auto& info) { return std::string(info.param.name); });

// One message per malformed font value, in file order, quoting the raw text, including the empty
// one.
TEST(SettingsTest, MalformedFontValuesAreReported) {
  TempFolder tmp;
  const std::string path = tmp.Path("VaZuraravev.ini");
  WriteText(path, "[word]\nfont_size=abc\nfont_charset=\n");
  MemoryOptionSet o;
  EXPECT_EQ(RestoreOptions(o, path),
            (std::vector<std::string>{"'abc' is not a valid integer value", "'' is not a valid integer value"}));
}

TEST(SettingsTest, LongLabelIsCutTo2047Characters) {
  TempFolder tmp;
  const std::string path = tmp.Path("VaZuraravev.ini");
  std::string label;
  // The label has 2100 characters alternating a one-byte and a multi-byte UTF-8 character.
  for (int i = 0; i < 2100; ++i) label += (i % 2) ? "字" : "a";
  WriteText(path, "[word]\nlabel=" + label + "\n");
  MemoryOptionSet o;
  RestoreOptions(o, path);
  std::string expected;
  // The expected label is the first 2047 characters, so the cut counts characters rather than
  // bytes.
  for (int i = 0; i < 2047; ++i) expected += (i % 2) ? "字" : "a";
  EXPECT_EQ(o.ed_word(), expected);
}

// Sets each option away from its default, so a key that is not saved or not restored shows up as a
// mismatch in the round trip.
void SetEveryOption(MemoryOptionSet& o) {
  o.SetChecked(Control::ckb_image, true);
  o.SetValue(Control::e_image, 30);
  o.SetItemIndex(Control::rg_image, 2);
  o.SetChecked(Control::ckb_word, false);
  o.SetValue(Control::e_word, 40);
  o.SetItemIndex(Control::rg_word, -1);
  o.SetChecked(Control::ckb_ty, true);
  o.SetTag(Control::SpeedButton12_Tag, 255);
  o.SetText(Control::ed_word, "水印 text");
  TFont f;
  f.Name = "Arial";
  f.Size = 24;
  f.Color = 65280;
  f.Charset = 0;
  f.Style = fsBold | fsUnderline | fsStrikeOut;
  o.SetFont(Control::Edt_word_Font, f);
  o.SetChecked(Control::ckb_image_Stretch, true);
  o.SetItemIndex(Control::cb_type, 4);
  o.SetText(Control::e_dir, "/tmp/out/");
  o.SetItemIndex(Control::cb_cut, 2);
  o.SetValue(Control::e_width, 640);
  o.SetValue(Control::e_height, 480);
  o.SetChecked(Control::ckb_image_xy, true);
  o.SetValue(Control::e_image_x, 11);
  o.SetValue(Control::e_image_y, 12);
  o.SetChecked(Control::ckb_word_xy, true);
  o.SetValue(Control::e_word_x, 21);
  o.SetValue(Control::e_word_y, 22);
  o.SetChecked(Control::ckb_gif, true);
  o.SetValue(Control::e_gif, 90);
  o.SetChecked(Control::ckb_orient, false);
  o.SetItemIndex(Control::cb_metadata, 2);
  o.SetChecked(Control::ckb_gif_palette, true);
  o.SetChecked(Control::ckb_animation, true);
}

TEST(SettingsTest, SaveWritesThe31KeysInOrderThenTheLaterOnesAndRestoresThem) {
  TempFolder tmp;
  const std::string path = tmp.Path("cfg/VaZuraravev.ini");  // the folder is made
  MemoryOptionSet saved;
  SetEveryOption(saved);
  SaveOptions(saved, path);
  // The whole file text must match exactly, including section order, key order and the spelling of
  // each key.
  EXPECT_EQ(ReadText(path),
            "[Water]\nimage=1\nword=0\n"
            "[image]\nTransparent=30\nPosition=2\nStretch=1\nxy=1\nx=11\ny=12\n"
            "size=0\nmargin=0\ntile=0\ntile_gap=50\n"
            "[word]\nTransparent=40\nPosition=-1\nty=1\nty_color=255\nlabel=水印 text\nfont_name=Arial\n"
            "font_size=24\nfont_color=65280\nfont_charset=0\nfont_bold=1\nfont_Italic=0\nfont_Underline=1\n"
            "font_StrikeOut=1\nxy=1\nx=21\ny=22\n"
            "size=0\nmargin=0\ntile=0\ntile_gap=50\nangle=0\noutline=0\noutline_color=16777215\noutline_width=1\n"
            "[output]\ntype=4\ndir=/tmp/out/\ncut=2\nwidth=640\nheight=480\n"
            "shrink_only=0\ncrop_anchor=0\njpeg_mode=0\norient=0\nmetadata=2\ngif_palette=1\nanimation=1\n"
            "[bmp2gif]\ntm=1\ndelay=90\n");
  MemoryOptionSet restored;
  RestoreOptions(restored, path);
  // Every option listed in OptionTable is compared in its text form, naming section and key on
  // failure.
  for (const OptionSpec& option : OptionTable())
    EXPECT_EQ(OptionText(restored, option), OptionText(saved, option)) << option.section << "/" << option.key;
}

// Restoring from a missing file gives the defaults, and saving them must write the system colours
// as the negative numbers below.
TEST(SettingsTest, DefaultsWriteSystemColoursAsNegativeNumbers) {
  TempFolder tmp;
  const std::string path = tmp.Path("VaZuraravev.ini");
  MemoryOptionSet o;
  RestoreOptions(o, path);
  SaveOptions(o, path);
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("ty_color=-16777199\n"), std::string::npos);
  EXPECT_NE(text.find("font_color=-16777208\n"), std::string::npos);
  EXPECT_NE(text.find("label=版权所有:Orlinde\n"), std::string::npos);
}

TEST(SettingsTest, SaveUpdatesInPlaceAndKeepsOtherLines) {
  TempFolder tmp;
  const std::string path = tmp.Path("VaZuraravev.ini");
  // The existing file has a comment line, an upper-case key, a key unknown to the program, a blank
  // line and a foreign section.
  WriteText(path, "; mine\n[bmp2gif]\nDELAY=7\nextra=keep\n\n[other]\nk=v\n");
  MemoryOptionSet o;
  SaveOptions(o, path);
  const std::string text = ReadText(path);
  // rfind at position 0 checks for a prefix. DELAY is matched in any case and rewritten as "delay"
  // with the current value 500. "extra" and the comment stay. The missing "tm" is added at the end
  // of its section, before the blank line, and new sections follow the foreign one.
  EXPECT_EQ(text.rfind("; mine\n[bmp2gif]\ndelay=500\nextra=keep\ntm=0\n\n[other]\nk=v\n[Water]\n", 0), 0u) << text;
}

// A save that cannot write says so with the path, as the system's own error.
void ExpectUnableToWrite(const std::string& path) {
  // Passes only if SaveOptions throws EFileError with exactly "Unable to write to " and the path.
  // Returning without an exception fails the test, and any other exception type escapes and fails
  // it as well.
  MemoryOptionSet o;
  try {
    SaveOptions(o, path);
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
}

TEST(SettingsTest, FailedSaveRaisesUnableToWrite) {
  // Permission bits do not stop root, so the save would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempFolder tmp;
  fs::create_directory(tmp.Path("ro"));
  const std::string path = tmp.Path("ro/VaZuraravev.ini");
  WriteText(path, "[Water]\nimage=0\n");
  // The folder loses its write permission while the file keeps its own; the save must still fail.
  fs::permissions(tmp.Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  ExpectUnableToWrite(path);
  // Write permission comes back so the file can be read and TempFolder can delete it, since its
  // destructor restores only the top folder.
  fs::permissions(tmp.Path("ro"), fs::perms::owner_all);
  EXPECT_EQ(ReadText(path), "[Water]\nimage=0\n");  // the earlier file is intact
}

// The parent path is a regular file, so the folder for the settings file cannot be made.
TEST(SettingsTest, FailedSaveIntoAFileInPlaceOfTheFolder) {
  TempFolder tmp;
  WriteText(tmp.Path("blocker"), "x");
  const std::string path = tmp.Path("blocker/VaZuraravev.ini");
  ExpectUnableToWrite(path);
}

struct PathCase {
  const char* name;
  const char* xdg;  // nullptr: unset
  const char* home;
  const char* expected;
};

// An empty or relative XDG_CONFIG_HOME is treated like an unset one, and the path falls back to
// HOME plus "/.config".
const PathCase kPaths[] = {
    {"XdgConfigHome", "/cfg", "/home/u", "/cfg/VaZuraravev.ini"},
    {"UnsetUsesHome", nullptr, "/home/u", "/home/u/.config/VaZuraravev.ini"},
    {"EmptyUsesHome", "", "/home/u", "/home/u/.config/VaZuraravev.ini"},
    {"RelativeIsIgnored", "rel/cfg", "/home/u", "/home/u/.config/VaZuraravev.ini"},
};

class SettingsPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(SettingsPathTest, Locates) {
  const PathCase& c = GetParam();
  // Values are copied into strings at once, because setenv may overwrite the storage getenv
  // returned.
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  if (c.xdg)
    ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", c.home, 1);
  const std::string got = SettingsFilePath();
  // The environment is put back before the check, so a failing case does not leak its variables
  // into later tests.
  if (oldXdg)
    ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  // HOME is restored only if it was set before; otherwise it keeps the case's value.
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsPathTest, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// A non-empty e_dir is left as it is, and no folder is created, not even the missing one it names.
TEST(SettingsTest, DefaultOutputFolderOnlyWhenEmpty) {
  TempFolder tmp;
  MemoryOptionSet o;
  o.SetText(Control::e_dir, tmp.Path("gone/"));
  FillDefaultOutputFolder(o, tmp.Path("prog/"), tmp.Path("pictures/"));
  EXPECT_EQ(o.e_dir(), tmp.Path("gone/"));
  EXPECT_FALSE(fs::exists(tmp.Path("gone")));
  EXPECT_FALSE(fs::exists(tmp.Path("prog")));
  EXPECT_FALSE(fs::exists(tmp.Path("pictures")));
}

// When the first folder cannot be made, the second path is used as given and created.
TEST(SettingsTest, DefaultOutputFolderFallsBackWhenTheProgramFolderCannotTakeIt) {
  TempFolder tmp;
  // A folder below a plain file can never be made, whoever runs the test.
  { std::ofstream(tmp.Path("file")) << "x"; }
  MemoryOptionSet o;
  FillDefaultOutputFolder(o, tmp.Path("file/prog/"), tmp.Path("pictures/output/"));
  EXPECT_EQ(o.e_dir(), tmp.Path("pictures/output/"));
  EXPECT_TRUE(fs::is_directory(tmp.Path("pictures/output")));
}

}  // namespace
}  // namespace sg
