#pragma once
// What lets one batch be spread over many processes and machines by an
// existing scheduler: file lists of any length, shards by output name,
// resuming where a killed run stopped, and a per-file report.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Batch.h"

namespace sg::cli {

// The entries of a list file ("-" reads standard input): one per line, or
// separated by NUL bytes when `nulSeparated`. Empty entries are dropped; in
// line mode a line's final carriage return is dropped too (lists written on
// Windows). Throws std::runtime_error naming the file when it cannot be read.
std::vector<std::string> ReadFileList(const std::string& path, bool nulSeparated);

// Shard K of N, K counted from 0 (as a Kubernetes completion index or a Slurm
// array index starting at 0).
struct Shard {
  int index = 0;
  int count = 1;
};

// "K/N" with 0 <= K < N; throws UsageError otherwise.
Shard ParseShard(const std::string& text);

// The shard a source belongs to, by a hash of its output file name (the name
// alone: the output folder may be mounted elsewhere on each machine), so
// every source writing one name lands in one shard. A source that writes
// nothing is placed by its own path. The hash (64-bit FNV-1a of the bytes) is
// the same on every machine and build.
int ShardOf(const std::string& outputPath, const std::string& source, int shardCount);

// Whether `output` exists and was modified after `source`.
bool OutputIsNewer(const std::string& output, const std::string& source);

// Size of a file in bytes, or -1 when it cannot be examined.
std::int64_t FileSize(const std::string& path);

// One JSON object per line: {"source", "output", "status", "error", "ms",
// "input_bytes", "output_bytes", "note"}; an absent output, error, note or
// size is null. Each line is flushed as it is written, so a killed run leaves
// every finished line readable.
class ReportFile {
 public:
  // Opens (truncates) `path`; "-" is standard output. Throws std::runtime_error
  // naming the file when it cannot be created.
  explicit ReportFile(const std::string& path);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  bool ToStandardOutput() const { return !owned_; }

  void Write(const std::string& source, const std::string& output, const std::string& status, const std::string& error,
             double milliseconds, const std::string& note = {});

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

// `text` as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 (file names may hold any) are written as \u00XX of the byte.
std::string JsonString(const std::string& text);

}  // namespace sg::cli
