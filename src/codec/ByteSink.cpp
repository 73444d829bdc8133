/*
 * Implements the two byte sinks. MemorySink grows a vector to hold the bytes written at its
 * position. FileSink gathers small writes into a buffer of one block and sends them to an
 * AtomicFile with positioned writes. The buffer always holds one run of bytes starting at
 * bufferAt_, so Seek and Read flush it before they move or look at the position. Failures come
 * back as error numbers, and only Commit throws, after a last flush.
 */
#include "codec/ByteSink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "gfx/Exception.h"

namespace sg::codec {

namespace {

// One block is 64 KiB: the buffer's reserved size, and also the size from which a write bypasses
// the buffer.
constexpr std::size_t kFileBlock = std::size_t{1} << 16;

// pwrite may write fewer bytes than asked, so it loops until all are written, retrying on EINTR;
// an offset too large for off_t gives EFBIG before any call.
int WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t at) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int MemorySink::Write(const void* data, std::size_t size) noexcept {
  if (size == 0) return 0;
  // Both the position and position + size must fit in the vector's size type, checked without
  // computing a sum that could wrap.
  if (position_ > bytes_.max_size() || size > bytes_.max_size() - position_) return EFBIG;
  const auto at = static_cast<std::size_t>(position_);
  try {
    // A seek past the end leaves a gap that resize fills with zeros; writing over existing bytes
    // never shrinks the vector.
    if (bytes_.size() < at + size) bytes_.resize(at + size);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  std::memcpy(bytes_.data() + at, data, size);
  position_ += size;
  return 0;
}

int MemorySink::Seek(std::uint64_t position) noexcept {
  position_ = position;
  return 0;
}

std::size_t MemorySink::Read(void* data, std::size_t size) noexcept {
  // A position at or past the end reads nothing and returns 0.
  if (position_ >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - position_);
  std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

FileSink::FileSink(const std::string& path) : file_(path) { buffer_.reserve(kFileBlock); }

int FileSink::Flush() noexcept {
  if (buffer_.empty()) return 0;
  const int error = WriteAllAt(file_.Fd(), buffer_.data(), buffer_.size(), bufferAt_);
  buffer_.clear();
  return error;
}

int FileSink::Write(const void* data, std::size_t size) noexcept {
  // Flushes first when the new bytes would overflow the block, e.g. 60000 buffered plus 6000 new
  // is over 65536, so the 60000 go out first.
  if (buffer_.size() + size > kFileBlock) {
    if (const int error = Flush()) return error;
  }
  // Here the buffer is always empty: either it was just flushed, or it was empty and size is
  // exactly one block, so file order is kept.
  if (size >= kFileBlock) {
    // Large blocks go to the file as they are.
    if (const int error = WriteAllAt(file_.Fd(), data, size, position_)) return error;
  } else {
    // The buffer's file offset is fixed by its first byte; later appends are contiguous because
    // Seek flushes.
    if (buffer_.empty()) bufferAt_ = position_;
    const auto* p = static_cast<const std::uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + size);  // within the reserved block
  }
  position_ += size;
  // size_ is the furthest byte ever written, so seeking back and overwriting does not shrink it.
  size_ = std::max(size_, position_);
  return 0;
}

int FileSink::Seek(std::uint64_t position) noexcept {
  if (const int error = Flush()) return error;
  position_ = position;
  return 0;
}

std::size_t FileSink::Read(void* data, std::size_t size) noexcept {
  // Flushing first lets pread see buffered bytes; if the flush fails, nothing is read.
  if (Flush() != 0) return 0;
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(file_.Fd(), p + done, size - done, static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  position_ += done;
  return done;
}

void FileSink::Commit() {
  // The last buffered bytes must reach the file before AtomicFile::Commit puts it under the
  // target's name.
  if (const int error = Flush()) throw EFileError(FileErrorText("Cannot write file", file_.Path(), error));
  file_.Commit();
}

}  // namespace sg::codec
