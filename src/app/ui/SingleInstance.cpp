#include "app/ui/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sg {
namespace {

constexpr const char* kLockName = "zizuza_Sigilloro";

// A folder in /tmp is shared with other users: accept only one that is ours,
// a real folder and closed to others.
bool OwnPrivateFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string SingleInstance::DefaultLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/" + kLockName;
  const std::string dir = "/tmp/sigilloro-" + std::to_string(::getuid());
  if (!OwnPrivateFolder(dir)) return {};
  return dir + "/" + kLockName;
}

SingleInstance::SingleInstance(const std::string& lockPath) {
  if (lockPath.empty()) {
    acquired_ = true;  // no private place for the lock: run unguarded
    return;
  }
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    acquired_ = true;  // nothing to lock with: run rather than refuse to start
    return;
  }
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  acquired_ = rc == 0 || errno != EWOULDBLOCK;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace sg
