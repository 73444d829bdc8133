/*
 * Fills in the text watermark's label for one picture. LabelLines splits the text at each typed
 * backslash-n, and ExpandLabel runs every line through Fill. Fill copies characters and hands each
 * brace-enclosed key to one shared Filler. The Filler answers from the LabelSource and the output
 * size, reads EXIF through the source's callback, and works out the date once for all lines.
 */
#include "compose/Label.h"

#include <sys/stat.h>

#include <cstdio>

#include "gfx/Paths.h"

namespace sg {

namespace {

// The two characters backslash and n as typed, not a newline character.
constexpr std::string_view kLineBreak = "\\n";
constexpr std::string_view kExifPrefix = "exif:";

// The file-name part as the output names go by it: after the last '/',
// without control characters and blanks at either end.
std::string FileName(const std::string& path) { return TrimControl(std::string(FileNamePart(path))); }

// Seconds are parsed but not kept: {time} shows only hours and minutes.
struct Moment {
  int year, month, day, hour, minute;
};

// "YYYY:MM:DD HH:MM:SS", as EXIF writes its dates.
std::optional<Moment> ParseExifDate(const std::string& text) {
  Moment m{};
  int second = 0;
  // sscanf returns how many fields it filled, so year through minute must all be present and the
  // seconds are optional; a date with no time gives fewer than five and fails.
  if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &m.year, &m.month, &m.day, &m.hour, &m.minute, &second) < 5)
    return std::nullopt;
  if (m.year < 1 || m.month < 1 || m.month > 12 || m.day < 1 || m.day > 31 || m.hour < 0 || m.hour > 23 ||
      m.minute < 0 || m.minute > 59)
    return std::nullopt;
  return m;
}

std::optional<Moment> LocalMoment(std::time_t t) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, hence the offsets.
  if (!::localtime_r(&t, &tm)) return std::nullopt;
  return Moment{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

class Filler {
 public:
  // Holds a reference to `source`, so the Filler must not outlive it.
  Filler(const LabelSource& source, int width, int height) : source_(source), width_(width), height_(height) {}

  // The value of the placeholder between the braces, nullopt when unknown.
  std::optional<std::string> Value(std::string_view key) {
    // name is the file with the extension cut off its end; ext drops the extension's first
    // character, the dot.
    const std::string file = source_.path.empty() ? "sample.jpg" : FileName(source_.path);
    const std::string_view ext = FileExtensionAsTyped(file);
    if (key == "name") return file.substr(0, file.size() - ext.size());
    if (key == "file") return file;
    if (key == "ext") return std::string(ext.empty() ? ext : ext.substr(1));
    if (key == "width") return std::to_string(width_);
    if (key == "height") return std::to_string(height_);
    if (key == "n") return std::to_string(source_.number);
    if (key == "date" || key == "time") {
      const std::optional<Moment> m = When();
      if (!m) return std::string();
      char text[32];
      if (key == "date")
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", m->year, m->month, m->day);
      else
        std::snprintf(text, sizeof text, "%02d:%02d", m->hour, m->minute);
      return std::string(text);
    }
    // A bare "exif:" is unknown and stays as typed; a tag the picture lacks, or no callback at
    // all, gives empty text, and so does a date or time key when no moment is found.
    if (key.substr(0, kExifPrefix.size()) == kExifPrefix) {
      const std::string_view tag = key.substr(kExifPrefix.size());
      if (tag.empty()) return std::nullopt;
      return Exif(tag).value_or(std::string());
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> Exif(std::string_view tag) const {
    if (!source_.exifTag) return std::nullopt;
    std::optional<std::string> text = source_.exifTag(tag);
    // A value never starts a line of its own, and control characters have
    // no glyph worth drawing.
    if (text)
      for (char& ch : *text)
        if (static_cast<unsigned char>(ch) < 32) ch = ' ';
    return text;
  }

  // Looks the moment up on the first date or time key and caches the result, a failed one
  // included: parsed DateTimeOriginal, then `modified`, then the current time for the sample, then
  // the file's mtime from stat.
  std::optional<Moment> When() {
    if (!when_) {
      std::optional<Moment> m;
      if (std::optional<std::string> taken = Exif("DateTimeOriginal")) m = ParseExifDate(*taken);
      if (!m) {
        std::optional<std::time_t> t = source_.modified;
        struct stat st {};
        if (!t && source_.path.empty()) t = std::time(nullptr);
        if (!t && ::stat(source_.path.c_str(), &st) == 0) t = st.st_mtime;
        if (t) m = LocalMoment(*t);
      }
      when_ = m;
    }
    return *when_;
  }

  const LabelSource& source_;
  const int width_;
  const int height_;
  // Outer optional unset: not looked up yet; inner nullopt: looked up, nothing found.
  std::optional<std::optional<Moment>> when_;
};

std::string Fill(std::string_view line, Filler& filler) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const char ch = line[i];
    // Doubled braces are checked first, so {{n}} becomes the literal {n} and is not filled.
    if ((ch == '{' || ch == '}') && i + 1 < line.size() && line[i + 1] == ch) {
      out += ch;
      i += 2;
      continue;
    }
    if (ch == '{') {
      const std::size_t close = line.find('}', i + 1);
      // A key holds no brace of its own: "{a{b}" keeps "{a" as typed.
      const std::size_t reopen = line.find('{', i + 1);
      if (close != std::string_view::npos && (reopen == std::string_view::npos || reopen > close)) {
        // An unknown key falls through: only the opening brace is copied here, and the key and its
        // closing brace follow as ordinary characters.
        if (std::optional<std::string> value = filler.Value(line.substr(i + 1, close - i - 1))) {
          out += *value;
          i = close + 1;
          continue;
        }
      }
    }
    out += ch;
    ++i;
  }
  return out;
}

}  // namespace

// Always gives at least one line: an empty label yields one empty line, and a trailing \n an empty
// last line.
std::vector<std::string> LabelLines(std::string_view label) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0;;) {
    const std::size_t at = label.find(kLineBreak, begin);
    lines.emplace_back(label.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
    if (at == std::string_view::npos) break;
    begin = at + kLineBreak.size();
  }
  return lines;
}

std::vector<std::string> ExpandLabel(std::string_view label, const LabelSource& source, int width, int height) {
  Filler filler(source, width, height);
  std::vector<std::string> lines = LabelLines(label);
  for (std::string& line : lines) line = Fill(line, filler);
  return lines;
}

}  // namespace sg
