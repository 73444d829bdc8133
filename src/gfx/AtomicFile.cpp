#include "gfx/AtomicFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gfx/Exception.h"

namespace sg {

std::string FileErrorText(const std::string& what, const std::string& path, int errnum) {
  return what + " \"" + path + "\". " + std::strerror(errnum);
}

namespace {

// Read while the process is still one thread: changing the umask to read it
// would let another thread create a file with no mask at all.
const mode_t g_umask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

// The temporary and provisional files that exist. Every creation, rename and
// removal of one happens under the lock, so the signal thread, which takes
// the lock for good, sees each file that exists and no new one appears.
struct Registry {
  std::mutex mutex;
  std::unordered_set<std::string> paths;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static destructor
  return *registry;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The permission bits a file written to `path` gets: those of the regular
// file it replaces, else the usual ones for a new file.
mode_t ModeFor(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~g_umask;
}

// rename(2) replaces a symbolic link itself, so a link at the target's name
// is never written through.
void RenameLocked(const std::string& from, const std::string& to) {
  const mode_t mode = ModeFor(to);
  ::chmod(from.c_str(), mode);
  if (::rename(from.c_str(), to.c_str()) != 0) throw EFileError(FileErrorText("Cannot create file", to, errno));
}

}  // namespace

unsigned ProcessUmask() { return g_umask; }

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  // A short name: the target's own name may already be as long as a name can be.
  std::string pattern = FolderOf(path_) + "/.sg-XXXXXX";
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw EFileError(FileErrorText("Cannot create file", path_, errno));
  temp_ = pattern;
  registry.paths.insert(temp_);
  ::fchmod(fd_, ModeFor(path_));
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (committed_ || temp_.empty()) return;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  ::unlink(temp_.c_str());
  registry.paths.erase(temp_);
}

void AtomicFile::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileError(FileErrorText("Cannot write file", path_, errno));
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void AtomicFile::Commit() {
  if (fd_ >= 0) {
    // On the disk before the new name points at it: a crash right after the
    // rename must not leave an empty file in place of the old one.
    int rc = ::fdatasync(fd_);
    const int syncError = errno;
    if (::close(fd_) != 0 && rc == 0) rc = -1;
    fd_ = -1;
    if (rc != 0) throw EFileError(FileErrorText("Cannot write file", path_, rc != 0 ? syncError : errno));
  }
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  RenameLocked(temp_, path_);
  registry.paths.erase(temp_);
  committed_ = true;
}

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
  AtomicFile f(path);
  f.Write(data, size);
  f.Commit();
}

ProvisionalFile::ProvisionalFile(std::string path) : path_(std::move(path)) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.paths.insert(path_);
}

ProvisionalFile::~ProvisionalFile() {
  if (!registered_) return;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.paths.erase(path_);
}

void ProvisionalFile::MoveTo(const std::string& target) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  RenameLocked(path_, target);
  registry.paths.erase(path_);
  registered_ = false;
}

void RemoveTemporariesOnSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals] {
    int sig = 0;
    while (sigwait(&signals, &sig) != 0) {
    }
    Registry& registry = TheRegistry();
    registry.mutex.lock();  // held to the end: no file is created or renamed after this
    for (const std::string& path : registry.paths) ::unlink(path.c_str());
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);
  }).detach();
}

}  // namespace sg
