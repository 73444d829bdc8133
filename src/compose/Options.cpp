/*
 * Tables that drive every option: one row per control with its kind, range and form default, and
 * one row per settings key naming its control and the part of it the key carries. Restoring goes
 * through ApplyOptionText, which sorts a key into text, on/off or integer and stores it through
 * the IOptionSet setters, so file values obey the same range and index rules as the window.
 * OptionText is the reverse for saving, and SetOption adds strict checks for command lines.
 * MemoryOptionSet keeps the raw state in arrays indexed by Control and reports each real change
 * through OnChange.
 */
#include "compose/Options.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "compose/BuiltinPictures.h"
#include "gfx/AsciiCase.h"
#include "gfx/Exception.h"

namespace sg {

namespace {

// Items of cb_type in index order; its range -1..9 in the control table must match these ten
// entries, as Text looks the chosen one up here.
constexpr const char* kTypeItems[] = {"保留原格式", ".bmp",  ".jpg", ".gif", ".png",
                                      ".ico",       ".exif", ".tif", ".emf", ".wmf"};
// Items of cb_cut, in the order of the SizeRule values.
constexpr const char* kCutItems[] = {"保持原大小", "裁切图片", "缩放图片"};
// The grid cells in index order (column by column).
constexpr const char* kCellItems[] = {"左上", "左中", "左下", "中上", "正中", "中下", "右上", "右中", "右下"};
// Metadata maps index 0 and 2 to their choices and any other index to keeping everything.
constexpr const char* kMetadataItems[] = {"不保留", "全部保留", "保留(去掉GPS位置)"};

using K = ControlKind;
using C = Control;

// SpecOf indexes this array by the Control value, so the rows must stay in the exact order of the
// Control enumeration; a row out of place makes later controls read another control's range and
// default.
const std::array<ControlSpec, kControlCount> kControls = {{
    {C::ckb_image, "ckb_image", K::kCheckBox},
    {C::e_image, "e_image", K::kSpinEdit, 0, 100, 100},
    {C::rg_image, "rg_image", K::kRadioGroup, -1, 8, 6},
    {C::ckb_image_xy, "ckb_image_xy", K::kCheckBox},
    {C::e_image_x, "e_image_x", K::kSpinEdit, 0, 3000, 0},
    {C::e_image_y, "e_image_y", K::kSpinEdit, 0, 3000, 0},
    {C::ckb_word, "ckb_word", K::kCheckBox},
    {C::ed_word, "ed_word", K::kEdit, 0, 0, 0, "版权所有:Orlinde"},
    {C::e_word, "e_word", K::kSpinEdit, 0, 100, 100},
    {C::rg_word, "rg_word", K::kRadioGroup, -1, 8, 4},
    {C::ckb_ty, "ckb_ty", K::kCheckBox},
    {C::SpeedButton12_Tag, "SpeedButton12_Tag", K::kTag},
    {C::Edt_word_Font, "Edt_word_Font", K::kFont},
    {C::ckb_word_xy, "ckb_word_xy", K::kCheckBox},
    {C::e_word_x, "e_word_x", K::kSpinEdit, 0, 3000, 0},
    {C::e_word_y, "e_word_y", K::kSpinEdit, 0, 3000, 0},
    {C::ckb_image_Stretch, "ckb_image_Stretch", K::kCheckBox},
    {C::cb_type, "cb_type", K::kComboBox, -1, 9, 0, "", kTypeItems},
    {C::e_dir, "e_dir", K::kEdit},
    {C::cb_cut, "cb_cut", K::kComboBox, -1, 2, 0, "", kCutItems},
    {C::e_width, "e_width", K::kSpinEdit, 1, 10000, 500},
    {C::e_height, "e_height", K::kSpinEdit, 1, 10000, 500},
    {C::ckb_gif, "ckb_gif", K::kCheckBox},
    {C::e_gif, "e_gif", K::kSpinEdit, 1, 100000, 500},
    {C::e_image_size, "e_image_size", K::kSpinEdit, 0, 100, 0},
    {C::e_image_margin, "e_image_margin", K::kSpinEdit, 0, 2000, 0},
    {C::ckb_image_tile, "ckb_image_tile", K::kCheckBox},
    {C::e_image_gap, "e_image_gap", K::kSpinEdit, 0, 2000, 50},
    {C::e_word_size, "e_word_size", K::kSpinEdit, 0, 100, 0},
    {C::e_word_margin, "e_word_margin", K::kSpinEdit, 0, 2000, 0},
    {C::ckb_word_tile, "ckb_word_tile", K::kCheckBox},
    {C::e_word_gap, "e_word_gap", K::kSpinEdit, 0, 2000, 50},
    {C::e_word_angle, "e_word_angle", K::kSpinEdit, -180, 180, 0},
    {C::ckb_word_outline, "ckb_word_outline", K::kCheckBox},
    {C::b_outline_color, "b_outline_color", K::kTag, 0, 0, clWhite},
    {C::e_word_outline_width, "e_word_outline_width", K::kSpinEdit, 1, 20, 1},
    {C::ckb_shrink_only, "ckb_shrink_only", K::kCheckBox},
    // A list of the nine cells that clamps as a radio group does.
    {C::cb_crop_anchor, "cb_crop_anchor", K::kRadioGroup, 0, 8, 0, "", kCellItems},
    {C::ckb_jpeg_mode, "ckb_jpeg_mode", K::kCheckBox},
    {C::ckb_orient, "ckb_orient", K::kCheckBox, 0, 0, 1},
    {C::cb_metadata, "cb_metadata", K::kComboBox, -1, 2, 1, "", kMetadataItems},
    {C::ckb_gif_palette, "ckb_gif_palette", K::kCheckBox},
    {C::ckb_animation, "ckb_animation", K::kCheckBox},
}};

using P = OptionPart;

// Restore and save order alike.
const std::array kOptions = std::to_array<OptionSpec>({
    {"Water", "image", C::ckb_image, P::kWhole, "1"},
    {"image", "Transparent", C::e_image, P::kWhole, nullptr},
    {"image", "Position", C::rg_image, P::kWhole, nullptr},
    {"Water", "word", C::ckb_word, P::kWhole, "1"},
    {"word", "Transparent", C::e_word, P::kWhole, nullptr},
    {"word", "Position", C::rg_word, P::kWhole, nullptr},
    {"word", "ty", C::ckb_ty, P::kWhole, "0"},
    {"word", "ty_color", C::SpeedButton12_Tag, P::kWhole, "-16777199"},  // clGrayText
    {"word", "label", C::ed_word, P::kWhole, nullptr},
    {"word", "font_name", C::Edt_word_Font, P::kFontName, nullptr},
    {"word", "font_size", C::Edt_word_Font, P::kFontSize, nullptr},
    {"word", "font_color", C::Edt_word_Font, P::kFontColor, nullptr},
    {"word", "font_charset", C::Edt_word_Font, P::kFontCharset, nullptr},
    {"word", "font_bold", C::Edt_word_Font, P::kFontBold, "0"},
    {"word", "font_Italic", C::Edt_word_Font, P::kFontItalic, "0"},
    {"word", "font_Underline", C::Edt_word_Font, P::kFontUnderline, "0"},
    {"word", "font_StrikeOut", C::Edt_word_Font, P::kFontStrikeOut, "0"},
    {"image", "Stretch", C::ckb_image_Stretch, P::kWhole, "0"},
    {"output", "type", C::cb_type, P::kWhole, nullptr},
    {"output", "dir", C::e_dir, P::kWhole, ""},
    {"output", "cut", C::cb_cut, P::kWhole, "0"},
    {"output", "width", C::e_width, P::kWhole, nullptr},
    {"output", "height", C::e_height, P::kWhole, nullptr},
    {"image", "xy", C::ckb_image_xy, P::kWhole, "0"},
    {"image", "x", C::e_image_x, P::kWhole, nullptr},
    {"image", "y", C::e_image_y, P::kWhole, nullptr},
    {"word", "xy", C::ckb_word_xy, P::kWhole, "0"},
    {"word", "x", C::e_word_x, P::kWhole, nullptr},
    {"word", "y", C::e_word_y, P::kWhole, nullptr},
    {"bmp2gif", "tm", C::ckb_gif, P::kWhole, "0"},
    {"bmp2gif", "delay", C::e_gif, P::kWhole, nullptr},
    // Later keys, after the 31. Each is missing as its default, which gives
    // the original output.
    {"image", "size", C::e_image_size, P::kWhole, "0"},
    {"word", "size", C::e_word_size, P::kWhole, "0"},
    {"image", "margin", C::e_image_margin, P::kWhole, "0"},
    {"word", "margin", C::e_word_margin, P::kWhole, "0"},
    {"image", "tile", C::ckb_image_tile, P::kWhole, "0"},
    {"word", "tile", C::ckb_word_tile, P::kWhole, "0"},
    {"image", "tile_gap", C::e_image_gap, P::kWhole, "50"},
    {"word", "tile_gap", C::e_word_gap, P::kWhole, "50"},
    {"word", "angle", C::e_word_angle, P::kWhole, "0"},
    {"word", "outline", C::ckb_word_outline, P::kWhole, "0"},
    {"word", "outline_color", C::b_outline_color, P::kWhole, "16777215"},  // clWhite
    {"word", "outline_width", C::e_word_outline_width, P::kWhole, "1"},
    {"output", "shrink_only", C::ckb_shrink_only, P::kWhole, "0"},
    {"output", "crop_anchor", C::cb_crop_anchor, P::kWhole, "0"},
    {"output", "jpeg_mode", C::ckb_jpeg_mode, P::kWhole, "0"},
    {"output", "orient", C::ckb_orient, P::kWhole, "1"},
    {"output", "metadata", C::cb_metadata, P::kWhole, "1"},
    {"output", "gif_palette", C::ckb_gif_palette, P::kWhole, "0"},
    {"output", "animation", C::ckb_animation, P::kWhole, "0"},
});

// -1 for any non-hex character, which ParseInteger treats as failure.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// 0 for every non-style part; callers use the zero to tell style keys from the rest.
unsigned StyleBit(OptionPart part) {
  switch (part) {
    case P::kFontBold: return fsBold;
    case P::kFontItalic: return fsItalic;
    case P::kFontUnderline: return fsUnderline;
    case P::kFontStrikeOut: return fsStrikeOut;
    default: return 0;
  }
}

// Lists count as integers, so they are saved by index, not by item text; font name, style parts,
// check boxes and edits do not.
bool IsIntegerOption(const OptionSpec& option) {
  switch (option.part) {
    case P::kFontSize:
    case P::kFontColor:
    case P::kFontCharset: return true;
    case P::kWhole: {
      auto kind = SpecOf(option.control).kind;
      return kind == K::kSpinEdit || kind == K::kRadioGroup || kind == K::kComboBox || kind == K::kTag;
    }
    default: return false;
  }
}

// The control's current value as an integer (the default of a key whose
// missing value is "current").
int CurrentInteger(const IOptionSet& o, const OptionSpec& option) {
  // Spin edits go through Value, so non-integer text yields the control's minimum.
  switch (option.part) {
    case P::kFontSize: return o.Font(option.control).Size;
    case P::kFontColor: return o.Font(option.control).Color;
    case P::kFontCharset: return o.Font(option.control).Charset;
    default: break;
  }
  switch (SpecOf(option.control).kind) {
    case K::kSpinEdit: return o.Value(option.control);
    case K::kRadioGroup:
    case K::kComboBox: return o.ItemIndex(option.control);
    case K::kTag: return o.Tag(option.control);
    default: return 0;
  }
}

// Font parts change one field of a copy and store the whole font back; the charset keeps only its
// low byte, so 300 is stored as 44. Whole controls go through the setters, so spin edits clamp and
// index rules apply; tags are stored as given.
void StoreInteger(IOptionSet& o, const OptionSpec& option, int v) {
  if (option.part != P::kWhole) {
    TFont f = o.Font(option.control);
    if (option.part == P::kFontSize) f.Size = v;
    if (option.part == P::kFontColor) f.Color = v;
    if (option.part == P::kFontCharset) f.Charset = v & 0xFF;
    o.SetFont(option.control, f);
    return;
  }
  switch (SpecOf(option.control).kind) {
    case K::kSpinEdit: o.SetValue(option.control, v); break;
    case K::kRadioGroup:
    case K::kComboBox: o.SetItemIndex(option.control, v); break;
    case K::kTag: o.SetTag(option.control, v); break;
    default: break;
  }
}

void StoreText(IOptionSet& o, const OptionSpec& option, const std::string& text) {
  if (option.part == P::kFontName) {
    TFont f = o.Font(option.control);
    f.Name = text;
    o.SetFont(option.control, f);
  } else {
    o.SetText(option.control, text);
  }
}

// A style key sets or clears only its own flag; anything else is a check box.
void StoreOnOff(IOptionSet& o, const OptionSpec& option, bool on) {
  if (unsigned bit = StyleBit(option.part)) {
    TFont f = o.Font(option.control);
    f.Style = on ? (f.Style | bit) : (f.Style & ~bit);
    o.SetFont(option.control, f);
  } else {
    o.SetChecked(option.control, on);
  }
}

bool IsTextOption(const OptionSpec& option) {
  return option.part == P::kFontName || (option.part == P::kWhole && SpecOf(option.control).kind == K::kEdit);
}

}  // namespace

std::span<const ControlSpec> ControlTable() { return kControls; }

// Relies on kControls being in Control order; `c` must be one of the enumerators.
const ControlSpec& SpecOf(Control c) { return kControls[static_cast<std::size_t>(c)]; }

// Exact-case linear search, unlike FindOption.
const ControlSpec* FindControl(std::string_view name) {
  for (const auto& control : kControls)
    if (name == control.name) return &control;
  return nullptr;
}

std::span<const char* const> OutputTypeItems() { return kTypeItems; }
std::span<const char* const> SizeRuleItems() { return kCutItems; }
std::span<const char* const> MetadataItems() { return kMetadataItems; }

std::span<const OptionSpec> OptionTable() { return kOptions; }

// The first row matching both names wins.
const OptionSpec* FindOption(std::string_view section, std::string_view key) {
  for (const auto& option : kOptions)
    if (SameIgnoringAsciiCase(section, option.section) && SameIgnoringAsciiCase(key, option.key)) return &option;
  return nullptr;
}

// Reads an optional sign, then "$" (allowed after a sign) or "0x"/"0X" (only with no sign and at
// least one character after it), then digits to the end. Examples: "-$10" gives -16; "-0x10"
// fails, as its "x" is read as a decimal digit; "$" or "+" alone fails.
bool ParseInteger(std::string_view text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    i += 1;
  } else if (i == 0 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    i = 2;
  }
  if (i >= text.size()) return false;
  // Checked after every digit, so the value stays within 32 bits and the next multiply cannot
  // overflow 64 bits.
  std::uint64_t acc = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    acc = acc * (hex ? 16 : 10) + static_cast<unsigned>(d);
    if (acc > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Hexadecimal covers the whole 32-bit pattern: $FFFFFFFF is -1.
    auto bits = static_cast<std::uint32_t>(acc);
    // A sign before hex negates the 32-bit pattern: "-$1" becomes 0xFFFFFFFF, that is -1.
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  // Decimal keeps to the int range: -2147483648 passes, 2147483648 fails. The negation runs in 64
  // bits because 2147483648 does not fit an int.
  if (negative ? acc > 0x80000000ull : acc > 0x7FFFFFFFull) return false;
  value = negative ? static_cast<int>(-static_cast<std::int64_t>(acc)) : static_cast<int>(acc);
  return true;
}

int IOptionSet::Value(Control c) const {
  int v = 0;
  // Text 150 in e_image reads 150 although its range ends at 100; empty text in e_width reads as
  // its minimum 1.
  return ParseInteger(GetText(c), v) ? v : SpecOf(c).min;
}

std::string IOptionSet::Text(Control c) const {
  const ControlSpec& control = SpecOf(c);
  if (control.kind == K::kComboBox) {
    int i = GetItemIndex(c);
    return i >= 0 && i < static_cast<int>(control.items.size()) ? control.items[static_cast<std::size_t>(i)] : "";
  }
  return GetText(c);
}

void IOptionSet::SetValue(Control c, int value) {
  const ControlSpec& control = SpecOf(c);
  PutText(c, std::to_string(std::clamp(value, control.min, control.max)));
}

void IOptionSet::SetItemIndex(Control c, int index) {
  const ControlSpec& control = SpecOf(c);
  // Radio groups clamp: rg_image set to 12 becomes 8, and cb_crop_anchor, whose range starts at 0,
  // turns -1 into 0. Lists deselect instead: cb_cut set to 3 becomes -1.
  if (control.kind == K::kRadioGroup)
    index = std::clamp(index, control.min, control.max);
  else if (index < 0 || index >= static_cast<int>(control.items.size()))
    index = -1;
  PutItemIndex(c, index);
}

bool ApplyOptionText(IOptionSet& options, const OptionSpec& option, const std::string* value) {
  // With the key absent and no missing value (ed_word, the font name) the control keeps its text.
  if (IsTextOption(option)) {
    if (value)
      StoreText(options, option, *value);
    else if (option.missing)
      StoreText(options, option, option.missing);
    return true;
  }
  // Only exactly "1" is on, so "true" or "2" read as off, as does an absent key with no missing
  // value.
  if (!IsIntegerOption(option)) {
    const char* text = value ? value->c_str() : option.missing;
    StoreOnOff(options, option, std::string_view(text ? text : "") == "1");
    return true;
  }
  // The numeric font parts are strict: a present value that fails to parse leaves the font alone
  // and returns false, while whole controls fall back below.
  const bool strict = option.part != P::kWhole;
  int v = 0;
  if (value && ParseInteger(*value, v)) {
    StoreInteger(options, option, v);
    return true;
  }
  if (value && strict) return false;  // the font keeps what it has
  // Storing the current value again sends it through the setters, so a spin edit holding
  // out-of-range or non-integer text comes back clamped or at its minimum.
  if (option.missing && ParseInteger(option.missing, v))
    StoreInteger(options, option, v);
  else
    StoreInteger(options, option, CurrentInteger(options, option));
  return true;
}

std::string OptionText(const IOptionSet& options, const OptionSpec& option) {
  // Style parts are tested first, since they are neither text nor integer keys; what remains is a
  // check box.
  if (unsigned bit = StyleBit(option.part)) return (options.Font(option.control).Style & bit) ? "1" : "0";
  if (option.part == P::kFontName) return options.Font(option.control).Name;
  if (IsTextOption(option)) return options.Text(option.control);
  if (IsIntegerOption(option)) return std::to_string(CurrentInteger(options, option));
  return options.Checked(option.control) ? "1" : "0";
}

void SetOption(IOptionSet& options, std::string_view section, std::string_view key, const std::string& text) {
  const OptionSpec* option = FindOption(section, key);
  if (!option) throw Exception("Unknown option " + std::string(section) + "/" + std::string(key));
  int v = 0;
  // Integers are checked before anything is stored, so the control is unchanged when this throws;
  // check-box text other than "1" is accepted and means off.
  if (IsIntegerOption(*option) && !ParseInteger(text, v))
    throw EConvertError("'" + text + "' is not a valid integer value");
  ApplyOptionText(options, *option, &text);
}

MemoryOptionSet::MemoryOptionSet() : watermark_(BuiltinWatermarkPicture()) {
  // Each row fills only the array of its kind; the font stays at TFont's defaults.
  for (const auto& option : kControls) {
    auto i = static_cast<std::size_t>(option.id);
    switch (option.kind) {
      case K::kCheckBox: checked_[i] = option.formDefault != 0; break;
      case K::kSpinEdit: text_[i] = std::to_string(option.formDefault); break;
      case K::kRadioGroup:
      case K::kComboBox: index_[i] = option.formDefault; break;
      case K::kEdit: text_[i] = option.formText; break;
      case K::kTag: tag_[i] = option.formDefault; break;
      case K::kFont: break;  // TFont's own defaults are the form's
    }
  }
}

void MemoryOptionSet::Changed(Control c) {
  if (OnChange) OnChange(c);
}

bool MemoryOptionSet::GetChecked(Control c) const { return checked_[static_cast<std::size_t>(c)]; }

void MemoryOptionSet::PutChecked(Control c, bool on) {
  bool& slot = checked_[static_cast<std::size_t>(c)];
  // Setting the value already held returns early, so OnChange fires only on a real change; every
  // Put* below does the same.
  if (slot == on) return;
  slot = on;
  Changed(c);
}

std::string MemoryOptionSet::GetText(Control c) const { return text_[static_cast<std::size_t>(c)]; }

void MemoryOptionSet::PutText(Control c, const std::string& text) {
  std::string& slot = text_[static_cast<std::size_t>(c)];
  if (slot == text) return;
  slot = text;
  Changed(c);
}

int MemoryOptionSet::GetItemIndex(Control c) const { return index_[static_cast<std::size_t>(c)]; }

void MemoryOptionSet::PutItemIndex(Control c, int index) {
  int& slot = index_[static_cast<std::size_t>(c)];
  if (slot == index) return;
  slot = index;
  Changed(c);
}

int MemoryOptionSet::GetTag(Control c) const { return tag_[static_cast<std::size_t>(c)]; }

void MemoryOptionSet::PutTag(Control c, int value) {
  int& slot = tag_[static_cast<std::size_t>(c)];
  if (slot == value) return;
  slot = value;
  Changed(c);
}

// One font slot serves every control; Edt_word_Font is the table's only font control.
TFont MemoryOptionSet::GetFont(Control) const { return font_; }

void MemoryOptionSet::PutFont(Control c, const TFont& font) {
  if (font_ == font) return;
  font_ = font;
  Changed(c);
}

}  // namespace sg
