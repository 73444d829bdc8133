#pragma once
// What a front end sees of a long run, a batch or a utility: the progress
// bar, the result list, the message box and a chance to pump events. The
// window, the CLI and the tests each supply one. Every call comes on the
// thread that started the run, in order.
#include <exception>
#include <string>

namespace sg {

// How one source of a batch ended, for a per-file report.
struct FileOutcome {
  std::string output;       // the output path; empty when no row matched
  std::string error;        // the error's text when it failed, else empty
  std::string note;         // a remark on how it was written (e.g. a fallback), else empty
  double milliseconds = 0;  // its own load, mark and write time
};

class RunHost {
 public:
  virtual ~RunHost() = default;
  // The result list is emptied (then the events are pumped once).
  virtual void ResultsCleared() {}
  // The progress bar is shown with this maximum and position 0.
  virtual void ProgressStarted(int maximum) { (void)maximum; }
  // The bar moves to `position`; a batch moves it to index + 1 as source
  // `index` starts, a utility one step per page or frame.
  virtual void ProgressAdvanced(int position) { (void)position; }
  // Lets pending window messages run.
  virtual void PumpEvents() {}
  // A path joins the result list (never twice).
  virtual void ResultAdded(const std::string& path) { (void)path; }
  // Source `index` of a batch failed; true goes on with the next file, false
  // ends the run and the error propagates.
  virtual bool FileFailed(int index, const std::string& source, const std::exception& error) {
    (void)index, (void)source, (void)error;
    return false;
  }
  // Source `index` of a batch is done, written or failed: called after its
  // output is in place and before ResultAdded or FileFailed for it.
  virtual void FileFinished(int index, const FileOutcome& outcome) { (void)index, (void)outcome; }
  // The bar is hidden; called however a started run ends.
  virtual void ProgressEnded() {}
  // A message box with the caption "提示" and an OK button.
  virtual void ShowMessage(const std::string& text) { (void)text; }
};

}  // namespace sg
