/*
 * Turns a "label|patterns" filter string into entries, matches file names against those entries
 * ignoring ASCII letter case, and spells each entry as a Qt name filter. Split feeds
 * ParseDialogFilter. GlobMatch backs FilterMatches and AnyCase backs QtNameFilter, so the same
 * pattern strings serve both the scripted dialogs and the Qt ones.
 */
#include "app/ui/DialogFilter.h"

#include <algorithm>

#include "gfx/AsciiCase.h"
#include "gfx/Paths.h"

namespace sg {
namespace {

// Empty pieces are kept: "a||b" gives "a", "", "b", and a trailing separator adds a final empty
// piece, which callers must skip or pair off.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Glob match with '*' and '?', ASCII letters in any case.
bool GlobMatch(const char* p, const char* s) {
  // star remembers the last '*' seen and resume the name position it is retried from; on a
  // mismatch the star swallows one more character. For "*.gif" against "a.GIF", '.' fails against
  // 'a', resume moves to '.', and the rest then matches letter by letter without regard to case.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' || (*p && AsciiLower(*p) == AsciiLower(*s))) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

std::string AnyCase(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    if (IsAsciiLetter(c)) {
      out += '[';
      out += AsciiLower(c);
      out += AsciiUpper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<FilterEntry> ParseDialogFilter(const std::string& filter) {
  std::vector<FilterEntry> entries;
  if (filter.empty()) return entries;
  const auto parts = Split(filter, '|');
  // i + 1 < size pairs each label with the piece after it, so an odd piece count leaves the last
  // label unpaired and dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FilterEntry entry{parts[i], {}};
    for (const auto& p : Split(parts[i + 1], ';')) {
      if (!p.empty()) entry.patterns.push_back(p);
    }
    // The labels promise .tiff files where the patterns only name .tif.
    const bool hasTif = std::count(entry.patterns.begin(), entry.patterns.end(), "*.tif") > 0;
    const bool hasTiff = std::count(entry.patterns.begin(), entry.patterns.end(), "*.tiff") > 0;
    // Example: label "All (*.tiff)" with patterns "*.tif;*.exif" becomes "*.tif", "*.tiff",
    // "*.exif", because "*.tif" alone does not match "x.tiff".
    if (entry.label.find("*.tiff") != std::string::npos && hasTif && !hasTiff) {
      const auto at = std::find(entry.patterns.begin(), entry.patterns.end(), "*.tif");
      entry.patterns.insert(at + 1, "*.tiff");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool FilterMatches(const FilterEntry& entry, const std::string& path) {
  // Only the file-name part is matched, so letters in folder names never count.
  const std::string name(FileNamePart(path));
  return std::any_of(entry.patterns.begin(), entry.patterns.end(),
                     [&](const std::string& p) { return GlobMatch(p.c_str(), name.c_str()); });
}

std::string QtNameFilter(const FilterEntry& entry) {
  std::string out = entry.label + " (";
  for (std::size_t i = 0; i < entry.patterns.size(); ++i) {
    if (i) out += ' ';
    out += AnyCase(entry.patterns[i]);
  }
  return out + ")";
}

}  // namespace sg
