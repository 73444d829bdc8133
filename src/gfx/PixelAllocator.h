#pragma once
// Allocator for pixel stores. A photograph's store is tens of megabytes;
// asking for transparent huge pages for it turns thousands of page faults per
// picture into a handful. Fresh pages still cost the kernel's zeroing at the
// first touch, which for a batch of photos was a third of the run: so the
// last few large stores given back are kept and handed out again.
// A store sized without a value (`resize(n)`) is left as allocated: a kept
// block still holds its last picture, so only code that writes every byte
// sizes a store that way; everything else gives the value.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace sg {

namespace pixel_blocks {
// Gives a kept block of at least `bytes` (its real size in `bytes`), or null.
void* Take(std::size_t& bytes);
// Keeps a block for later, or frees it when enough are kept.
void Give(void* p, std::size_t bytes);
}  // namespace pixel_blocks

template <class T>
struct PixelAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kLarge = 4 * kHugePage;

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLarge) return static_cast<T*>(::operator new(bytes));
    std::size_t rounded = Rounded(bytes);
    if (void* kept = pixel_blocks::Take(rounded)) return static_cast<T*>(kept);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint; without huge pages nothing changes
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kLarge)
      ::operator delete(p);
    else
      pixel_blocks::Give(p, Rounded(n * sizeof(T)));
  }

  // Default-initialised, so a store sized without a value is not filled.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }

 private:
  static std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};

}  // namespace sg
