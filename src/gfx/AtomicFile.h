#pragma once
// Writes a file through a temporary file in the target's folder that is
// renamed over the target on Commit, so a failure never leaves a partial file
// and never destroys an earlier good file of that name.
//
// Replacing keeps the permission bits of the file replaced (a new file gets
// 0666 less the umask read at start); a symbolic link at the target's name is
// replaced, never written through. The data reaches the disk before the
// rename. Every temporary file is known to a registry, so that
// RemoveTemporariesOnSignals can take them away when the process is stopped.
#include <string>

namespace sg {

class AtomicFile {
 public:
  // Creates the temporary file; throws EFileError naming `path` when the
  // folder cannot be written.
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& TempPath() const { return temp_; }
  const std::string& Path() const { return path_; }
  // Open descriptor of the temporary file (for libraries that take a FILE* or fd).
  int Fd() const { return fd_; }
  // Writes all bytes; throws EFileError on failure.
  void Write(const void* data, std::size_t size);
  // Syncs, closes and renames into place; throws EFileError on failure.
  void Commit();

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes a whole buffer atomically.
void WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

// A finished file under a provisional name (a parallel run's staging file),
// removed with the temporary files when the process is stopped by a signal.
class ProvisionalFile {
 public:
  explicit ProvisionalFile(std::string path);
  ~ProvisionalFile();  // forgets the name; the file itself is the owner's
  ProvisionalFile(const ProvisionalFile&) = delete;
  ProvisionalFile& operator=(const ProvisionalFile&) = delete;
  const std::string& Path() const { return path_; }
  // Renames the file over `target` as AtomicFile::Commit does (keeping the
  // permission bits of a file replaced); throws EFileError naming `target`.
  void MoveTo(const std::string& target);

 private:
  std::string path_;
  bool registered_ = true;
};

// The umask of the process, read once at start (never changed to read it).
unsigned ProcessUmask();

// On SIGINT or SIGTERM, removes every temporary and provisional file that
// exists at that moment and then ends the process as the signal would. Call
// once, first thing in main, before any thread is started: the signals are
// blocked in every thread and taken by one thread of their own.
void RemoveTemporariesOnSignals();

}  // namespace sg
