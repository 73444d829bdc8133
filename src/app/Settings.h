#pragma once
// The settings file "VaZuraravev.ini": restores the option set at start and
// writes it back at close, through IOptionSet so the window and the CLI share
// the code.
#include <optional>
#include <string>
#include <vector>

#include "compose/Options.h"

namespace sg {

// An INI text read and written with private-profile semantics: section and
// key names match in any ASCII case, the first match wins, values are
// trimmed and lose one pair of surrounding quotes, at most 2047 characters
// of a value are taken. Writing replaces a key's line in place or appends it
// to its section (the section to the file), keeping every other line.
class ProfileText {
 public:
  static constexpr std::size_t kMaxValueChars = 2047;

  ProfileText() = default;
  explicit ProfileText(const std::string& utf8);

  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  void Write(const std::string& section, const std::string& key, const std::string& value);
  std::string Text() const;

 private:
  struct Line {
    std::string text;
    std::string section;  // header lines: the section's name
    std::string key;      // key lines: the key's name
    bool header = false;
    bool entry = false;
  };
  static Line Parse(std::string text);
  std::ptrdiff_t FindSection(const std::string& section) const;

  std::vector<Line> lines_;
};

// $XDG_CONFIG_HOME/VaZuraravev.ini, $HOME/.config/VaZuraravev.ini when the
// variable is unset, empty or not absolute.
std::string SettingsFilePath();

// No settings file is read past this size: its options are a few hundred bytes.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// Throws EFileError when `path` is not a regular file that can be read or
// is larger than kMaxSettingsBytes (for a file the user names).
void CheckSettingsFile(const std::string& path);

// Fills the options from the file in the restore order; a missing or
// unreadable file is the first start (every key takes its missing value).
// A file larger than kMaxSettingsBytes is not read: it is a first start and
// the returned texts say so first.
// A font size, colour or character set that is not an integer keeps the
// current value and the restore goes on; the conversion error texts are
// returned so a front end may show them.
std::vector<std::string> RestoreOptions(IOptionSet& options, const std::string& path);

// Writes the 31 keys, keeping any other content of an existing file, in one
// atomic replacement (creating the folder when missing). Failure throws
// EFileError "Unable to write to <path>", as does an existing file larger
// than kMaxSettingsBytes (which is left alone).
void SaveOptions(const IOptionSet& options, const std::string& path);

// When e_dir is empty: sets it to `programFolder` + "output/" when that folder
// can be created and written, else to `fallbackFolder` (an installed
// program's folder is not the user's to write in), and creates the folder
// chosen with its missing parents. Whether the fallback can be created is not
// checked: the batch run reports a folder it cannot use.
void FillDefaultOutputFolder(IOptionSet& options, const std::string& programFolder, const std::string& fallbackFolder);

}  // namespace sg
