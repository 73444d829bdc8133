// sigilloro-cli gif2bmp, tif2bmp, bmp2tif and bmp2gif: the window's utility
// buttons with the files given on the command line.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "compose/Options.h"
#include "frames/Utilities.h"

namespace sg::cli {
namespace {

// This host drives a terminal progress bar and keeps the message the utility shows, so the caller
// can print it as the reason for a failure. The bar exists only after ProgressStarted, so earlier
// advance or end calls do nothing.
class CliUtilityHost : public RunHost {
 public:
  void ProgressStarted(int maximum) override { bar_ = std::make_unique<ProgressBar>(maximum); }
  void ProgressAdvanced(int position) override {
    if (bar_) bar_->Set(position);
  }
  void ProgressEnded() override {
    if (bar_) bar_->Finish();
  }
  // Only the latest message is kept; each call overwrites the one before.
  void ShowMessage(const std::string& text) override { message_ = text; }
  const std::string& Message() const { return message_; }

 private:
  std::unique_ptr<ProgressBar> bar_;
  std::string message_;
};

// Every line gets its newline and the stream is flushed once at the end, so the paths are out
// before any error printed after them.
void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
}

// FILE -o DIR in any order.
struct SplitArgs {
  std::string source;
  std::string folder = ".";
};
// Empty arguments, arguments not starting with '-', a lone "-", and everything after "--" count as
// files. Exactly one file is required. -o may be repeated, and the last one wins.
SplitArgs ParseSplitArgs(const Args& args) {
  SplitArgs parsed;
  bool optionsEnded = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg.front() != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-o") {
      parsed.folder = OptionValue(args, i);
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (files.size() != 1) throw UsageError(files.empty() ? "no FILE given" : "only one FILE can be split at a time");
  parsed.source = files.front();
  return parsed;
}

// gif chooses between Gif2Bmp and Tif2Bmp. Paths are printed only after the split returns, so an
// exception prints none of them and is reported against the source file.
int RunSplit(const Args& args, bool gif) {
  const SplitArgs parsed = ParseSplitArgs(args);
  CliUtilityHost host;
  try {
    PrintLines(gif ? Gif2Bmp(parsed.source, parsed.folder, host) : Tif2Bmp(parsed.source, parsed.folder, host));
  } catch (const std::exception& e) {
    PrintError(parsed.source, e.what());
    return kExitFailed;
  }
  return kExitOk;
}

// OUT BMP... with the options a command takes.
struct JoinArgs {
  std::string target;
  std::vector<std::string> bmps;
  // Milliseconds, matching the help's default. It is used only by bmp2gif.
  int delay = 500;
  bool transparent = false;
};
// gifOptions makes --delay and --transparent valid; for bmp2tif they are unknown options. The
// first file is the target and the rest are inputs, so at least two are needed. "out.gif a.bmp",
// for example, gives target out.gif and one input.
JoinArgs ParseJoinArgs(const Args& args, bool gifOptions) {
  JoinArgs parsed;
  bool optionsEnded = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg.front() != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (gifOptions && arg == "--delay") {
      // NumberOption limits the delay to 1 through 100000, the range the help gives.
      parsed.delay = NumberOption("--delay", OptionValue(args, i), 1, 100000);
    } else if (gifOptions && arg == "--transparent") {
      parsed.transparent = true;
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (files.empty()) throw UsageError("no output file given");
  if (files.size() == 1) throw UsageError("no BMP file given");
  parsed.target = files.front();
  parsed.bmps.assign(files.begin() + 1, files.end());
  return parsed;
}

int RunBmp2Tif(const Args& args) {
  const JoinArgs parsed = ParseJoinArgs(args, false);
  CliUtilityHost host;
  Bmp2TifResult result;
  try {
    result = Bmp2Tif(parsed.bmps, parsed.target, host);
  } catch (const std::exception& e) {
    PrintError(parsed.target, e.what());
    return kExitFailed;
  }
  // When no page was written and nothing was thrown, the host's last message is printed as the
  // reason.
  if (result.pages == 0) {
    PrintError(parsed.target, host.Message());
    return kExitFailed;
  }
  // The target is printed before the left-out files are reported. Any left-out file makes the exit
  // status a failure even though the TIFF was written.
  PrintLines({parsed.target});
  for (const std::string& path : result.skipped) PrintError(path, "cannot be read; left out");
  return result.skipped.empty() ? kExitOk : kExitFailed;
}

int RunBmp2Gif(const Args& args) {
  const JoinArgs parsed = ParseJoinArgs(args, true);
  MemoryOptionSet options;
  // The delay and transparency reach Bmp2Gif through an option set, the same way the window's
  // controls would supply them.
  options.SetValue(Control::e_gif, parsed.delay);
  options.SetChecked(Control::ckb_gif, parsed.transparent);
  CliUtilityHost host;
  Bmp2GifResult result;
  try {
    result = Bmp2Gif(parsed.bmps, parsed.target, options, host);
  } catch (const std::exception& e) {
    // Frames before a failed file are still saved; say so before the error.
    if (host.Message() == kMsgGifDone) PrintLines({parsed.target});
    // A picture that could not be read is named, not the GIF being written.
    const std::string text = e.what();
    // The error is blamed on the target with the full text by default. If the text starts with
    // "INPUT: " for one of the inputs, that input is named and the rest of the text becomes the
    // reason. For example, "a.bmp: bad header" names a.bmp with "bad header". The loop does not
    // stop, so the last matching input in the list wins.
    std::string named = parsed.target, reason = text;
    for (const std::string& bmp : parsed.bmps) {
      // rfind starting at position 0 works as a prefix test.
      if (text.rfind(bmp + ": ", 0) != 0) continue;
      named = bmp;
      reason = text.substr(bmp.size() + 2);
    }
    PrintError(named, reason);
    return kExitFailed;
  }
  // Zero frames without an exception is treated as a failure, with the host's message as the
  // reason.
  if (result.frames == 0) {
    PrintError(parsed.target, host.Message());
    return kExitFailed;
  }
  PrintLines({parsed.target});
  return kExitOk;
}

// Each command is a namespace-scope registration. The two split commands share RunSplit, and a
// flag picks GIF or TIFF.
const CommandRegistration gif2bmp{{"gif2bmp", "split an animated GIF into numbered BMP files",
                                   "gif2bmp FILE [-o DIR]\n"
                                   "Writes every frame of the GIF as it shows on its logical screen (24 bits,\n"
                                   "transparent areas white) to DIR/NAME_1.bmp, DIR/NAME_2.bmp, ... where NAME\n"
                                   "is FILE's name without its extension. DIR defaults to the current folder.\n"
                                   "Each written path is printed. Exit status: 0 success, 1 a file failed,\n"
                                   "2 a usage error.\n",
                                   [](const Args& args) { return RunSplit(args, true); }}};

const CommandRegistration tif2bmp{{"tif2bmp", "split a multi-page TIFF into numbered BMP files",
                                   "tif2bmp FILE [-o DIR]\n"
                                   "Writes every page of the TIFF, each in its own pixel layout, to\n"
                                   "DIR/NAME_1.bmp, DIR/NAME_2.bmp, ... where NAME is FILE's name without its\n"
                                   "extension. DIR defaults to the current folder. Each written path is\n"
                                   "printed. Exit status: 0 success, 1 a file failed, 2 a usage error.\n",
                                   [](const Args& args) { return RunSplit(args, false); }}};

const CommandRegistration bmp2tif{{"bmp2tif", "join BMP files into a multi-page TIFF",
                                   "bmp2tif OUT.tif FILE...\n"
                                   "Writes one LZW page per FILE ending in .bmp (any case), in the order given,\n"
                                   "each in its own pixel layout; other files are passed over. A BMP file that\n"
                                   "cannot be read is left out and reported. Prints OUT.tif when written.\n"
                                   "Exit status: 0 success, 1 a file failed or was left out, 2 a usage error.\n",
                                   RunBmp2Tif}};

const CommandRegistration bmp2gif{{"bmp2gif", "join BMP files into a looping animated GIF",
                                   "bmp2gif OUT.gif FILE... [--delay MS] [--transparent]\n"
                                   "Writes one frame per FILE ending in .bmp (any case), in the order given,\n"
                                   "into a GIF that repeats forever; other files are passed over.\n"
                                   "  --delay MS       display time of every frame, 1 to 100000 ms (default 500;\n"
                                   "                   stored in hundredths of a second, rounded down)\n"
                                   "  --transparent    each frame's bottom-left colour becomes transparent\n"
                                   "When a file fails, the frames before it are saved and the error reported.\n"
                                   "Prints OUT.gif when written. Exit status: 0 success, 1 a file failed,\n"
                                   "2 a usage error.\n",
                                   RunBmp2Gif}};

}  // namespace
}  // namespace sg::cli
