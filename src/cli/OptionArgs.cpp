/*
 * Parses the options that several commands share and lays them over a MemoryOptionSet. Take
 * consumes one option and its value into fields. Apply then applies them in a fixed order: the
 * settings file, each --set in command-line order, then -o and -f, then the default output folder,
 * then the watermark picture. Each step overrides what came before it. A settings or watermark
 * file that fails is printed and ends the run with exit 1. A malformed --set ends it with a usage
 * error.
 */
#include "cli/OptionArgs.h"

#include <cerrno>

#include "app/Settings.h"
#include "codec/Loaders.h"
#include "gfx/AsciiCase.h"
#include "gfx/Exception.h"

namespace sg::cli {

const char* const kOptionArgsHelp =
    "  --settings FILE.ini    read the options from this settings file instead of\n"
    "                         the user's own VaZuraravev.ini (none: a first start)\n"
    "  --set SECTION/KEY=VALUE\n"
    "                         set one settings key (any key of the settings file, e.g.\n"
    "                         word/label=Mine, image/Transparent=40, output/cut=2);\n"
    "                         repeatable, applied after the settings file\n"
    "  -o DIR                 output folder (default: the settings file's, else ./output/)\n"
    "  -f FORMAT              keep, bmp, jpg, gif, png, ico, exif, tif, emf or wmf\n"
    "                         (keep: each source's own format where it has a row)\n"
    "  --watermark FILE       the watermark picture (default: the built-in one)\n";

bool OptionArgs::Take(const Args& args, std::size_t& i) {
  const std::string& arg = args[i];
  if (arg == "--settings") {
    settingsFile = OptionValue(args, i);
  } else if (arg == "-o") {
    outputDir = OptionValue(args, i);
    if (outputDir.empty()) throw UsageError("option -o needs a folder");
  } else if (arg == "-f") {
    format = OptionValue(args, i);
    // The format is checked here, so Apply's FormatIndex never gives -1.
    if (FormatIndex(format) < 0) throw UsageError("unknown format '" + format + "'");
  } else if (arg == "--watermark") {
    watermark = OptionValue(args, i);
  } else if (arg == "--set") {
    sets.push_back(OptionValue(args, i));
  } else {
    // False hands the argument back to the caller, which may know it or report it as unknown.
    return false;
  }
  return true;
}

int FormatIndex(const std::string& text) {
  std::string t = AsciiLower(text);
  if (t == "keep") return 0;
  // "PNG" becomes ".png" and is compared with the rows from index 1 on. Index 0 is returned only
  // for "keep", and an empty text gets no dot.
  if (!t.empty() && t.front() != '.') t = "." + t;
  auto items = OutputTypeItems();
  for (std::size_t i = 1; i < items.size(); ++i)
    if (t == items[i]) return static_cast<int>(i);
  return -1;
}

void OptionArgs::Apply(MemoryOptionSet& options) const {
  std::string settings = settingsFile;
  // Only a file named with --settings is checked first. The user's own settings path goes straight
  // to RestoreOptions.
  if (settings.empty()) {
    settings = SettingsFilePath();
  } else {
    try {
      CheckSettingsFile(settings);
    } catch (const EFileError& e) {
      PrintError(settings, e.what());
      throw ReportedFailure();
    }
  }
  // Problems inside the settings file are printed but do not stop the run.
  for (const std::string& problem : RestoreOptions(options, settings)) PrintError(settings, problem);

  for (const std::string& set : sets) {
    auto slash = set.find('/');
    auto equals = set.find('=');
    // For "word/label=Mine", slash is 4 and equals is 10, giving section "word", key "label"
    // (10-4-1 = 5 characters) and value "Mine". "a=b/c" is rejected because its slash comes after
    // the '='.
    if (slash == std::string::npos || equals == std::string::npos || slash > equals)
      throw UsageError("--set takes SECTION/KEY=VALUE, not '" + set + "'");
    try {
      SetOption(options, std::string_view(set).substr(0, slash),
                std::string_view(set).substr(slash + 1, equals - slash - 1), set.substr(equals + 1));
    } catch (const Exception& e) {
      // Turned into a UsageError, so a bad key or value gives exit status 2.
      throw UsageError(std::string("--set ") + set + ": " + e.what());
    }
  }

  // This comes after the settings file and --set, so -o and -f win over both.
  if (!outputDir.empty()) options.SetText(Control::e_dir, outputDir);
  if (!format.empty()) options.SetItemIndex(Control::cb_type, FormatIndex(format));
  // The default folder is used only when nothing above set one.
  if (options.e_dir().empty()) options.SetText(Control::e_dir, "./output/");

  if (!watermark.empty()) {
    TPicture picture;
    try {
      LoadWatermarkInto(watermark, picture);
    } catch (const std::exception& e) {
      PrintError(watermark, e.what());
      throw ReportedFailure();
    }
    options.SetWatermarkPicture(picture);
  }
}

}  // namespace sg::cli
