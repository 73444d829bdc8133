#pragma once
// What a front end sees of a long run, a batch or a utility: the progress
// bar, the result list, the message box and a chance to pump events. The
// window, the CLI and the tests each supply one. Every call comes on the
// thread that started the run, in order.
#include <exception>
#include <string>

namespace sg {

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
  // The bar is hidden; called however a started run ends.
  virtual void ProgressEnded() {}
  // A message box with the caption "提示" and an OK button.
  virtual void ShowMessage(const std::string& text) { (void)text; }
};

}  // namespace sg
