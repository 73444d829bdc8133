#pragma once
// File dialog filters in the "label|patterns|label|patterns" form the window
// declares them in, and what the dialogs make of them: patterns match file
// names in any letter case (camera files are often .JPG), and a label that
// names *.tiff lists *.tiff files too.
#include <string>
#include <vector>

namespace sg {

struct FilterEntry {
  std::string label;
  std::vector<std::string> patterns;  // "*.gif", in the declared order
};

// Splits the filter; a trailing label without patterns is dropped.
std::vector<FilterEntry> ParseDialogFilter(const std::string& filter);

// Whether the file-name part of `path` matches one of the entry's patterns,
// letters compared without regard to case ('*' and '?' wildcards).
bool FilterMatches(const FilterEntry& entry, const std::string& path);

// The entry as a Qt name filter: "label (p1 p2)" with each pattern spelled
// for any letter case ("*.[gG][iI][fF]"); shown with its details hidden, so
// the user sees the label alone.
std::string QtNameFilter(const FilterEntry& entry);

}  // namespace sg
