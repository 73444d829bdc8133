#pragma once
// The option set: every choice the user makes on the main window, named by
// the control that holds it. Readers ask at the moment they need a value and
// keep no copy, so a change made while a run pumps messages applies to the
// files after it.
//
// IOptionSet is answered by the window from its live controls and by
// MemoryOptionSet for the CLI and tests. An implementation supplies only the
// raw control state (the protected Get*/Put* hooks); the value rules of the
// controls (spin-edit clamping, radio and list index rules, "only 1 is on"
// in the settings file) live in the non-virtual members here, so every front
// end behaves alike.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "gfx/Canvas.h"
#include "gfx/Color.h"
#include "gfx/Picture.h"
#include "gfx/PictureMetadata.h"

namespace sg {

// The controls that hold options. The font carried by the hidden edit
// Edt_word and the Tag of SpeedButton12 (the shadow colour) count as controls.
enum class Control : int {
  ckb_image,
  e_image,
  rg_image,
  ckb_image_xy,
  e_image_x,
  e_image_y,
  ckb_word,
  ed_word,
  e_word,
  rg_word,
  ckb_ty,
  SpeedButton12_Tag,
  Edt_word_Font,
  ckb_word_xy,
  e_word_x,
  e_word_y,
  ckb_image_Stretch,
  cb_type,
  e_dir,
  cb_cut,
  e_width,
  e_height,
  ckb_gif,
  e_gif,
  // Beyond the window's original design: the page "更多" of PageControl1.
  e_image_size,
  e_image_margin,
  ckb_image_tile,
  e_image_gap,
  e_word_size,
  e_word_margin,
  ckb_word_tile,
  e_word_gap,
  e_word_angle,
  ckb_word_outline,
  b_outline_color,  // its Tag holds the outline colour
  e_word_outline_width,
  // ... and the output options of PageControl2.
  ckb_shrink_only,
  cb_crop_anchor,
  ckb_jpeg_mode,  // output/jpeg_mode: a JPEG written as ".jpg" keeps its coding
  // The page "输出选项" of PageControl2.
  ckb_orient,
  cb_metadata,
  ckb_gif_palette,  // output/gif_palette: GIF frames get a palette fitted to them
  ckb_animation,    // output/animation: an animated GIF written as ".gif" keeps its frames
};
inline constexpr int kControlCount = static_cast<int>(Control::ckb_animation) + 1;

enum class ControlKind {
  kCheckBox,    // on / off
  kSpinEdit,    // integer text with a range; non-integer text reads as the minimum
  kRadioGroup,  // item index -1..8
  kComboBox,    // drop-down list: item index into `items`, -1 for none
  kEdit,        // free text
  kTag,         // integer (the shadow colour)
  kFont,        // a whole TFont
};

struct ControlSpec {
  Control id;
  const char* name;  // the control's name, e.g. "e_image"
  ControlKind kind;
  int min = 0;  // spin edits: range; radio groups: -1..8; lists: -1..items-1
  int max = 0;
  int formDefault = 0;                      // check boxes (0/1), spin edits, indexes, tag
  const char* formText = "";                // edits
  std::span<const char* const> items = {};  // drop-down lists
};

// One row per control, in Control order.
std::span<const ControlSpec> ControlTable();
const ControlSpec& SpecOf(Control c);
// nullptr when no control has that name (exact case).
const ControlSpec* FindControl(std::string_view name);

// Items of the two drop-down lists.
std::span<const char* const> OutputTypeItems();  // "保留原格式", ".bmp", ..., ".wmf"
std::span<const char* const> SizeRuleItems();    // "保持原大小", "裁切图片", "缩放图片"
// Items of cb_metadata, in the order of the values of output/metadata.
std::span<const char* const> MetadataItems();

// Which part of a control one settings key carries (the font spans eight keys).
enum class OptionPart {
  kWhole,
  kFontName,
  kFontSize,
  kFontColor,
  kFontCharset,
  kFontBold,
  kFontItalic,
  kFontUnderline,
  kFontStrikeOut,
};

// One key of the settings file.
struct OptionSpec {
  const char* section;
  const char* key;
  Control control;
  OptionPart part;
  // Value used when the key is absent; nullptr means the control's current value.
  const char* missing;
};

// The keys in the order the settings are restored and saved: the 31 of the
// original file, then the later ones.
std::span<const OptionSpec> OptionTable();
// Section and key compared without regard to ASCII case; nullptr when unknown.
const OptionSpec* FindOption(std::string_view section, std::string_view key);

// Integer text as the settings file and the spin edits accept it: decimal with
// an optional sign, or hexadecimal after "$" or "0x" (up to 32 bits, wrapping
// to a signed value). Whole text only: no blanks, no trailing characters.
bool ParseInteger(std::string_view text, int& value);

class IOptionSet {
 public:
  virtual ~IOptionSet() = default;

