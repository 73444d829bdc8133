#pragma once
// The GIF stream writer: LZW compression into 255-byte sub-blocks. The codes
// and their widths follow one fixed scheme, so the same pixels always give
// the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gif/GIFException.h"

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

// The LZW coder behind EncodeImageData, fed in pieces. The codes and their
// widths are those EncodeImageData writes.
//
// The dictionary holds (key << 12) | code in 8192 slots, the key being
// prefix code * 256 + pixel, found by a multiplicative hash and linear
// probing: at most 3837 codes live between clears, so the table stays at
// most half full and, at 32 KB, in the nearest cache. The running state stays
// in registers while a piece is fed; the codes are packed 64 bits at a time
// into one buffer and cut into sub-blocks at the end.
class TLzwCoder {
 public:
  // `tableCount` as for EncodeImageData; at most `pixels` indices are fed.
  TLzwCoder(int tableCount, std::size_t pixels);
  TLzwCoder(const TLzwCoder&) = delete;
  TLzwCoder& operator=(const TLzwCoder&) = delete;

  // GIFException "Color not in color table" for an index beyond the table.
  void Feed(const std::uint8_t* pixels, std::size_t count);
  // Appends the image data: minimum code size, sub-blocks, terminator.
  void Finish(std::vector<std::uint8_t>& out);

  // The running state as a value, for a caller that feeds pixel by pixel
  // inside a loop of its own, where it can stay in registers: Start takes it
  // out for `count` more pixels, Step codes one (it must be in the table),
  // Stop puts it back.
  struct Run {
    std::uint32_t prefix;
    std::uint32_t next;
    std::uint32_t width;
    std::uint32_t fastBelow;  // a miss while next is below this needs neither a wider code nor a clear
    std::uint32_t bits;
    std::uint64_t acc;
    std::uint8_t* out;
    std::uint32_t* dictionary;
    TLzwCoder* coder;
  };
  Run Start(std::size_t count) {
    if (count > room_) Overfed();
    room_ -= count;
    return run_;
  }
  void Stop(const Run& run) { run_ = run; }
  static void Step(Run& run, std::uint32_t p) {
    const std::uint32_t key = (run.prefix << 8) | p;
    std::uint32_t h = Hash(key);
    std::uint32_t entry;
    for (;;) {
      entry = run.dictionary[h];
      if ((entry >> 12) == key || entry == kEmpty) break;
      h = (h + 1) & (kSlots - 1);
    }
    if (entry != kEmpty) {
      run.prefix = entry & 0xFFF;
    } else if (run.next < run.fastBelow && run.prefix != kNoPrefix) {
      Put(run, run.prefix, run.width);
      run.dictionary[h] = (key << 12) | run.next;
      ++run.next;
      run.prefix = p;
    } else {
      TLzwCoder& coder = *run.coder;
      coder.run_ = run;
      coder.Miss(p, key, h);
      run = coder.run_;
    }
  }

 private:
  static constexpr std::uint32_t kSlots = 8192;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no key reaches 0xFFFFF: prefixes stop at 4094
  static constexpr std::uint32_t kLastCode = 4095;      // the dictionary is cleared when the next code reaches it
  static constexpr std::uint32_t kNoPrefix = 0xFFFFFFFFu;

  static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> 19; }
  // Appends `bits` bits of `code`, least significant first, always storing
  // eight bytes and moving on by the whole ones.
  static void Put(Run& run, std::uint32_t code, std::uint32_t bits) {
    run.acc |= static_cast<std::uint64_t>(code) << run.bits;
    run.bits += bits;
    std::memcpy(run.out, &run.acc, 8);
    run.out += run.bits >> 3;
    run.acc >>= run.bits & ~7u;
    run.bits &= 7;
  }
  [[noreturn]] static void Overfed();
  void Miss(std::uint32_t p, std::uint32_t key, std::uint32_t slot);
  void Emit(std::uint32_t code);
  void Clear();
  void SetWidth(std::uint32_t w);

  std::uint32_t m_;
  std::uint32_t limit_;
  std::uint32_t clear_;
  std::uint32_t end_;
  std::size_t room_;  // pixels that may still be fed
  std::uint32_t maxCode_ = 0;
  bool clearPending_ = false;
  std::unique_ptr<std::uint8_t[]> raw_;
  Run run_;
  std::array<std::uint32_t, kSlots> slots_;
};

// Appends one frame's image data: the minimum code size max(2, bits of the
// table), the codes in sub-blocks and the zero terminator. Every pixel must
// be below `tableCount`, else GIFException "Color not in color table".
void EncodeImageData(const std::uint8_t* pixels, std::size_t count, int tableCount, std::vector<std::uint8_t>& out);

// Colour-table bit count of a table of n entries: 0 for none, else the
// smallest k >= 1 with 2^k >= n.
int ColorTableBits(int n);

}  // namespace sg
