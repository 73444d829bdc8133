#pragma once
// Where an encoder puts its bytes: a file being written, or memory. Bytes go
// at the position, which starts at 0 and moves past them; a format that
// patches what it wrote earlier (TIFF) seeks back and may read it again.
// Failures come back as the system's error number rather than as exceptions,
// because the encoders call in from C libraries that cannot unwind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/AtomicFile.h"

namespace sg::codec {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // 0, or the error number of the failure.
  [[nodiscard]] virtual int Write(const void* data, std::size_t size) noexcept = 0;
  [[nodiscard]] virtual int Seek(std::uint64_t position) noexcept = 0;
  virtual std::uint64_t Position() const noexcept = 0;
  virtual std::uint64_t Size() const noexcept = 0;
  // Up to `size` bytes from the position on; the count read.
  virtual std::size_t Read(void* data, std::size_t size) noexcept = 0;
  // What error messages call the output: the file's path.
  virtual const std::string& Name() const noexcept = 0;
};

// The bytes in memory.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::string name = "(memory)") : name_(std::move(name)) {}
  int Write(const void* data, std::size_t size) noexcept override;
  int Seek(std::uint64_t position) noexcept override;
  std::uint64_t Position() const noexcept override { return position_; }
  std::uint64_t Size() const noexcept override { return bytes_.size(); }
  std::size_t Read(void* data, std::size_t size) noexcept override;
  const std::string& Name() const noexcept override { return name_; }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

// The bytes into an AtomicFile, gathered into large writes; the file takes
// the target's name at Commit and never exists half-written.
class FileSink final : public ByteSink {
 public:
  // Throws EFileError naming `path` when the folder cannot be written.
  explicit FileSink(const std::string& path);
  int Write(const void* data, std::size_t size) noexcept override;
  int Seek(std::uint64_t position) noexcept override;
  std::uint64_t Position() const noexcept override { return position_; }
  std::uint64_t Size() const noexcept override { return size_; }
  std::size_t Read(void* data, std::size_t size) noexcept override;
  const std::string& Name() const noexcept override { return file_.Path(); }

  // Writes what waits into the file: 0, or the error number.
  [[nodiscard]] int Flush() noexcept;
  // Flushes and puts the file in place; throws EFileError
  // "Cannot write file "<path>". <reason>" on failure.
  void Commit();

 private:
  AtomicFile file_;
  std::vector<std::uint8_t> buffer_;  // the bytes from bufferAt_ on, not yet in the file
  std::uint64_t bufferAt_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace sg::codec
