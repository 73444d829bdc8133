#pragma once
// One instance per user: an exclusive lock on the file "zizuza_Sigilloro" in
// the user's runtime folder. The kernel drops the lock when the process ends
// in any way, so an instance that crashed never blocks the next start.
#include <string>

namespace sg {

class SingleInstance {
 public:
  // Takes the lock when it is free; Acquired() says whether it was.
  explicit SingleInstance(const std::string& lockPath = DefaultLockPath());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another process holds the lock. A lock file that cannot be
  // opened at all does not stop the program: it then runs unguarded.
  bool Acquired() const { return acquired_; }

  // $XDG_RUNTIME_DIR/zizuza_Sigilloro, or /tmp/sigilloro-<uid>/zizuza_Sigilloro
  // (a folder of the user's own, mode 0700) when the runtime folder is unset.
  static std::string DefaultLockPath();

 private:
  int fd_ = -1;
  bool acquired_ = false;
};

}  // namespace sg
