/*
 * Opens a path read-only without blocking and checks with fstat that it names a regular file; only
 * then does it return the descriptor, switched back to blocking mode. Anything else is closed and
 * reported by kind. CheckRegularFile reuses the throwing path. WhyNotRegularFile runs the same
 * open-and-stat sequence but returns the reason as text instead of throwing.
 */
#include "gfx/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gfx/Exception.h"

namespace sg {

namespace {
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "Is a folder, not a file";
  if (S_ISFIFO(mode)) return "Is a pipe (FIFO), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a regular file";
  if (S_ISSOCK(mode)) return "Is a socket, not a regular file";
  return "Is not a regular file";
}
}  // namespace

int OpenRegularFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw EFileError(FileErrorText("Cannot open file", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close, because close may overwrite it.
    const int error = errno;
    ::close(fd);
    throw EFileError(FileErrorText("Cannot open file", path, error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EFileError("Cannot open file \"" + path + "\". " + KindOf(st.st_mode));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void CheckRegularFile(const std::string& path) { ::close(OpenRegularFile(path)); }

std::string WhyNotRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return std::strerror(error);
  return S_ISREG(st.st_mode) ? std::string() : KindOf(st.st_mode);
}

}  // namespace sg
