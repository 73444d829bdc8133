/*
 * Splits UTF-8 paths into name, base and extension by the byte offsets of '/' and '.'. Only
 * LastPosText decodes text: it case-folds both strings to UTF-32 through Qt, so its positions
 * count characters, not bytes.
 */
#include "gfx/Paths.h"

#include <QChar>
#include <QList>
#include <QString>

#include "gfx/AsciiCase.h"

namespace sg {

namespace {

// Each code point is folded on its own, so the result keeps one element per character.
std::u32string Folded(const std::string& utf8) {
  std::u32string out;
  for (char32_t ch : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4())
    out.push_back(QChar::toCaseFolded(ch));
  return out;
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FileExtensionAsTyped(std::string_view path) {
  const std::string_view name = FileNamePart(path);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

int LastPosText(const std::string& sub, const std::string& text, int start) {
  const std::u32string t = Folded(text);
  const std::u32string s = Folded(sub);
  const auto n = static_cast<long long>(t.size());
  const auto m = static_cast<long long>(s.size());
  // The search starts no later than the last position where sub still fits: with text of 5
  // characters and sub of 2, a start of -1 becomes 4.
  long long pos = start == -1 ? n : start;
  if (pos > n - m + 1) pos = n - m + 1;
  for (; pos >= 1; --pos)
    if (t.compare(static_cast<std::size_t>(pos - 1), s.size(), s) == 0) return static_cast<int>(pos);
  return 0;
}

std::string TrimControl(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

// A dot is ASCII, so the last dot's byte offset names the same character
// that LastPosText(".", name, -1) finds, without decoding the name.
std::string GetFileExt(const std::string& path) {
  return AsciiLower(FileExtensionAsTyped(TrimControl(std::string(FileNamePart(path)))));
}

std::string GetFileBaseName(const std::string& path) {
  const std::string name = TrimControl(std::string(FileNamePart(path)));
  // Cuts the extension's byte length off the trimmed name, so a name without a dot comes back
  // whole and "photo." gives "photo".
  return name.substr(0, name.size() - FileExtensionAsTyped(name).size());
}

}  // namespace sg
