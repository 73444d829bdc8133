#pragma once
// Writes a file through a temporary file in the target's folder that is
// renamed over the target on Commit, so a failure never leaves a partial file
// and never destroys an earlier good file of that name.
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
  // Flushes, closes and renames into place; throws EFileError on failure.
  void Commit();

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes a whole buffer atomically.
void WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace sg
