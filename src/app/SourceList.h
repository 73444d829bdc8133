#pragma once
// The source list's rules, shared by the window and the command line: which
// files a folder scan takes, in what order, and when two entries are the same.
#include <string>
#include <unordered_set>
#include <vector>

namespace sg {

// Whether the extension of the path's file-name part is one of ".png",
// ".gif", ".jpg", ".jpeg", ".bmp", ".ico", ".emf", ".wmf", ".exif", ".tif",
// in any letter case (the name is trimmed of codes 0..32 first).
bool IsPictureFile(const std::string& path);

// Two list entries name the same file when their texts are equal, letter case
// included: on Linux "Photo.png" and "photo.png" are two files.
bool SameSourcePath(const std::string& a, const std::string& b);

// Whether `list` already holds an entry equal to `path`.
bool ContainsSource(const std::vector<std::string>& list, const std::string& path);

// Appends `path` unless an equal entry is there; true when it was appended.
bool AddSource(std::vector<std::string>& list, const std::string& path);

// The picture files directly inside `folder` (no subfolders, no hidden
// files, nothing but regular files or links to them), as full paths in
// natural name order: "img2" before "img10", letter case ignored first.
// A folder that cannot be read gives an empty list; an entry that cannot be
// examined is left out.
std::vector<std::string> ScanPictureFolder(const std::string& folder);

// Appends the scanned pictures of `folder` that the list does not hold yet;
// returns how many were appended.
int AddSourceFolder(std::vector<std::string>& list, const std::string& folder);

// Adds to a list with the rules above, finding duplicates by hashing, so a
// list of a hundred thousand files builds in linear time. The list must not
// change behind the set's back while the set is in use.
class SourceSet {
 public:
  explicit SourceSet(std::vector<std::string>& list);
  bool Add(const std::string& path);             // as AddSource
  int AddFolder(const std::string& folder);      // as AddSourceFolder
  bool Contains(const std::string& path) const;  // as ContainsSource

 private:
  std::vector<std::string>& list_;
  std::unordered_set<std::string> entries_;
};

// Natural order of two file names: digit runs compare by their value, other
// characters by their ASCII upper case; a full tie falls back to the bytes.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace sg
