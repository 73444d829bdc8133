#pragma once
// The option-set arguments that batch and sample share: the settings file,
// then each --set, then -o and -f; --watermark chooses the watermark picture.
#include <string>
#include <vector>

#include "cli/Command.h"
#include "compose/Options.h"

namespace sg::cli {

struct OptionArgs {
  std::string settingsFile;  // empty: the user's own settings file
  std::string outputDir;
  std::string format;
  std::string watermark;
  std::vector<std::string> sets;  // "Section/key=value"

  // Takes args[i] (and its value) when it is one of these options.
  bool Take(const Args& args, std::size_t& i);

  // Builds the option set in that order. Without an output folder from any
  // of them the folder is "./output/". Throws UsageError for a bad --set or
  // -f, and prints "PATH: message" and throws ReportedFailure for a settings or
  // watermark file that cannot be read.
  void Apply(MemoryOptionSet& options) const;
};

// Help lines of the options above.
extern const char* const kOptionArgsHelp;

// cb_type index of a -f value: "keep" or one of the formats, with or without
// the dot, in any case; -1 when unknown.
int FormatIndex(const std::string& text);

}  // namespace sg::cli
