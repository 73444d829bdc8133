#include "codec/TiffLzw.h"

#include <array>
#include <memory>

namespace sg::codec {
namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
// The table is cleared before its next free code reaches 4094, so that a
// reader one entry behind never needs a 13-bit code.
constexpr int kFull = 4094;

// (prefix code << 8 | byte) -> code, in a table that is never more than a
// quarter full, so most lookups touch one slot and it stays in the caches.
class Dictionary {
 public:
  Dictionary() { Clear(); }
  void Clear() { slots_.fill(kEmpty); }
  int Find(std::uint32_t key, std::uint32_t& slot) const {
    std::uint32_t h = (key * 2654435761u) >> (32 - kBits);
    for (;;) {
      const std::uint32_t entry = slots_[h];
      if (entry == kEmpty) {
        slot = h;
        return -1;
      }
      if ((entry >> 12) == key) return static_cast<int>(entry & 0xFFF);
      h = (h + 1) & (kSlots - 1);
    }
  }
  void Add(std::uint32_t slot, std::uint32_t key, int code) {
    slots_[slot] = (key << 12) | static_cast<std::uint32_t>(code);
  }

 private:
  static constexpr int kBits = 14;
  static constexpr std::uint32_t kSlots = 1u << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no key reaches 0xFFFFF
  std::array<std::uint32_t, kSlots> slots_;
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(int code, int width) {
    bucket_ = (bucket_ << width) | static_cast<std::uint32_t>(code);
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(bucket_ >> bits_));
    }
  }
  void Finish() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(bucket_ << (8 - bits_)));
    bits_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t bucket_ = 0;
  int bits_ = 0;
};

}  // namespace

void TiffLzwEncode(const std::uint8_t* data, std::size_t count, std::vector<std::uint8_t>& out) {
  auto dictionary = std::make_unique<Dictionary>();
  BitWriter bits(out);
  int width = 9;
  int next = kFirstFree;
  bits.Put(kClear, width);
  if (count > 0) {
    int prefix = data[0];
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | data[i];
      std::uint32_t slot;
      const int code = dictionary->Find(key, slot);
      if (code >= 0) {
        prefix = code;
        continue;
      }
      bits.Put(prefix, width);
      prefix = data[i];
      dictionary->Add(slot, key, next++);
      if (next == kFull) {
        bits.Put(kClear, width);
        dictionary->Clear();
        next = kFirstFree;
        width = 9;
      } else if (next > (1 << width) - 1) {
        ++width;
      }
    }
    bits.Put(prefix, width);
    // The reader adds an entry for this last code too, and reads the end
    // code with the width that entry gives.
    if (++next > (1 << width) - 1 && width < 12) ++width;
  }
  bits.Put(kEnd, width);
  bits.Finish();
}

}  // namespace sg::codec
