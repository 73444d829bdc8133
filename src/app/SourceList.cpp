/*
 * Implements the source-list rules. ScanPictureFolder collects a folder's regular, non-hidden
 * picture files, sorts the bare names with NaturalLess and only then prefixes them with the
 * folder, so the order depends on the names alone. AddSource and ContainsSource search the vector
 * linearly. SourceSet keeps a reference to the list plus a hash set seeded from the list's entries
 * when it is built, so each Add costs one hash lookup. AddSourceFolder builds a fresh SourceSet
 * for each call, so the set always starts in step with the list.
 */
#include "app/SourceList.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "gfx/AsciiCase.h"
#include "gfx/Paths.h"

namespace sg {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run starting at `i`, without its leading zeros.
std::string_view DigitRun(std::string_view s, std::size_t& i) {
  // Advances `i` past the run and strips leading zeros but keeps one digit: "007" gives "7" and
  // "000" gives "0".
  std::size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  std::string_view run = s.substr(start, i - start);
  while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
  return run;
}

// <0, 0, >0 without the final byte-wise tie-break.
int NaturalCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::string_view x = DigitRun(a, i);
      std::string_view y = DigitRun(b, j);
      // With leading zeros gone, a shorter run is a smaller value: "9" against "10" returns -1
      // here. Runs of equal length then compare digit by digit.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y); c != 0) return c;
      continue;
    }
    // Other bytes compare by their AsciiUpper form, taken as unsigned, so bytes of 0x80 and up
    // sort after ASCII.
    auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    auto y = static_cast<unsigned char>(AsciiUpper(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  // A name that is a prefix of the other sorts first: "img" before "img1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool IsPictureFile(const std::string& path) {
  static constexpr std::array<std::string_view, 10> kScanned = {".png", ".gif", ".jpg", ".jpeg", ".bmp",
                                                                ".ico", ".emf", ".wmf", ".exif", ".tif"};
  return std::find(kScanned.begin(), kScanned.end(), GetFileExt(path)) != kScanned.end();
}

bool SameSourcePath(const std::string& a, const std::string& b) { return a == b; }

bool ContainsSource(const std::vector<std::string>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return SameSourcePath(entry, path); });
}

bool AddSource(std::vector<std::string>& list, const std::string& path) {
  if (ContainsSource(list, path)) return false;
  list.push_back(path);
  return true;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  int c = NaturalCompare(a, b);
  // Names that are naturally equal, such as "img007" and "img7" or "A.png" and "a.png", fall back
  // to byte order, giving "img007" before "img7" and "A.png" before "a.png". This keeps the
  // ordering strict for std::sort.
  return c != 0 ? c < 0 : a < b;
}

std::vector<std::string> ScanPictureFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::string prefix = folder;
  // A trailing slash is added so that prefix + name forms the full path.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';

  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads never throw, so an unreadable folder yields an empty list.
  fs::directory_iterator it(prefix, ec);
  if (ec) return {};
  // An error part-way through ends the scan; the names found so far are still sorted and returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Dot files are the hidden files of this platform.
    if (name.empty() || name.front() == '.') continue;
    std::error_code statError;
    // is_regular_file follows symbolic links, so a link to a regular file is kept. An entry whose
    // status cannot be read is skipped.
    if (!it->is_regular_file(statError) || statError) continue;
    if (IsPictureFile(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), NaturalLess);

  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(prefix + name);
  return paths;
}

int AddSourceFolder(std::vector<std::string>& list, const std::string& folder) {
  return SourceSet(list).AddFolder(folder);
}

// Equal texts are the same source (SameSourcePath), so the text is the key.
SourceSet::SourceSet(std::vector<std::string>& list) : list_(list), entries_(list.begin(), list.end()) {}

bool SourceSet::Add(const std::string& path) {
  // insert reports false for a text already present, so a duplicate never reaches the list.
  if (!entries_.insert(path).second) return false;
  list_.push_back(path);
  return true;
}

int SourceSet::AddFolder(const std::string& folder) {
  int added = 0;
  for (const auto& path : ScanPictureFolder(folder)) added += Add(path) ? 1 : 0;
  return added;
}

bool SourceSet::Contains(const std::string& path) const { return entries_.count(path) != 0; }

}  // namespace sg
