#pragma once
// Naming and classifying picture files by their paths. Paths are UTF-8; the
// file-name part is what follows the last '/' (backslash and colon are
// ordinary characters on this platform).
#include <string>
#include <string_view>

namespace sg {

// The file-name part, as it stands (nothing trimmed).
std::string_view FileNamePart(std::string_view path);

// The file-name part's text from its last dot on, dot included, as typed and
// untrimmed; empty when the name has no dot.
std::string_view FileExtensionAsTyped(std::string_view path);

// 1-based position (in characters) of the last occurrence of `sub` in `text`
// that begins at or before `start`, compared without regard to case (Unicode
// case folding); 0 when there is none. A `start` of -1 stands for the end.
int LastPosText(const std::string& sub, const std::string& text, int start);

// The lower-cased extension of the trimmed file-name part, dot included
// (".jpg"), or empty text when the name has no dot. Only ASCII letters are
// lower-cased.
std::string GetFileExt(const std::string& path);

// The trimmed file-name part before its last dot, letter case unchanged.
std::string GetFileBaseName(const std::string& path);

// Removes every character with a code from 0 to 32 at both ends.
std::string TrimControl(const std::string& text);

}  // namespace sg
