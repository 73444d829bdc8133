// sigilloro-cli batch: the window's "开始制作" over a list built from the
// command line.
#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/Batch.h"
#include "app/SourceList.h"
#include "cli/Command.h"
#include "cli/OptionArgs.h"
#include "cli/ScaleOut.h"

namespace sg::cli {
namespace {

class CliHost : public RunHost {
 public:
  CliHost(const std::vector<std::string>& sources, bool keepGoing, ReportFile* report)
      : sources_(sources), progress_(static_cast<int>(sources.size())), keepGoing_(keepGoing), report_(report) {}

  void FileFinished(int index, const FileOutcome& outcome) override {
    const std::string& source = sources_[static_cast<std::size_t>(index)];
    // Once per run: a run over an archive would repeat it for every file;
    // the report has it per file.
    if (!outcome.note.empty() && !noted_) {
      noted_ = true;
      progress_.Clear();
      PrintError(source, outcome.note + (report_ != nullptr ? " (each file: see the report)" : ""));
    }
    if (report_ == nullptr) return;
    const char* status = !outcome.error.empty() ? "failed" : outcome.output.empty() ? "no-output" : "written";
    report_->Write(source, outcome.output, status, outcome.error, outcome.milliseconds, outcome.note);
  }

  void ProgressAdvanced(int position) override { progress_.Set(position); }
  void ResultAdded(const std::string& path) override {
    if (report_ != nullptr && report_->ToStandardOutput()) return;
    progress_.Clear();
    std::string line = path + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  bool FileFailed(int, const std::string& source, const std::exception& error) override {
    if (!keepGoing_) {
      progress_.Finish();
      PrintError(source, error.what());
      reported_ = true;
      return false;
    }
    failures_.emplace_back(source, error.what());
    return true;
  }
  void ProgressEnded() override { progress_.Finish(); }
  void ShowMessage(const std::string& text) override { message_ = text; }

  void ReportFailures() const {
    for (const auto& [source, message] : failures_) PrintError(source, message);
  }
  const std::string& Message() const { return message_; }
  bool Reported() const { return reported_; }

 private:
  const std::vector<std::string>& sources_;
  ProgressBar progress_;
  bool keepGoing_;
  ReportFile* report_;
  bool noted_ = false;
  std::vector<std::pair<std::string, std::string>> failures_;
  std::string message_;
  bool reported_ = false;
};

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An INPUT, or a list file of INPUTs, in command-line order.
struct InputItem {
  std::string path;
  bool list = false;
};

// The source list: files as they come, folders by their picture files, each
// path once (the first time it comes). A hash set keeps this linear for
// lists of millions.
std::vector<std::string> BuildSources(const std::vector<InputItem>& items, bool nulSeparated) {
  std::vector<std::string> sources;
  std::unordered_set<std::string> seen;
  const auto add = [&](const std::string& path) {
    if (seen.insert(path).second) sources.push_back(path);
  };
  const auto addInput = [&](const std::string& input) {
    if (IsFolder(input)) {
      for (const std::string& path : ScanPictureFolder(input)) add(path);
    } else {
      add(input);
    }
  };
  for (const InputItem& item : items) {
    if (!item.list) {
      addInput(item.path);
      continue;
    }
    std::vector<std::string> entries;
    try {
      entries = ReadFileList(item.path, nulSeparated);
    } catch (const std::exception& e) {
      PrintError(item.path, e.what());
      throw ReportedFailure();
    }
    for (const std::string& entry : entries) addInput(entry);
  }
  return sources;
}

std::string OutputOf(const std::string& source, const IOptionSet& options) {
  int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
  if (row < 0) return {};
  return OutputPathFor(options.e_dir(), source, FormatTable()[static_cast<std::size_t>(row)]);
}

// Two sources that write the same output file: the later one's picture is
// the one that stays, as on one thread; the user is told which ones meet.
void WarnOfSharedOutputs(const std::vector<std::string>& sources, const IOptionSet& options) {
  std::unordered_map<std::string, const std::string*> writer;
  for (const std::string& source : sources) {
    const std::string output = OutputOf(source, options);
    if (output.empty()) continue;
    auto [it, added] = writer.emplace(output, &source);
    if (!added) {
      PrintError(output, "warning: written from both " + *it->second + " and " + source + "; the last one stays");
      it->second = &source;
    }
  }
}

// Keeps the sources of one shard, and with `skipExisting` drops those whose
// output is already done, reporting each dropped one. Of sources writing one
// output name only the last can be the one whose file stays, so when resuming
// the earlier ones are not run again: an existing file then always comes
// from the last source, and its being newer than that source means done.
std::vector<std::string> SelectSources(const std::vector<std::string>& sources, const IOptionSet& options,
                                       const Shard& shard, bool skipExisting, ReportFile* report) {
  std::vector<std::string> outputs;
  outputs.reserve(sources.size());
  for (const std::string& source : sources) outputs.push_back(OutputOf(source, options));
  std::unordered_map<std::string, std::size_t> lastWriter;
  if (skipExisting)
    for (std::size_t i = 0; i < sources.size(); ++i)
      if (!outputs[i].empty()) lastWriter[outputs[i]] = i;

  std::vector<std::string> selected;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (shard.count > 1 && ShardOf(outputs[i], sources[i], shard.count) != shard.index) continue;
    if (skipExisting && !outputs[i].empty()) {
      const char* status = nullptr;
      if (lastWriter[outputs[i]] != i)
        status = "superseded";
      else if (OutputIsNewer(outputs[i], sources[i]))
        status = "skipped";
      if (status != nullptr) {
        if (report != nullptr) report->Write(sources[i], outputs[i], status, {}, 0);
        continue;
      }
    }
    selected.push_back(sources[i]);
  }
  return selected;
}

int RunBatchCommand(const Args& args) {
  OptionArgs optionArgs;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool keepGoing = false;
  bool nulSeparated = false;
  bool skipExisting = false;
  Shard shard;
  std::string reportPath;
  std::vector<InputItem> inputs;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg.front() != '-' || arg == "-") {
      inputs.push_back({arg, false});
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-j") {
      threads = NumberOption("-j", OptionValue(args, i), 1, 256);
    } else if (arg == "--keep-going") {
      keepGoing = true;
    } else if (arg == "--files-from") {
      inputs.push_back({OptionValue(args, i), true});
    } else if (arg == "-0" || arg == "--null") {
      nulSeparated = true;
    } else if (arg == "--shard") {
      shard = ParseShard(OptionValue(args, i));
    } else if (arg == "--skip-existing") {
      skipExisting = true;
    } else if (arg == "--report") {
      reportPath = OptionValue(args, i);
      if (reportPath.empty()) throw UsageError("option --report needs a file");
    } else if (!optionArgs.Take(args, i)) {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (inputs.empty()) throw UsageError("no INPUT given");
  if (threads > 1) {
    // Large buffers kept on the heap between pictures suit one thread. Threads
    // sharing that heap interleave buffers of different sizes until none fits
    // the holes the others left (-j 2 on 50 photos of 12 MP grew to 818 MB
    // where -j 1 peaks at 104 MB): here each large buffer is mapped and
    // returned whole.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }

  MemoryOptionSet options;
  optionArgs.Apply(options);

  std::unique_ptr<ReportFile> report;
  if (!reportPath.empty()) {
    try {
      report = std::make_unique<ReportFile>(reportPath);
    } catch (const std::exception& e) {
      PrintError(reportPath, e.what());
      throw ReportedFailure();
    }
  }
  const std::vector<std::string> sources =
      SelectSources(BuildSources(inputs, nulSeparated), options, shard, skipExisting, report.get());

  WarnOfSharedOutputs(sources, options);

  CliHost host(sources, keepGoing, report.get());
  BatchResult result;
  try {
    result = RunBatch(sources, options, host, threads);
  } catch (...) {
    if (host.Reported()) return kExitFailed;
    throw;
  }
  if (!host.Message().empty()) {
    PrintError(options.e_dir(), host.Message());
    return kExitFailed;
  }
  host.ReportFailures();
  return result.failed > 0 ? kExitFailed : kExitOk;
}

const CommandRegistration registration{
    {"batch", "mark and convert pictures into an output folder",
     "batch [OPTION]... INPUT...\n"
     "Marks every picture of the list with the image and the text watermark and\n"
     "writes it into the output folder under its own name, in the chosen format.\n"
     "INPUT is a file or a folder, whose picture files (.png .gif .jpg .jpeg .bmp\n"
     ".ico .emf .wmf .exif .tif, not its subfolders) join in natural name order.\n"
     "Duplicates are dropped. Each written path is printed, in list order.\n\n" +
         std::string(kOptionArgsHelp) +
         "  -j N                   process N files at once (default: the number of cores);\n"
         "                         the files and the listing are those of -j 1\n"
         "  --keep-going           go on after a file fails and report every failure\n"
         "                         at the end (default: the first failure ends the run)\n"
         "  --files-from FILE      read more INPUTs from FILE (- for standard input), one\n"
         "                         a line; taken where the option stands among the INPUTs\n"
         "  -0, --null             entries of --files-from are separated by NUL bytes\n"
         "                         (find -print0), not lines\n"
         "  --shard K/N            process only shard K of N (K from 0 to N-1), chosen by\n"
         "                         a hash of the output file name: N processes with\n"
         "                         shards 0..N-1 write exactly the files of one run\n"
         "  --skip-existing        skip a source whose output exists and is newer than it,\n"
         "                         so a killed run resumes where it stopped\n"
         "  --report FILE          write one JSON line per source to FILE (- for standard\n"
         "                         output, which then lists nothing else): source,\n"
         "                         output, status, error, ms, input_bytes,\n"
         "                         output_bytes, note\n\n"
         "Errors are printed as 'PATH: message'. Exit status: 0 success, 1 a file\n"
         "failed, 2 a usage error.\n",
     RunBatchCommand}};

}  // namespace
}  // namespace sg::cli
