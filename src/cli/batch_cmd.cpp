// sigilloro-cli batch: the window's "开始制作" over a list built from the
// command line.
#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <thread>
#include <unordered_map>

#include "app/Batch.h"
#include "app/SourceList.h"
#include "cli/Command.h"
#include "cli/OptionArgs.h"

namespace sg::cli {
namespace {

// This host shows progress over the source list, prints each result path as it arrives, and
// decides on each failure whether the run goes on.
class CliHost : public BatchHost {
 public:
  CliHost(int count, bool keepGoing) : progress_(count), keepGoing_(keepGoing) {}

  // The index counts from 0, and the bar shows a count from 1.
  void FileStarted(int index) override { progress_.Set(index + 1); }
  void ResultAdded(const std::string& path) override {
    // The bar is cleared first so a printed path does not run into the bar's line.
    progress_.Clear();
    std::string line = path + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  // Without --keep-going, the error is printed at once, marked as reported, and false stops the
  // run. With it, the failure is stored, true lets the run continue, and ReportFailures prints the
  // stored failures after every path.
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
  ProgressBar progress_;
  bool keepGoing_;
  std::vector<std::pair<std::string, std::string>> failures_;
  std::string message_;
  bool reported_ = false;
};

// Two sources that write the same output file: the later one's picture is
// the one that stays, as on one thread; the user is told which ones meet.
void WarnOfSharedOutputs(const std::vector<std::string>& sources, const IOptionSet& options) {
  // The map goes from output path to the latest source that writes it. The pointers point into
  // `sources`, which this function does not change, so they stay valid.
  std::unordered_map<std::string, const std::string*> writer;
  for (const std::string& source : sources) {
    const int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
    // Sources for which FormatRowFor gives no row are passed over.
    if (row < 0) continue;
    const std::string output =
        OutputPathFor(options.e_dir(), source, FormatTable()[static_cast<std::size_t>(row)]);
    // emplace fails on a repeated path. The warning names the earlier writer, then the entry moves
    // to the current source. Three sources writing one path therefore give two warnings, and the
    // second names the second and third sources.
    auto [it, added] = writer.emplace(output, &source);
    if (!added) {
      PrintError(output, "warning: written from both " + *it->second + " and " + source + "; the last one stays");
      it->second = &source;
    }
  }
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunBatchCommand(const Args& args) {
  OptionArgs optionArgs;
  // hardware_concurrency may report 0, so the default is at least one thread.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool keepGoing = false;
  std::vector<std::string> inputs;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Positional arguments follow the same rule as in the utility commands: empty, not starting
    // with '-', a lone "-", or after "--".
    if (optionsEnded || arg.empty() || arg.front() != '-' || arg == "-") {
      inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-j") {
      threads = NumberOption("-j", OptionValue(args, i), 1, 256);
    } else if (arg == "--keep-going") {
      keepGoing = true;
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
  // The options are built only after every argument is parsed, so a bad --set or -f is reported
  // before any file is read.
  optionArgs.Apply(options);

  std::vector<std::string> sources;
  // SourceSet adds to `sources`. Folders are expanded into their picture files, and other inputs
  // are added as given.
  SourceSet sourceSet(sources);
  for (const std::string& input : inputs) {
    if (IsFolder(input))
      sourceSet.AddFolder(input);
    else
      sourceSet.Add(input);
  }

  // Shared outputs are warned about before the run starts, so the warnings come ahead of the
  // result paths.
  WarnOfSharedOutputs(sources, options);

  CliHost host(static_cast<int>(sources.size()), keepGoing);
  BatchResult result;
  try {
    result = RunBatch(sources, options, host, threads);
  } catch (...) {
    // If the host has already printed the error of a failure that stopped the run, the exception
    // is not reported a second time. Any other exception propagates.
    if (host.Reported()) return kExitFailed;
    throw;
  }
  // A message from the host concerns the run as a whole, so it is reported against the output
  // folder.
  if (!host.Message().empty()) {
    PrintError(options.e_dir(), host.Message());
    return kExitFailed;
  }
  // Failures stored under --keep-going are printed after all result paths, and any failed file
  // makes the exit status 1.
  host.ReportFailures();
  return result.failed > 0 ? kExitFailed : kExitOk;
}

const CommandRegistration registration{{
    "batch",
    "mark and convert pictures into an output folder",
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
        "                         at the end (default: the first failure ends the run)\n\n"
        "Errors are printed as 'PATH: message'. Exit status: 0 success, 1 a file\n"
        "failed, 2 a usage error.\n",
    RunBatchCommand}};

}  // namespace
}  // namespace sg::cli
