#pragma once
// The batch run: every source loaded, marked by ApplyWatermark and written
// into the output folder in the chosen format under its own base name. The
// window and the command line both run it through RunBatch, each with its own
// host.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "compose/Label.h"
#include "compose/Options.h"
#include "frames/RunHost.h"
#include "gfx/Bitmap.h"
#include "gif/GIFImage.h"

namespace sg {

// The format table in row order: ".bmp", ".jpg", ".gif", ".png", ".ico",
// ".exif", ".tif", ".emf", ".wmf".
const std::vector<std::string_view>& FormatTable();

// The row written for a source, or -1: the chosen format (cb_type's text,
// ASCII lower-cased and trimmed) equals the row's extension, or the index is
// 0 (keep the source's format) and the source's extension equals it.
int FormatRowFor(const std::string& typeText, int typeIndex, const std::string& sourcePath);

// Output folder, base name and extension, joined by exactly one '/' whatever
// the folder text ends with.
std::string OutputPathFor(const std::string& folder, const std::string& sourcePath, std::string_view extension);

// A copy of the whole bitmap at the system icon size (SystemIconWidth x
// SystemIconHeight), each pixel copying one source pixel (no smoothing).
TBitmap IconSizedCopy(const TBitmap& bmp);

// Writes `bmp` with the writer of the row whose extension is given: ".ico"
// goes through IconSizedCopy, ".gif" through the reduction given.
void WriteInFormat(const TBitmap& bmp, std::string_view extension, const std::string& path,
                   TColorReduction gifReduction = TColorReduction::WindowsOptimized);

// The GIF reduction the options ask for (output/gif_palette).
TColorReduction GifReductionFor(const IOptionSet& options);

// Checks the output folder, creating it with its parents. False when it
// still does not exist. Empty text throws EFileError "Unable to create directory".
bool EnsureOutputFolder(const std::string& folder);

struct BatchResult {
  bool started = false;              // false: empty list or no output folder
  std::vector<std::string> written;  // the result list, in order of writing
  int failed = 0;                    // sources the host chose to go on after
};

// Runs the batch over `sources`. Options (format, folder, and everything the
// compositor reads) are read from `options` when they are needed. With
// `threads` above 1 sources are processed in parallel, each against one
// snapshot of the options taken when it is handed out; the files written,
// the host calls and the result are those of a run on one thread.
BatchResult RunBatch(const std::vector<std::string>& sources, const IOptionSet& options, RunHost& host,
                     int threads = 1);

// What the text watermark's placeholders are filled from for the source at
// `index` (0-based) of the list; `picture`, when given, lends its EXIF tags.
LabelSource LabelSourceFor(const std::string& path, int index, const TGraphic* picture = nullptr);

// A copy of every option and the watermark picture.
MemoryOptionSet SnapshotOptions(const IOptionSet& options);

}  // namespace sg
