#include "gif/GifWriter.h"

#include <algorithm>

#include "gif/GIFException.h"

namespace sg {

void THashTable::Clear() {
  slots_.fill(0xFFFFFFFFu);
  overflow_.clear();
}

void THashTable::Insert(std::uint32_t key, int code) {
  int h = Hash(key);
  for (int probes = 0; probes < kSize; ++probes) {
    if ((slots_[static_cast<std::size_t>(h)] >> 12) == kEmptyKey) {
      InsertAt(h, key, code);
      return;
    }
    h = Next(h);
  }
  InsertAt(-1, key, code);
}

int THashTable::LookupOverflow(std::uint32_t key) const {
  for (std::uint32_t entry : overflow_)
    if ((entry >> 12) == key) return static_cast<int>(entry & 0xFFF);
  return -1;
}

void TGIFWriter::Flush() {
  if (fill_ <= 1) return;
  buffer_[0] = static_cast<std::uint8_t>(fill_ - 1);
  out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + fill_);
  fill_ = 1;
}

int ColorTableBits(int n) {
  if (n <= 0) return 0;
  int k = 1;
  while ((1 << k) < n) ++k;
  return k;
}

namespace {

constexpr int kMaxWidth = 12;
constexpr int kLastCode = 4095;  // the dictionary is cleared when the next free code reaches it

// The encoder's dictionary. It answers exactly as THashTable does (the codes,
// and so the bytes, depend only on which keys are present), but in 16384
// slots, so that no more than a quarter are ever used, with a multiplicative
// hash and linear probing: most lookups touch one slot, and the 64 KB stay
// in the nearest caches.
class TEncoderDictionary {
 public:
  TEncoderDictionary() { Clear(); }
  void Clear() { slots_.fill(kEmpty); }
  // The code of `key`, or -1 with `slot` at the place to add it.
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
  // No key reaches 0xFFFFF (prefixes stop at 4094), so no entry is all ones.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::array<std::uint32_t, kSlots> slots_;
};

// Codes go out least significant bit first; a clear code is written with the
// old width and the codes after it with m + 1 bits.
class TLZWEncoder {
 public:
  TLZWEncoder(int minCodeSize, TGIFWriter& writer)
      : m_(minCodeSize), clear_(1 << minCodeSize), end_(clear_ + 1), writer_(writer) {
    SetWidth(m_ + 1);
  }

  void Encode(const std::uint8_t* pixels, std::size_t count, int limit) {
    Clear();
    if (count > 0) {
      if (pixels[0] >= limit) throw GIFException("Color not in color table");
      int prefix = pixels[0];
      for (std::size_t i = 1; i < count; ++i) {
        const int p = pixels[i];
        if (p >= limit) throw GIFException("Color not in color table");
        const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | static_cast<std::uint32_t>(p);
        std::uint32_t emptySlot;
        const int code = dictionary_.Find(key, emptySlot);
        if (code >= 0) {
          prefix = code;
          continue;
        }
        Emit(prefix);
        prefix = p;
        if (nextCode_ >= kLastCode) {
          Clear();
        } else {
          dictionary_.Add(emptySlot, key, nextCode_);
          ++nextCode_;
        }
      }
      Emit(prefix);
    }
    Emit(end_);
  }

 private:
  void SetWidth(int w) {
    width_ = w;
    maxCode_ = w >= kMaxWidth ? 4096 : (1 << w) - 1;
  }

  void Clear() {
    clearPending_ = true;
    Emit(clear_);
    dictionary_.Clear();
    nextCode_ = clear_ + 2;
  }

  void Emit(int code) {
    bucket_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      writer_.WriteByte(static_cast<std::uint8_t>(bucket_));
      bucket_ >>= 8;
      bits_ -= 8;
    }
    if (code == end_ && bits_ > 0) {
      writer_.WriteByte(static_cast<std::uint8_t>(bucket_));
      bucket_ = 0;
      bits_ = 0;
    }
    if (clearPending_) {
      SetWidth(m_ + 1);
      clearPending_ = false;
    } else if (nextCode_ > maxCode_) {
      SetWidth(width_ + 1);
    }
  }

  const int m_;
  const int clear_;
  const int end_;
  TGIFWriter& writer_;
  int nextCode_ = 0;
  int width_ = 0;
  int maxCode_ = 0;
  bool clearPending_ = false;
  std::uint32_t bucket_ = 0;
  int bits_ = 0;
  TEncoderDictionary dictionary_;
};

}  // namespace

void EncodeImageData(const std::uint8_t* pixels, std::size_t count, int tableCount, std::vector<std::uint8_t>& out) {
  const int m = std::max(2, ColorTableBits(tableCount));
  out.push_back(static_cast<std::uint8_t>(m));
  TGIFWriter writer(out);
  TLZWEncoder encoder(m, writer);
  encoder.Encode(pixels, count, tableCount);
  writer.Flush();
  out.push_back(0);
}

}  // namespace sg
