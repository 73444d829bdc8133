#pragma once
// A zero-filled table that costs only the pages it touches: the kernel gives
// zeroed pages on first use, so a large table used sparsely (a colour table
// of 2^24 slots, an LZW dictionary of 4096 x 256) needs no clearing pass.
#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <optional>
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
  std::size_t size() const { return bytes_ / sizeof(T); }
  // After the user has set every entry it wrote back to zero: the pages may
  // go back to the kernel under memory pressure (and then read as zero
  // again), but stay mapped, without faults, until then.
  void Cleaned() { ::madvise(data_, bytes_, MADV_FREE); }

 private:
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// A ZeroPages table that the thread keeps for its next use of the same
// `Kind`: a batch reducing picture after picture pays the page faults of its
// large tables once, not per picture. The user sets every entry it wrote back
// to zero and calls Clean(); a table not cleaned (an exception on the way) is
// unmapped instead of kept.
template <class T, class Kind>
class ThreadZeroPages {
 public:
  explicit ThreadZeroPages(std::size_t count) : table_(Take(count)) {}
  ~ThreadZeroPages() {
    if (!clean_) return;
    table_.Cleaned();
    auto& kept = Kept();
    if (!kept) kept.emplace(std::move(table_));
  }
  ThreadZeroPages(const ThreadZeroPages&) = delete;
  ThreadZeroPages& operator=(const ThreadZeroPages&) = delete;

  T* data() { return table_.data(); }
  const T* data() const { return table_.data(); }
  T& operator[](std::size_t i) { return table_[i]; }
  const T& operator[](std::size_t i) const { return table_[i]; }
  void Clean() { clean_ = true; }

 private:
  static std::optional<ZeroPages<T>>& Kept() {
    static thread_local std::optional<ZeroPages<T>> kept;
    return kept;
  }
  static ZeroPages<T> Take(std::size_t count) {
    auto& kept = Kept();
    if (kept && kept->size() == count) {
      ZeroPages<T> table = std::move(*kept);
      kept.reset();
      return table;
    }
    return ZeroPages<T>(count);
  }

  ZeroPages<T> table_;
  bool clean_ = false;
};

}  // namespace sg::gif_detail
