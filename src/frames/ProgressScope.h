#pragma once
// The progress bar of one utility run: shown at the start, advanced one step
// at a time with the events pumped, and hidden however the run ends.
#include "frames/Utilities.h"

namespace sg::frames {

class ProgressScope {
 public:
  ProgressScope(RunHost& host, int maximum) : host_(host) {
    host_.ProgressStarted(maximum);
    host_.PumpEvents();
  }
  ~ProgressScope() { End(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  void Advance() {
    host_.ProgressAdvanced(++position_);
    host_.PumpEvents();
  }
  void End() {
    if (open_) host_.ProgressEnded();
    open_ = false;
  }

 private:
  RunHost& host_;
  int position_ = 0;
  bool open_ = true;
};

}  // namespace sg::frames
