/*
 * Encodes GIF image data with LZW and cuts it into sub-blocks of at most 255 bytes. Feed takes
 * TLzwCoder's state out into a Run with Start, codes each pixel with Step and puts the state back
 * with Stop. Only the first pixel, a change of width or a clear go through Miss, Emit and Clear.
 * Finish must come after all feeding: it writes the last prefix and the end code, then the blocks.
 */
#include "gif/GifWriter.h"

#include <algorithm>
#include <stdexcept>

#include "gif/GIFException.h"

namespace sg {

void THashTable::Clear() {
  // All-ones slots have the key field 0xFFFFF, which is kEmptyKey.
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
  // Every slot of the chain is taken, so -1 sends the entry to overflow_.
  InsertAt(-1, key, code);
}

int THashTable::LookupOverflow(std::uint32_t key) const {
  for (std::uint32_t entry : overflow_)
    if ((entry >> 12) == key) return static_cast<int>(entry & 0xFFF);
  return -1;
}

void TGIFWriter::Flush() {
  // Byte 0 is kept for the length, so fill_ 1 means nothing waits; fill_ 4 writes length 3 and
  // three bytes.
  if (fill_ <= 1) return;
  buffer_[0] = static_cast<std::uint8_t>(fill_ - 1);
  out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + fill_);
  fill_ = 1;
}

int ColorTableBits(int n) {
  if (n <= 0) return 0;
  // n 5 gives 3 (8 >= 5); n 1 and n 2 both give 1.
  int k = 1;
  while ((1 << k) < n) ++k;
  return k;
}

TLzwCoder::TLzwCoder(int tableCount, std::size_t pixels)
    : m_(static_cast<std::uint32_t>(std::max(2, ColorTableBits(tableCount)))),
      limit_(static_cast<std::uint32_t>(std::max(0, tableCount))),
      clear_(1u << m_),
      end_(clear_ + 1),
      room_(pixels),
      // Codes: one per pixel at most, a clear per 3837 of them, the last
      // prefix and the end; 12 bits each, and 8 bytes of room for Put.
      raw_(new std::uint8_t[(pixels + pixels / 3837 + 4) * 3 / 2 + 16]) {
  run_ = Run{kNoPrefix, 0, 0, 0, 0, 0, raw_.get(), slots_.data(), this};
  SetWidth(m_ + 1);
  Clear();
}

void TLzwCoder::Overfed() { throw std::logic_error("LZW coder fed more pixels than announced"); }

void TLzwCoder::SetWidth(std::uint32_t w) {
  run_.width = w;
  // Width 12 gets 4096, which next never exceeds, so the width stops growing at 12.
  maxCode_ = w >= 12 ? 4096 : (1u << w) - 1;
  run_.fastBelow = std::min(maxCode_ + 1, kLastCode);
}

// A clear code is written with the old width and the codes after it with
// m + 1 bits; a code's width grows once the next code would not fit.
void TLzwCoder::Emit(std::uint32_t code) {
  Put(run_, code, run_.width);
  if (clearPending_) {
    SetWidth(m_ + 1);
    clearPending_ = false;
  } else if (run_.next > maxCode_) {
    SetWidth(run_.width + 1);
  }
}

void TLzwCoder::Clear() {
  clearPending_ = true;
  Emit(clear_);
  slots_.fill(kEmpty);
  run_.next = clear_ + 2;
}

void TLzwCoder::Miss(std::uint32_t p, std::uint32_t key, std::uint32_t slot) {
  if (run_.prefix == kNoPrefix) {  // the first pixel
    run_.prefix = p;
    return;
  }
  Emit(run_.prefix);
  run_.prefix = p;
  // At 4095 no code is added; the dictionary is cleared and coding goes on from p.
  if (run_.next >= kLastCode) {
    Clear();
  } else {
    slots_[slot] = (key << 12) | run_.next;
    ++run_.next;
  }
}

void TLzwCoder::Feed(const std::uint8_t* pixels, std::size_t count) {
  Run run = Start(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (pixels[i] >= limit_) {
      // The state is put back before throwing, so the codes already packed stay in the coder.
      Stop(run);
      throw GIFException("Color not in color table");
    }
    Step(run, pixels[i]);
  }
  Stop(run);
}

void TLzwCoder::Finish(std::vector<std::uint8_t>& out) {
  if (run_.prefix != kNoPrefix) Emit(run_.prefix);
  Emit(end_);
  // Pads the last partial byte with zero bits: 5 waiting bits get 3 more.
  if (run_.bits > 0) Put(run_, 0, 8 - run_.bits);
  const std::size_t size = static_cast<std::size_t>(run_.out - raw_.get());
  out.push_back(static_cast<std::uint8_t>(m_));
  out.reserve(out.size() + size + size / 255 + 2);
  // 600 bytes give blocks of 255, 255 and 90 after the code size byte.
  for (std::size_t at = 0; at < size; at += 255) {
    const std::size_t n = std::min<std::size_t>(255, size - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), raw_.get() + at, raw_.get() + at + n);
  }
  out.push_back(0);
  run_.prefix = kNoPrefix;
}

void EncodeImageData(const std::uint8_t* pixels, std::size_t count, int tableCount, std::vector<std::uint8_t>& out) {
  TLzwCoder coder(tableCount, count);
  coder.Feed(pixels, count);
  coder.Finish(out);
}

}  // namespace sg
