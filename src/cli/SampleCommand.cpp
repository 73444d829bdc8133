// sigilloro-cli sample: the preview's built-in sample marked with the current
// options, for a first look on machines without a display.
#include <cstdio>

#include "app/Batch.h"
#include "cli/Command.h"
#include "cli/OptionArgs.h"
#include "compose/BuiltinPictures.h"
#include "compose/Compositor.h"

namespace sg::cli {
namespace {

// Every argument must be one that OptionArgs takes. sample has no positional arguments, so
// anything else is a usage error.
int RunSampleCommand(const Args& args) {
  OptionArgs optionArgs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!optionArgs.Take(args, i)) throw UsageError("unknown argument '" + args[i] + "'");
  }
  MemoryOptionSet options;
  optionArgs.Apply(options);

  // The sample has no format of its own: keeping it gives PNG.
  int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), "sample.png");
  // A negative row falls back to table entry 3, so an extension is always chosen.
  std::string_view extension = FormatTable()[static_cast<std::size_t>(row < 0 ? 3 : row)];
  // The folder is checked before any drawing, so an unusable folder fails without composing the
  // picture.
  if (!EnsureOutputFolder(options.e_dir())) {
    PrintError(options.e_dir(), "输出路径不存在!");
    return kExitFailed;
  }
  std::string path = OutputPathFor(options.e_dir(), "sample", extension);
  TBitmap working;
  // The watermark is composed from the built-in sample's graphic into `working`, which is then the
  // only bitmap written.
  ApplyWatermark(*BuiltinSamplePicture().Graphic(), working, options);
  try {
    // A failed write is reported against the output path, in the same PATH: message form as other
    // errors.
    WriteInFormat(working, extension, path, GifReductionFor(options));
  } catch (const std::exception& e) {
    PrintError(path, e.what());
    return kExitFailed;
  }
  // On success only the written path is printed, so a script can capture it.
  std::printf("%s\n", path.c_str());
  return kExitOk;
}

// This namespace-scope constant registers the command when the program starts. The help text ends
// with the shared option help.
const CommandRegistration registration{{"sample", "write the built-in sample picture marked with the options",
                                        "sample [OPTION]...\n"
                                        "Marks the built-in sample photograph with the image and the text watermark\n"
                                        "and writes it into the output folder as 'sample' with the format's extension\n"
                                        "(PNG when the format is keep). Prints the path written.\n\n" +
                                            std::string(kOptionArgsHelp),
                                        RunSampleCommand}};

}  // namespace
}  // namespace sg::cli
