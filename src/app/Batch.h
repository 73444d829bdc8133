#pragma once
// The batch run: every source loaded, marked by ApplyWatermark and written
// into the output folder in the chosen format under its own base name. The
// window and the command line both run it through RunBatch, each with its own
// host.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/Options.h"
#include "compose/Label.h"
#include "gfx/Bitmap.h"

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
std::string OutputPathFor(const std::string& folder, const std::string& sourcePath,
                          std::string_view extension);

// A copy of the whole bitmap at the system icon size (SystemIconWidth x
// SystemIconHeight), each pixel copying one source pixel (no smoothing).
TBitmap IconSizedCopy(const TBitmap& bmp);

// Writes `bmp` with the writer of the row whose extension is given: ".ico"
// goes through IconSizedCopy.
void WriteInFormat(const TBitmap& bmp, std::string_view extension, const std::string& path);

// Checks the output folder, creating it with its parents. False when it
// still does not exist. Empty text throws EFileError "Unable to create directory".
bool EnsureOutputFolder(const std::string& folder);

// How one source ended, for a per-file report.
struct FileOutcome {
  std::string output;         // the output path; empty when no row matched
  std::string error;          // the error's text when it failed, else empty
  std::string note;           // a remark on how it was written (e.g. a fallback), else empty
  double milliseconds = 0;    // its own load, mark and write time
};

// What a front end sees of a run. Every call comes on the thread that called
// RunBatch, in source order.
class BatchHost {
 public:
  virtual ~BatchHost() = default;
  // The result list is emptied (then the events are pumped once).
  virtual void ResultsCleared() {}
  // The progress bar is shown with this maximum and position 0.
  virtual void ProgressStarted(int count) { (void)count; }
  // Source `index` starts: the progress bar advances to index + 1.
  virtual void FileStarted(int index) { (void)index; }
  // Lets pending window messages run.
  virtual void PumpEvents() {}
  // A path joins the result list (never twice).
  virtual void ResultAdded(const std::string& path) { (void)path; }
  // Source `index` failed; true goes on with the next file, false ends the
  // run and RunBatch rethrows the error.
  virtual bool FileFailed(int index, const std::string& source, const std::exception& error) {
    (void)index, (void)source, (void)error;
    return false;
  }
  // Source `index` is done, written or failed: called after its output is in
  // place and before ResultAdded or FileFailed for it.
  virtual void FileFinished(int index, const FileOutcome& outcome) { (void)index, (void)outcome; }
  // The progress bar is hidden; called however a started run ends.
  virtual void ProgressEnded() {}
  // A message box with the caption "提示" and an OK button.
  virtual void ShowMessage(const std::string& text) { (void)text; }
};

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
BatchResult RunBatch(const std::vector<std::string>& sources, const IOptionSet& options,
                     BatchHost& host, int threads = 1);

// What the text watermark's placeholders are filled from for the source at
// `index` (0-based) of the list.
LabelSource LabelSourceFor(const std::string& path, int index);

// A copy of every option and the watermark picture.
MemoryOptionSet SnapshotOptions(const IOptionSet& options);

}  // namespace sg
