/*
 * Helpers that let one batch be split across processes: reading list files from a file or standard
 * input, parsing a K/N shard, placing each source in a shard by a stable hash of its output name,
 * comparing modification times, and writing a per-file JSON Lines report. ReportFile closes its
 * FILE only when it opened it. Each Write builds one whole line, using JsonString for the text
 * fields. JsonString uses Utf8Length to copy valid UTF-8 sequences whole and to escape every other
 * byte on its own.
 */
#include "cli/ScaleOut.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "cli/Command.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"

namespace sg::cli {

namespace {

// Each byte is XORed into the hash, which is then multiplied by the prime. The byte order
// therefore matters, and results match across machines because only fixed-width unsigned
// arithmetic is used.
std::uint64_t Fnv1a64(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. A continuation byte or a lead of 0xF8 and up gives 0. For example, 0xC3 >> 5
  // is 0x6, so the length is 2.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A sequence that would run past the end of the string counts as invalid, so the loop below
  // never reads beyond it.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (n == 2 && b < 0xC2) return 0;                          // overlong
  if (n == 3 && b == 0xE0 && byte(i + 1) < 0xA0) return 0;   // overlong
  if (n == 3 && b == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogate
  if (n == 4 && b == 0xF0 && byte(i + 1) < 0x90) return 0;   // overlong
  // These rule out code points above U+10FFFF: a lead above 0xF4, or 0xF4 followed by a byte of
  // 0x90 or more.
  if (n == 4 && (b > 0xF4 || (b == 0xF4 && byte(i + 1) >= 0x90))) return 0;
  return n;
}

}  // namespace

std::vector<std::string> ReadFileList(const std::string& path, bool nulSeparated) {
  // A path of "-" reads standard input, which this function never closes.
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error(FileErrorText("Cannot open file", path, errno));
  std::vector<std::string> entries;
  std::string entry;
  const int separator = nulSeparated ? '\0' : '\n';
  const auto finish = [&] {
    // Only line mode strips a final CR. A NUL-separated entry keeps every byte, since a file name
    // may end in any of them.
    if (!nulSeparated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    // Empty entries are dropped, so blank lines and doubled separators add nothing. The clear
    // afterwards resets the moved-from string before it is reused.
    if (!entry.empty()) entries.push_back(std::move(entry));
    entry.clear();
  };
  // An entry may span several reads, because `entry` keeps its contents across fread calls.
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] == separator)
        finish();
      else
        entry += buffer[i];
    }
  }
  const bool failed = std::ferror(in) != 0;
  // errno is saved before fclose, which may change it.
  const int readErrno = errno;
  if (in != stdin) std::fclose(in);
  if (failed) throw std::runtime_error(FileErrorText("Cannot read file", path, readErrno));
  // This flushes a last entry that has no trailing separator. It is reached only when the read did
  // not fail.
  finish();
  return entries;
}

Shard ParseShard(const std::string& text) {
  auto slash = text.find('/');
  if (slash == std::string::npos) throw UsageError("--shard takes K/N, not '" + text + "'");
  Shard shard;
  // The count is parsed first so that the index range 0..count-1 can depend on it. "3/4" gives
  // count 4 and index 3, while NumberOption rejects "4/4".
  shard.count = NumberOption("--shard", text.substr(slash + 1), 1, 1 << 30);
  shard.index = NumberOption("--shard", text.substr(0, slash), 0, shard.count - 1);
  return shard;
}

int ShardOf(const std::string& outputPath, const std::string& source, int shardCount) {
  // Only the file name part is hashed; when there is no output path, the whole source path is
  // hashed.
  const std::string key = outputPath.empty() ? source : std::string(FileNamePart(outputPath));
  // ParseShard keeps shardCount at 1 or more, and the unsigned modulo keeps the result in
  // 0..shardCount-1.
  return static_cast<int>(Fnv1a64(key) % static_cast<std::uint64_t>(shardCount));
}

bool OutputIsNewer(const std::string& output, const std::string& source) {
  struct stat out {
  }, src{};
  // If either file cannot be stat'ed, the result is "not newer", so a missing output leads to the
  // source being processed.
  if (::stat(output.c_str(), &out) != 0 || ::stat(source.c_str(), &src) != 0) return false;
  // Seconds are compared first and nanoseconds only on a tie. Exactly equal times count as not
  // newer.
  if (out.st_mtim.tv_sec != src.st_mtim.tv_sec) return out.st_mtim.tv_sec > src.st_mtim.tv_sec;
  return out.st_mtim.tv_nsec > src.st_mtim.tv_nsec;
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // This is computed once per position. A nonzero length means a valid sequence starts here.
    const std::size_t n = Utf8Length(text, i);
    char escape[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || n == 0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      i += 1;
      continue;
    } else {
      // A valid sequence, multibyte or not, is copied whole and skipped over in one step.
      out.append(text, i, n);
      i += n;
      continue;
    }
    // Only the short escapes above reach this point, and each consumes exactly one byte.
    i += 1;
  }
  return out + "\"";
}

// "-" uses standard output without taking ownership, so the destructor leaves it open.
ReportFile::ReportFile(const std::string& path) {
  if (path == "-") {
    file_ = stdout;
    return;
  }
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) throw std::runtime_error(FileErrorText("Cannot create file", path, errno));
  owned_ = true;
}

ReportFile::~ReportFile() {
  if (owned_) std::fclose(file_);
}

void ReportFile::Write(const std::string& source, const std::string& output, const std::string& status,
                       const std::string& error, double milliseconds, const std::string& note) {
  // Yields null for an empty path or a file that cannot be stat'ed, and the byte count otherwise.
  const auto size = [](const std::string& path) {
    const std::int64_t bytes = path.empty() ? -1 : FileSize(path);
    return bytes < 0 ? std::string("null") : std::to_string(bytes);
  };
  // output_bytes is measured only for the "written" and "skipped" statuses; any other status
  // passes an empty path and so gets null. ms is rounded to the nearest whole millisecond.
  std::string line = "{\"source\":" + JsonString(source) +
                     ",\"output\":" + (output.empty() ? std::string("null") : JsonString(output)) +
                     ",\"status\":" + JsonString(status) +
                     ",\"error\":" + (error.empty() ? std::string("null") : JsonString(error)) +
                     ",\"ms\":" + std::to_string(std::llround(milliseconds)) + ",\"input_bytes\":" + size(source) +
                     ",\"output_bytes\":" + size(status == "written" || status == "skipped" ? output : std::string()) +
                     ",\"note\":" + (note.empty() ? std::string("null") : JsonString(note)) + "}\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace sg::cli
