/*
 * Checks the in-memory option set: the values a fresh set starts with, how each kind of setter
 * clamps or reads back, the integer parser behind typed text, change notification, the
 * section-and-key settings path, and that the option and control tables resolve back to their own
 * entries. The rule and parser cases are tables fed to two parameterized suites, and each case
 * names its own test through the instantiation lambda. Every test builds its own MemoryOptionSet,
 * so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compose/Options.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

// Pins every default of a fresh set, down to the font fields and the 118 x 118 watermark picture,
// so any change to a default is caught here first.
TEST(OptionSetTest, StartsAtTheFormDefaults) {
  MemoryOptionSet o;
  EXPECT_FALSE(o.ckb_image());
  EXPECT_FALSE(o.ckb_word());
  EXPECT_EQ(o.e_image(), 100);
  EXPECT_EQ(o.e_word(), 100);
  EXPECT_EQ(o.rg_image(), 6);
  EXPECT_EQ(o.rg_word(), 4);
  EXPECT_EQ(o.ed_word(), "版权所有:Orlinde");
  EXPECT_EQ(o.Edt_word_Font().Name, "宋体");
  EXPECT_EQ(o.Edt_word_Font().Size, 10);
  EXPECT_EQ(o.Edt_word_Font().Color, clWindowText);
  EXPECT_EQ(o.Edt_word_Font().Charset, 134);
  EXPECT_EQ(o.Edt_word_Font().Style, 0u);
  EXPECT_EQ(o.cb_type(), 0);
  EXPECT_EQ(o.cb_type_Text(), "保留原格式");
  EXPECT_EQ(o.cb_cut(), 0);
  EXPECT_EQ(o.e_dir(), "");
  EXPECT_EQ(o.e_width(), 500);
  EXPECT_EQ(o.e_height(), 500);
  EXPECT_EQ(o.e_gif(), 500);
  EXPECT_TRUE(o.ckb_orient());
  EXPECT_EQ(o.cb_metadata(), 1);
  // Text reads the display text of a list's current choice; index 1 is the default for
  // cb_metadata.
  EXPECT_EQ(o.Text(Control::cb_metadata), "全部保留");
  EXPECT_EQ(o.WatermarkPicture().Width(), 118);
  EXPECT_EQ(o.WatermarkPicture().Height(), 118);
}

// One write to a control and what reading it back must give. The field op picks the setter: kValue
// goes through SetValue, kText through SetText, kIndex through SetItemIndex.
struct RuleCase {
  const char* name;
  Control control;
  enum Op { kValue, kText, kIndex } op;
  int value;
  const char* text;
  int expected;
  const char* expectedText;  // nullptr: not checked
};

// Spins clamp into their range and their text follows, so 150 on e_image reads 100 and "100".
// Typed text behaves differently: "20000" reads as typed, while SetValue with the same number
// clamps to 10000. Text that fails to parse reads as the minimum (1 for e_width, 0 for e_image_x)
// but keeps its text. Radio indices clamp into -1..8, while a list deselects (-1, empty text) on
// any index outside its items; for example, 3 on cb_cut is one past its last index, 2.
const RuleCase kRules[] = {
    {"SpinClampsAboveMax", Control::e_image, RuleCase::kValue, 150, "", 100, "100"},
    {"SpinClampsBelowMin", Control::e_image, RuleCase::kValue, -3, "", 0, "0"},
    {"WidthZeroIsOne", Control::e_width, RuleCase::kValue, 0, "", 1, nullptr},
    {"WidthBeyondMax", Control::e_width, RuleCase::kValue, 20000, "", 10000, nullptr},
    {"DelayRange", Control::e_gif, RuleCase::kValue, 100001, "", 100000, nullptr},
    {"TypedTextReadsAsTyped", Control::e_width, RuleCase::kText, 0, "20000", 20000, "20000"},
    {"NonIntegerReadsAsMinimum", Control::e_width, RuleCase::kText, 0, "abc", 1, "abc"},
    {"EmptyReadsAsMinimum", Control::e_image_x, RuleCase::kText, 0, "", 0, ""},
    {"HexText", Control::e_width, RuleCase::kText, 0, "0x1F", 31, nullptr},
    {"RadioClampsHigh", Control::rg_image, RuleCase::kIndex, 12, "", 8, nullptr},
    {"RadioClampsLow", Control::rg_word, RuleCase::kIndex, -5, "", -1, nullptr},
    {"ListOutOfRangeDeselects", Control::cb_type, RuleCase::kIndex, 15, "", -1, ""},
    {"ListNegativeDeselects", Control::cb_cut, RuleCase::kIndex, -2, "", -1, ""},
    {"ListLastItem", Control::cb_type, RuleCase::kIndex, 9, "", 9, ".wmf"},
    {"ListJustPastEnd", Control::cb_cut, RuleCase::kIndex, 3, "", -1, ""},
    {"SizeRuleText", Control::cb_cut, RuleCase::kIndex, 2, "", 2, "缩放图片"},
};

class OptionRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(OptionRuleTest, Applies) {
  const RuleCase& c = GetParam();
  MemoryOptionSet o;
  switch (c.op) {
    case RuleCase::kValue: o.SetValue(c.control, c.value); break;
    case RuleCase::kText: o.SetText(c.control, c.text); break;
    case RuleCase::kIndex: o.SetItemIndex(c.control, c.value); break;
  }
  // kIndex cases compare the item index and all others compare the numeric value, so a list case
  // never reads Value.
  const int got = c.op == RuleCase::kIndex ? o.ItemIndex(c.control) : o.Value(c.control);
  EXPECT_EQ(got, c.expected);
  if (c.expectedText) {
    EXPECT_EQ(o.Text(c.control), c.expectedText);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OptionRuleTest, testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// One ParseInteger input; value is checked only when ok is true.
struct IntCase {
  const char* name;
  const char* text;
  bool ok;
  int value;
};

// Decimal takes an optional sign, and hex follows "$", "0x" or "0X". Hex is read as 32 bits and
// taken as signed, so "$FFFFFFFF" gives -1 and "$FF000011" keeps its high byte. Inputs fail if
// they exceed 32 bits, carry any blank, are empty, are a bare prefix or sign, or are not an
// integer at all.
const IntCase kInts[] = {
    {"Decimal", "12", true, 12},
    {"Negative", "-16777199", true, -16777199},
    {"Plus", "+7", true, 7},
    {"Dollar", "$1F", true, 31},
    {"ZeroX", "0x1F", true, 31},
    {"ZeroUpperX", "0X1f", true, 31},
    {"NegativeDollar", "-$10", true, -16},
    {"DollarAllBitsIsMinusOne", "$FFFFFFFF", true, -1},
    {"SystemColour", "$FF000011", true, static_cast<int>(0xFF000011u)},
    {"Max", "2147483647", true, 2147483647},
    {"Min", "-2147483648", true, -2147483647 - 1},
    {"DecimalOverflow", "2147483648", false, 0},
    {"HexOverflow", "$100000000", false, 0},
    {"Empty", "", false, 0},
    {"LeadingBlank", " 1", false, 0},
    {"TrailingBlank", "1 ", false, 0},
    {"Word", "abc", false, 0},
    {"BareZeroX", "0x", false, 0},
    {"BareDollar", "$", false, 0},
    {"BareSign", "-", false, 0},
    {"Fraction", "1.5", false, 0},
    {"True", "true", false, 0},
};

class ParseIntegerTest : public testing::TestWithParam<IntCase> {};

TEST_P(ParseIntegerTest, Parses) {
  const IntCase& c = GetParam();
  // The output is compared only on success, so the test does not fix what ParseInteger leaves in v
  // when it fails.
  int v = 12345;
  EXPECT_EQ(ParseInteger(c.text, v), c.ok);
  if (c.ok) {
    EXPECT_EQ(v, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, ParseIntegerTest, testing::ValuesIn(kInts),
                         [](const auto& info) { return std::string(info.param.name); });

// OnChange fires only when the stored value differs after the setter's rule runs. Setting 150
// clamps to the 100 already held, so it is silent. In contrast, cb_type 99 deselects from 0 to -1
// and does fire. The recorded order matches the order of the calls.
TEST(OptionSetTest, ChangeIsNotifiedOnlyWhenTheValueDiffers) {
  MemoryOptionSet o;
  std::vector<Control> changed;
  o.OnChange = [&](Control c) { changed.push_back(c); };
  o.SetValue(Control::e_image, 100);     // already 100
  o.SetValue(Control::e_image, 150);     // clamps to 100: no change
  o.SetChecked(Control::ckb_ty, false);  // already off
  o.SetItemIndex(Control::rg_word, 4);   // already 4
  EXPECT_TRUE(changed.empty());
  o.SetValue(Control::e_image, 40);
  o.SetChecked(Control::ckb_ty, true);
  o.SetItemIndex(Control::cb_type, 99);
  // A font is compared as a whole, so changing only Size fires one notification for Edt_word_Font.
  TFont f = o.Edt_word_Font();
  f.Size = 20;
  o.SetFont(Control::Edt_word_Font, f);
  EXPECT_EQ(changed,
            (std::vector<Control>{Control::e_image, Control::ckb_ty, Control::cb_type, Control::Edt_word_Font}));
}

// SetOption matches section and key regardless of case, parses the value as an integer, and hands
// it to the same rules as the setters, so "0x20" gives 32 and position 12 clamps to 8. A checkbox
// turns on for "1", and "true" leaves it off without throwing. The charset keeps the low 8 bits:
// 390 - 256 = 134. The dir value is stored as given, and metadata 2 maps to kKeepWithoutGps.
TEST(OptionSetTest, SetOptionUsesTheSettingsRules) {
  MemoryOptionSet o;
  SetOption(o, "WORD", "transparent", "40");
  EXPECT_EQ(o.e_word(), 40);
  SetOption(o, "output", "width", "0x20");
  EXPECT_EQ(o.e_width(), 32);
  SetOption(o, "image", "Position", "12");
  EXPECT_EQ(o.rg_image(), 8);
  SetOption(o, "Water", "image", "1");
  EXPECT_TRUE(o.ckb_image());
  SetOption(o, "Water", "image", "true");
  EXPECT_FALSE(o.ckb_image());
  SetOption(o, "word", "font_charset", "390");  // low 8 bits
  EXPECT_EQ(o.Edt_word_Font().Charset, 134);
  SetOption(o, "word", "font_Italic", "1");
  EXPECT_EQ(o.Edt_word_Font().Style, static_cast<unsigned>(fsItalic));
  SetOption(o, "output", "dir", "/tmp/out/");
  EXPECT_EQ(o.e_dir(), "/tmp/out/");
  SetOption(o, "output", "orient", "0");
  EXPECT_FALSE(o.ckb_orient());
  SetOption(o, "output", "metadata", "2");
  EXPECT_EQ(o.Metadata(), MetadataChoice::kKeepWithoutGps);
  EXPECT_THROW(SetOption(o, "output", "metadata", "gps"), EConvertError);
}

// A value that is not an integer throws EConvertError with the quoted message and leaves the old
// value (100) in place. An empty value throws the same way, and an unknown key throws the base
// Exception.
TEST(OptionSetTest, SetOptionRefusesNonIntegersAndUnknownKeys) {
  MemoryOptionSet o;
  try {
    SetOption(o, "image", "Transparent", "abc");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_EQ(o.e_image(), 100);
  EXPECT_THROW(SetOption(o, "word", "font_size", ""), EConvertError);
  EXPECT_THROW(SetOption(o, "image", "nope", "1"), Exception);
}

// Looking each entry up by its own section and key must return that same entry, so no two entries
// share a pair. Eight keys feed the single font control, and every control spec round-trips by id
// through SpecOf and by name through FindControl.
TEST(OptionSetTest, TableNamesEveryControlOnce) {
  int fontKeys = 0;
  for (const OptionSpec& option : OptionTable()) {
    EXPECT_EQ(FindOption(option.section, option.key), &option);
    if (option.control == Control::Edt_word_Font) ++fontKeys;
  }
  EXPECT_EQ(fontKeys, 8);
  for (const ControlSpec& entry : ControlTable()) {
    EXPECT_EQ(&SpecOf(entry.id), &entry);
    EXPECT_EQ(FindControl(entry.name), &entry);
  }
}

}  // namespace
}  // namespace sg
