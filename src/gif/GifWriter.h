#pragma once
// The GIF stream writer: LZW compression into 255-byte sub-blocks. The codes
// and their widths follow one fixed scheme, so the same pixels always give
// the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sg {

// The LZW dictionary: 8009 slots of (key << 12) | code with open addressing,
// the key being prefix code * 256 + pixel. Nothing is allocated per code.
class THashTable {
 public:
  static constexpr int kSize = 8009;

  THashTable() { Clear(); }
  void Clear();
  // The code stored for `key`, or -1.
  int Lookup(std::uint32_t key) const {
    int slot;
    return Find(key, slot);
  }
  void Insert(std::uint32_t key, int code);

  // Lookup that also tells where a missing key would be added (the first empty
  // slot of its probe chain, -1 for none), so a miss is not probed twice.
  int Find(std::uint32_t key, int& emptySlot) const {
    int h = Hash(key);
    for (int probes = 0; probes < kSize; ++probes) {
      const std::uint32_t slot = slots_[static_cast<std::size_t>(h)];
      if ((slot >> 12) == kEmptyKey) {
        emptySlot = h;
        return -1;
      }
      if ((slot >> 12) == key) return static_cast<int>(slot & 0xFFF);
      h = Next(h);
    }
    emptySlot = -1;
    return LookupOverflow(key);
  }
  // Adds a key that Find did not find, at the slot Find gave.
  void InsertAt(int emptySlot, std::uint32_t key, int code) {
    const std::uint32_t entry = (key << 12) | (static_cast<std::uint32_t>(code) & 0xFFF);
    if (emptySlot >= 0)
      slots_[static_cast<std::size_t>(emptySlot)] = entry;
    else
      overflow_.push_back(entry);
  }

  static int Hash(std::uint32_t key) { return static_cast<int>((key ^ (key >> 4)) % kSize); }
  static int Next(int h) {
    if (h == 0) return kSize - 1;
    int n = 2 * h - kSize;
    return n < 0 ? n + kSize : n;
  }

 private:
  static constexpr std::uint32_t kEmptyKey = 0xFFFFF;
  int LookupOverflow(std::uint32_t key) const;

  std::array<std::uint32_t, kSize> slots_;
  // A probe chain visits only half of the slots (2 has order 4004 modulo
  // 8009). Should a chain ever fill up, its further keys live here, so the
  // dictionary still answers like a plain map and never loops.
  std::vector<std::uint32_t> overflow_;
};

// Gathers bytes into sub-blocks: a length byte and up to 255 data bytes.
class TGIFWriter {
 public:
  explicit TGIFWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  TGIFWriter(const TGIFWriter&) = delete;
  TGIFWriter& operator=(const TGIFWriter&) = delete;

  void WriteByte(std::uint8_t b) {
    buffer_[static_cast<std::size_t>(fill_++)] = b;
    if (fill_ == 256) {
      buffer_[0] = 255;
      out_.insert(out_.end(), buffer_.begin(), buffer_.end());
      fill_ = 1;
    }
  }
  // Writes the waiting bytes as one shorter block; no empty block is written.
  void Flush();

 private:
  std::vector<std::uint8_t>& out_;
  std::array<std::uint8_t, 256> buffer_{};
  int fill_ = 1;
};

// Appends one frame's image data: the minimum code size max(2, bits of the
// table), the codes in sub-blocks and the zero terminator. Every pixel must
// be below `tableCount`, else GIFException "Color not in color table".
void EncodeImageData(const std::uint8_t* pixels, std::size_t count, int tableCount, std::vector<std::uint8_t>& out);

// Colour-table bit count of a table of n entries: 0 for none, else the
// smallest k >= 1 with 2^k >= n.
int ColorTableBits(int n);

}  // namespace sg
