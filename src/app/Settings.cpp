/*
 * Reads and writes an INI-style settings file for the option set. ProfileText splits the text into
 * lines, each parsed as a section header, a key=value entry or other text. It keeps each line's
 * own text, so writing back leaves every other line as it was. RestoreOptions and SaveOptions walk
 * OptionTable, reading or writing each option under its section and key. Reading gives up past
 * kMaxSettingsBytes, and saving then refuses to overwrite. SettingsFilePath picks the file's
 * place, and FillDefaultOutputFolder fills an empty output folder.
 */
#include "app/Settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "gfx/AsciiCase.h"
#include "gfx/AtomicFile.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"
#include "gfx/RegularFile.h"

namespace sg {

namespace {

// First `count` characters of UTF-8 text (a character never split).
std::string FirstChars(const std::string& text, std::size_t count) {
  // Counts only lead bytes, skipping continuation bytes (10xxxxxx), so the cut lands before a lead
  // byte. Example: for "aéb" (é is two bytes) and count 2, i reaches 3 at 'b' with chars == 2 and
  // returns "aé".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == count) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::string TooLargeText(const std::string& path) {
  // The shift gives whole megabytes, rounded down.
  return "Settings file \"" + path + "\" is larger than " + std::to_string(kMaxSettingsBytes >> 20) +
         " MB; it is not read";
}

// The file's text, empty when it is missing or not a regular file (a pipe is
// never waited on). `tooLarge` is set, and nothing read, past the limit.
std::string ReadSettingsText(const std::string& path, bool* tooLarge) {
  *tooLarge = false;
  int fd = -1;
  try {
    fd = OpenRegularFile(path);
  } catch (const EFileError&) {
    // A file that cannot be opened reads as empty text, and therefore as an empty profile.
    return {};
  }
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried; end of file or any other error ends reading with
    // the text read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Checked before appending, so the text never exceeds the limit; past it, the text is dropped
    // whole, not cut.
    if (text.size() + static_cast<std::size_t>(n) > kMaxSettingsBytes) {
      *tooLarge = true;
      text.clear();
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string HomeFolder() {
  // An unset or empty HOME falls back to the user's passwd entry, then to the current folder.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace

ProfileText::ProfileText(const std::string& utf8) {
  std::string text = utf8;
  // A leading UTF-8 byte order mark is dropped and is not written back.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    // A final '\n' adds no empty line, since begin then equals the size. Text() ends every line
    // with '\n', so a file without a final newline gains one.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    // CRLF lines lose their '\r' and are written back with '\n' only.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(Parse(std::move(line)));
    begin = end + 1;
  }
}

ProfileText::Line ProfileText::Parse(std::string text) {
  Line line;
  std::string body = TrimControl(text);
  line.text = std::move(text);
  if (!body.empty() && body.front() == '[') {
    auto close = body.find(']');
    line.header = true;
    // Without ']', the section runs to the end of the line; the stored text stays untrimmed.
    line.section = TrimControl(body.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  } else if (auto eq = body.find('='); eq != std::string::npos) {
    line.entry = true;
    line.key = TrimControl(body.substr(0, eq));
  }
  return line;
}

std::ptrdiff_t ProfileText::FindSection(const std::string& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].header && SameIgnoringAsciiCase(lines_[i].section, section)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

std::optional<std::string> ProfileText::Read(const std::string& section, const std::string& key) const {
  std::ptrdiff_t s = FindSection(section);
  if (s < 0) return std::nullopt;
  // Looks only up to the next header; the first matching key wins, and its value starts after the
  // first '='.
  for (std::size_t i = static_cast<std::size_t>(s) + 1; i < lines_.size() && !lines_[i].header; ++i) {
    const Line& line = lines_[i];
    if (!line.entry || !SameIgnoringAsciiCase(line.key, key)) continue;
    std::string body = TrimControl(line.text);
    std::string value = TrimControl(body.substr(body.find('=') + 1));
    // One pair of matching quotes, single or double, is removed.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return FirstChars(value, kMaxValueChars);
  }
  return std::nullopt;
}

void ProfileText::Write(const std::string& section, const std::string& key, const std::string& value) {
  Line entry = Parse(key + "=" + value);
  std::ptrdiff_t s = FindSection(section);
  if (s < 0) {
    lines_.push_back(Parse("[" + section + "]"));
    lines_.push_back(std::move(entry));
    return;
  }
  std::size_t insertAt = static_cast<std::size_t>(s) + 1;
  // Replaces the first matching key in place. A new key goes after the section's last entry, so
  // lines after it stay after. Example: in "[a]", "x=1", "; note", the new entry is inserted at
  // index 2, before "; note".
  for (std::size_t i = insertAt; i < lines_.size() && !lines_[i].header; ++i) {
    if (!lines_[i].entry) continue;
    if (SameIgnoringAsciiCase(lines_[i].key, key)) {
      lines_[i] = std::move(entry);
      return;
    }
    insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
}

std::string ProfileText::Text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += '\n';
  }
  return out;
}

std::string SettingsFilePath() {
  std::string folder;
  // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise the file goes under the
  // home folder's .config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    folder = xdg;
  else
    folder = HomeFolder() + "/.config";
  return folder + "/VaZuraravev.ini";
}

void CheckSettingsFile(const std::string& path) {
  CheckRegularFile(path);
  bool tooLarge = false;
  // Reads the whole file only to learn whether it is past the limit.
  ReadSettingsText(path, &tooLarge);
  if (tooLarge) throw EFileError(TooLargeText(path));
}

std::vector<std::string> RestoreOptions(IOptionSet& options, const std::string& path) {
  bool tooLarge = false;
  const ProfileText file(ReadSettingsText(path, &tooLarge));
  std::vector<std::string> skipped;
  // The size note comes first, before any rejected values.
  if (tooLarge) skipped.push_back(TooLargeText(path));
  for (const OptionSpec& option : OptionTable()) {
    std::optional<std::string> value = file.Read(option.section, option.key);
    if (!ApplyOptionText(options, option, value ? &*value : nullptr))
      skipped.push_back("'" + *value + "' is not a valid integer value");
  }
  return skipped;
}

void SaveOptions(const IOptionSet& options, const std::string& path) {
  bool tooLarge = false;
  // The existing file is read so its other lines survive the save.
  ProfileText file(ReadSettingsText(path, &tooLarge));
  // Its other content cannot be kept, and is not thrown away either.
  if (tooLarge) throw EFileError("Unable to write to " + path + ": " + TooLargeText(path));
  for (const OptionSpec& option : OptionTable()) file.Write(option.section, option.key, OptionText(options, option));
  const std::string text = file.Text();
  try {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // Folder errors are ignored here; a folder that is still missing shows up as a failed write.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    WriteFileAtomically(path, text.data(), text.size());
  } catch (const Exception&) {
    // Any Exception from the write becomes an EFileError naming the path.
    throw EFileError("Unable to write to " + path);
  }
}

void FillDefaultOutputFolder(IOptionSet& options, const std::string& programFolder, const std::string& fallbackFolder) {
  // A folder already set is kept.
  if (!options.e_dir().empty()) return;
  // programFolder is joined without a separator, so it must already end with one.
  const std::string beside = programFolder + "output/";
  std::error_code ec;
  std::filesystem::create_directories(beside, ec);
  // Usable only when the folder exists and is writable; otherwise the fallback is created, with
  // errors ignored, and is set even if it still does not exist.
  const bool usable = std::filesystem::is_directory(beside, ec) && ::access(beside.c_str(), W_OK) == 0;
  const std::string& folder = usable ? beside : fallbackFolder;
  if (!usable) std::filesystem::create_directories(folder, ec);
  options.SetText(Control::e_dir, folder);
}

}  // namespace sg
