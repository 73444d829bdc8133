// sigilloro-cli: the engine without a window. Text rendering needs a
// QGuiApplication, which Qt's offscreen platform gives without a display.
#include <malloc.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/Engine.h"
#include "cli/Command.h"
#include "gfx/AtomicFile.h"

namespace {

using sg::cli::Command;

void Print(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string ProgramHelp() {
  std::string text =
      "Usage: sigilloro-cli COMMAND [OPTION]... [ARGUMENT]...\n"
      "Marks pictures with an image and a text watermark and converts them, as the\n"
      "Sigilloro window does, without a display.\n\nCommands:\n";
  for (const Command* command : sg::cli::Commands()) {
    std::string name = "  " + command->name;
    name.resize(std::max<std::size_t>(name.size() + 2, 12), ' ');
    text += name + command->summary + "\n";
  }
  text +=
      "\n'sigilloro-cli COMMAND --help' describes one command; 'sigilloro-cli --version'\n"
      "prints the version.\n"
      "Exit status: 0 success, 1 a file failed, 2 a usage error.\n";
  return text;
}

// Qt's notes about the session (no runtime folder, offscreen limits) are not
// the tool's output; scripts read standard error for "PATH: message" lines.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) Print(stderr, message.toStdString() + "\n");
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: Ctrl-C or a kill takes the half-written files along.
  sg::RemoveTemporariesOnSignals();
  // Every picture of a batch takes a few buffers of tens of megabytes. Served
  // from the heap and kept there, they are reused by the next picture instead
  // of being mapped, faulted in page by page and unmapped again per file.
  // (A batch on several threads undoes this: see batch_cmd.cpp.)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  sg::cli::Args args(argv + 1, argv + argc);
  if (args.empty()) {
    Print(stderr, ProgramHelp());
    return sg::cli::kExitUsage;
  }
  if (IsHelp(args.front())) {
    Print(stdout, ProgramHelp());
    return sg::cli::kExitOk;
  }
  if (args.front() == "--version") {
    Print(stdout, "sigilloro-cli " SIGILLORO_VERSION "\n");
    return sg::cli::kExitOk;
  }
  const Command* command = sg::cli::FindCommand(args.front());
  if (command == nullptr) {
    Print(stderr, "sigilloro-cli: unknown command '" + args.front() + "'\nTry 'sigilloro-cli --help'.\n");
    return sg::cli::kExitUsage;
  }
  args.erase(args.begin());
  for (const auto& arg : args) {
    if (arg == "--") break;
    if (IsHelp(arg)) {
      Print(stdout, "Usage: sigilloro-cli " + command->help);
      return sg::cli::kExitOk;
    }
  }

  // Whatever display the session has, the tool draws offscreen; Qt must not
  // take our arguments for its own either.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietQtMessages);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  sg::InitEngine();

  try {
    return command->run(args);
  } catch (const sg::cli::UsageError& e) {
    Print(stderr,
          "sigilloro-cli " + command->name + ": " + e.what() + "\nTry 'sigilloro-cli " + command->name + " --help'.\n");
    return sg::cli::kExitUsage;
  } catch (const sg::cli::ReportedFailure&) {
    return sg::cli::kExitFailed;
  } catch (const std::exception& e) {
    Print(stderr, "sigilloro-cli " + command->name + ": " + e.what() + "\n");
    return sg::cli::kExitFailed;
  }
}
