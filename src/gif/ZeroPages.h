#pragma once
// A zero-filled table that costs only the pages it touches: the kernel gives
// zeroed pages on first use, so a large table used sparsely (a colour table
// of 2^24 slots, an LZW dictionary of 4096 x 256) needs no clearing pass.
#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>

namespace sg::gif_detail {

template <class T>
class ZeroPages {
 public:
  explicit ZeroPages(std::size_t count) : bytes_(count * sizeof(T)) {
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Used here and there: small pages keep what is touched small.
    ::madvise(p, bytes_, MADV_NOHUGEPAGE);
    data_ = static_cast<T*>(p);
  }
  ~ZeroPages() {
    if (data_) ::munmap(data_, bytes_);
  }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  ZeroPages(ZeroPages&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  ZeroPages& operator=(ZeroPages&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(bytes_, other.bytes_);
    return *this;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace sg::gif_detail
