#include "gfx/PixelAllocator.h"

#include <array>
#include <mutex>

namespace sg::pixel_blocks {
namespace {

// A batch holds a decoded picture and its working copy per worker; four
// blocks of up to 256 MB in all cover two workers on large photos.
constexpr std::size_t kKeptBlocks = 4;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

struct Block {
  void* p = nullptr;
  std::size_t bytes = 0;
};

struct Kept {
  std::mutex lock;
  std::array<Block, kKeptBlocks> blocks;
  std::size_t total = 0;
};

Kept& Store() {
  static Kept* kept = new Kept;  // never destroyed: stores may be freed during exit
  return *kept;
}

}  // namespace

void* Take(std::size_t& bytes) {
  Kept& k = Store();
  std::lock_guard<std::mutex> guard(k.lock);
  // The smallest block that fits, so large blocks stay for large pictures.
  Block* best = nullptr;
  for (Block& b : k.blocks)
    if (b.p && b.bytes >= bytes && (!best || b.bytes < best->bytes)) best = &b;
  if (!best) return nullptr;
  void* p = best->p;
  bytes = best->bytes;
  k.total -= best->bytes;
  *best = Block{};
  return p;
}

void Give(void* p, std::size_t bytes) {
  Kept& k = Store();
  {
    std::lock_guard<std::mutex> guard(k.lock);
    if (k.total + bytes <= kKeptBytes) {
      for (Block& b : k.blocks) {
        if (b.p) continue;
        b = Block{p, bytes};
        k.total += bytes;
        return;
      }
    }
  }
  std::free(p);
}

}  // namespace sg::pixel_blocks