  // --- Named accessors, read at the moment they are needed ---
  bool ckb_image() const { return Checked(Control::ckb_image); }
  int e_image() const { return Value(Control::e_image); }
  int rg_image() const { return ItemIndex(Control::rg_image); }
  bool ckb_image_xy() const { return Checked(Control::ckb_image_xy); }
  int e_image_x() const { return Value(Control::e_image_x); }
  int e_image_y() const { return Value(Control::e_image_y); }
  bool ckb_word() const { return Checked(Control::ckb_word); }
  std::string ed_word() const { return Text(Control::ed_word); }
  int e_word() const { return Value(Control::e_word); }
  int rg_word() const { return ItemIndex(Control::rg_word); }
  bool ckb_ty() const { return Checked(Control::ckb_ty); }
  TColor SpeedButton12_Tag() const { return GetTag(Control::SpeedButton12_Tag); }
  TFont Edt_word_Font() const { return GetFont(Control::Edt_word_Font); }
  bool ckb_word_xy() const { return Checked(Control::ckb_word_xy); }
  int e_word_x() const { return Value(Control::e_word_x); }
  int e_word_y() const { return Value(Control::e_word_y); }
  bool ckb_image_Stretch() const { return Checked(Control::ckb_image_Stretch); }
  int cb_type() const { return ItemIndex(Control::cb_type); }
  std::string cb_type_Text() const { return Text(Control::cb_type); }
  std::string e_dir() const { return Text(Control::e_dir); }
  int cb_cut() const { return ItemIndex(Control::cb_cut); }
  int e_width() const { return Value(Control::e_width); }
  int e_height() const { return Value(Control::e_height); }
  bool ckb_gif() const { return Checked(Control::ckb_gif); }
  int e_gif() const { return Value(Control::e_gif); }
  int e_image_size() const { return Value(Control::e_image_size); }
  int e_image_margin() const { return Value(Control::e_image_margin); }
  bool ckb_image_tile() const { return Checked(Control::ckb_image_tile); }
  int e_image_gap() const { return Value(Control::e_image_gap); }
  int e_word_size() const { return Value(Control::e_word_size); }
  int e_word_margin() const { return Value(Control::e_word_margin); }
  bool ckb_word_tile() const { return Checked(Control::ckb_word_tile); }
  int e_word_gap() const { return Value(Control::e_word_gap); }
  int e_word_angle() const { return Value(Control::e_word_angle); }
  bool ckb_word_outline() const { return Checked(Control::ckb_word_outline); }
  TColor b_outline_color() const { return GetTag(Control::b_outline_color); }
  int e_word_outline_width() const { return Value(Control::e_word_outline_width); }
  bool ckb_shrink_only() const { return Checked(Control::ckb_shrink_only); }
  int cb_crop_anchor() const { return ItemIndex(Control::cb_crop_anchor); }
  bool ckb_jpeg_mode() const { return Checked(Control::ckb_jpeg_mode); }
  bool ckb_orient() const { return Checked(Control::ckb_orient); }
  int cb_metadata() const { return ItemIndex(Control::cb_metadata); }
  bool ckb_gif_palette() const { return Checked(Control::ckb_gif_palette); }
  bool ckb_animation() const { return Checked(Control::ckb_animation); }
  // A list left without a choice (a value beyond the items in the file) keeps
  // everything, as the default does.
  MetadataChoice Metadata() const {
    const int i = cb_metadata();
    return i == 0 ? MetadataChoice::kStrip : i == 2 ? MetadataChoice::kKeepWithoutGps : MetadataChoice::kKeep;
  }

