#pragma once
// The subcommands of sigilloro-cli. Each lives in its own file and registers
// itself with a file-scope CommandRegistration; main() only dispatches:
//
//   namespace { sg::cli::CommandRegistration reg{{"gif2bmp", "split an animated GIF",
//       "gif2bmp [-o DIR] FILE.gif\n  ...", RunGif2Bmp}}; }
//
// A command gets the arguments after its name and returns the exit status.
// It throws UsageError for a bad command line (exit 2) and ReportedFailure
// after printing its own errors (exit 1); any other exception escaping it is
// printed and gives exit 1.
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sg::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

struct Command {
  std::string name;
  std::string summary;  // one line for the command list
  std::string help;     // usage line(s) and option descriptions
  std::function<int(const Args&)> run;
};

class CommandRegistration {
 public:
  explicit CommandRegistration(Command command);
};

// Registered commands, in name order.
std::vector<const Command*> Commands();
const Command* FindCommand(const std::string& name);

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure already reported on standard error: exit status 1, nothing more
// printed.
class ReportedFailure : public std::runtime_error {
 public:
  ReportedFailure() : std::runtime_error("failed") {}
};

// The value of the option at args[i] ("-o DIR" or "-oDIR"/"--out=DIR" style
// is not accepted: values are always the next argument); advances i past it.
// Throws UsageError naming the option when the value is missing.
const std::string& OptionValue(const Args& args, std::size_t& i);

// A whole decimal number in [min, max], or UsageError naming `option`.
int NumberOption(const std::string& option, const std::string& text, int min, int max);

// "PATH: message" on standard error, one line.
void PrintError(const std::string& path, const std::string& message);

// A one-line progress bar on standard error, drawn only when it is a
// terminal; erased by Finish (or the destructor).
class ProgressBar {
 public:
  explicit ProgressBar(int total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  void Set(int done);
  // Erases the bar so a line can be printed; the next Set draws it again.
  void Clear();
  void Finish();

 private:
  int total_;
  int done_ = 0;
  bool drawn_ = false;
  bool active_;
};

}  // namespace sg::cli
