#pragma once
// Allocator for pixel stores. A photograph's store is tens of megabytes;
// asking for transparent huge pages for it turns thousands of page faults per
// picture into a handful. Fresh pages still cost the kernel's zeroing at the
// first touch, which for a batch of photos was a third of the run: so the
// last few large stores given back are kept and handed out again.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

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

  template <class U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }

 private:
  static std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};

}  // namespace sg