  // The watermark picture (Image4): not an option of the settings file, but
  // read by the compositor the same way. Starts as the built-in picture.
  virtual const TPicture& WatermarkPicture() const = 0;

  // --- Generic access by control, with the controls' value rules ---
  bool Checked(Control c) const { return GetChecked(c); }
  // Spin edits: the integer in the text, the minimum when the text is not one.
  // Not clamped: a value being typed is read as typed.
  int Value(Control c) const;
  // Radio groups and lists.
  int ItemIndex(Control c) const { return GetItemIndex(c); }
  // Edits and spin edits: the text; lists: the selected item's text or "".
  std::string Text(Control c) const;
  TColor Tag(Control c) const { return GetTag(c); }
  TFont Font(Control c) const { return GetFont(c); }

  void SetChecked(Control c, bool on) { PutChecked(c, on); }
  // Spin edits: clamps into the range.
  void SetValue(Control c, int value);
  // Edits, and spin edits as typed (no clamping).
  void SetText(Control c, const std::string& text) { PutText(c, text); }
  // Radio groups clamp into -1..8; lists deselect (-1) an index outside their items.
  void SetItemIndex(Control c, int index);
  void SetTag(Control c, int value) { PutTag(c, value); }
  void SetFont(Control c, const TFont& font) { PutFont(c, font); }

 protected:
  // Raw control state. Put* receive values the rules above have already
  // applied; an implementation over live controls runs the control's change
  // handler when the value differs from the one it holds.
  virtual bool GetChecked(Control c) const = 0;
  virtual void PutChecked(Control c, bool on) = 0;
  virtual std::string GetText(Control c) const = 0;  // edits and spin edits
  virtual void PutText(Control c, const std::string& text) = 0;
  virtual int GetItemIndex(Control c) const = 0;  // radio groups and lists
  virtual void PutItemIndex(Control c, int index) = 0;
  virtual int GetTag(Control c) const = 0;
  virtual void PutTag(Control c, int value) = 0;
  virtual TFont GetFont(Control c) const = 0;
  virtual void PutFont(Control c, const TFont& font) = 0;
};

// Applies one settings-file value to its control as the restore does: on/off
// only "1" is on; integers parse with ParseInteger and fall back to `missing`
// or the current value; font size, colour and character set that are not
// integers keep the current value and return false (everything else returns
// true). `value` nullptr means the key is absent.
bool ApplyOptionText(IOptionSet& options, const OptionSpec& option, const std::string* value);

// The settings-file text of one key's current value, as the save writes it.
std::string OptionText(const IOptionSet& options, const OptionSpec& option);

// For command lines ("--set word/Transparent=40"): like the restore, but an
// integer key given text that is not an integer throws EConvertError
// "'%s' is not a valid integer value", and an unknown key throws Exception
// "Unknown option %s/%s".
void SetOption(IOptionSet& options, std::string_view section, std::string_view key, const std::string& text);

// Every option in memory, starting at the form defaults with the built-in
// watermark picture. Reading from several threads is safe while nobody writes.
class MemoryOptionSet : public IOptionSet {
 public:
  MemoryOptionSet();

  const TPicture& WatermarkPicture() const override { return watermark_; }
  void SetWatermarkPicture(const TPicture& picture) { watermark_ = picture; }

  // Called after a control's value changed (not when set to the value it holds).
  std::function<void(Control)> OnChange;

 protected:
  bool GetChecked(Control c) const override;
  void PutChecked(Control c, bool on) override;
  std::string GetText(Control c) const override;
  void PutText(Control c, const std::string& text) override;
  int GetItemIndex(Control c) const override;
  void PutItemIndex(Control c, int index) override;
  int GetTag(Control c) const override;
  void PutTag(Control c, int value) override;
  TFont GetFont(Control c) const override;
  void PutFont(Control c, const TFont& font) override;

 private:
  void Changed(Control c);

  bool checked_[kControlCount] = {};
  std::string text_[kControlCount];
  int index_[kControlCount] = {};
  int tag_[kControlCount] = {};
  TFont font_;
  TPicture watermark_;
};

}  // namespace sg
