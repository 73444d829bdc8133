#pragma once
// The text watermark's label filled in for one picture: "\n" (backslash, n)
// starts a new line, and placeholders in braces take the picture's values.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sg {

// The picture a label is filled in for.
struct LabelSource {
  // The source file; empty for the built-in sample, which counts as
  // "sample.jpg" made now.
  std::string path;
  // 1-based place in the source list.
  int number = 1;
  // An ASCII EXIF tag by its common name ("Artist", "DateTimeOriginal"), or
  // nullopt when the picture has none. Unset: the picture has no EXIF.
  std::function<std::optional<std::string>(std::string_view name)> exifTag;
  // The file's modification time; unset: read from `path` when needed.
  std::optional<std::time_t> modified;
};

// The label's lines for a picture whose output is width x height:
//   {name} base name, {file} name with extension, {ext} extension without
//   the dot, {width} {height}, {n}, {date} yyyy-mm-dd and {time} HH:MM of
//   EXIF DateTimeOriginal (else of the file's modification time, local),
//   {exif:TAG} any ASCII EXIF tag (empty when absent), {{ and }} braces.
// A placeholder it does not know stays as typed. Values never split a line.
std::vector<std::string> ExpandLabel(std::string_view label, const LabelSource& source, int width, int height);

// The label split at each "\n", placeholders untouched.
std::vector<std::string> LabelLines(std::string_view label);

}  // namespace sg
