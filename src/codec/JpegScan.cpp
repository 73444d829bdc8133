/*
 * Walks one sequential Huffman-coded scan so that a few MCUs can be coded again while the rest
 * keep their original bits. Destuff strips byte stuffing and splits the data at restart markers;
 * Walk then decodes every MCU, records where each one's bits end, and keeps coefficients only for
 * the MCU rows asked for, plus the DC predictions at each row start. Callers change kept blocks
 * through Row and flag them with MarkRecoded. Write then copies runs of untouched MCUs bit for bit
 * and codes the flagged ones again. Walk must come first; the other calls rely on the arrays it
 * fills.
 */
#include "codec/JpegScan.h"

#include <algorithm>
#include <cstring>

namespace sg::codec {

namespace {

// Zigzag position k to natural (row-major) index; positions past 63, which
// damaged data can reach, land on 63 as they do in libjpeg.
constexpr std::array<int, 80> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Reads past an interval's end stop within one block of it; this much zero
// padding keeps every read inside the buffer.
constexpr std::size_t kPadding = 64 * 4 + 16;

// Eight bytes with the first one in the high byte, so the stream's first bit is bit 63; the caller
// must have eight readable bytes at `p`, which the zero padding after clean_ supplies.
std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The 64 bits starting at bit `pos`; at least 57 of them are the data's.
std::uint64_t Window(const std::uint8_t* data, std::size_t pos) { return Load64(data + (pos >> 3)) << (pos & 7); }

// JPEG sign extension: a value whose top bit is 0 stands for a negative number; with size 3, bits
// 010 (2 < 4) give 2 - 8 + 1 = -5, while 101 stays 5.
int Extend(std::uint32_t bits, int size) {
  const int v = static_cast<int>(bits);
  return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// The number of bits in |v|, the JPEG magnitude category: -5 gives 3, 1024 gives 11, 0 gives 0.
int Category(int v) {
  const unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
  return a == 0 ? 0 : 32 - __builtin_clz(a);
}

// Bits into bytes with 0xFF stuffed.
class BitWriter {
 public:
  // acc_ keeps fewer than 8 pending bits after each Put, in its low n_ bits; higher bits are stale
  // and are dropped by the byte cast. `bits` must have nothing set above `length`, and `length` is
  // at most 32 so n_ + length fits in 64.
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(std::uint32_t bits, int length) {
    acc_ = (acc_ << length) | bits;
    n_ += length;
    while (n_ >= 8) {
      n_ -= 8;
      const auto byte = static_cast<std::uint8_t>(acc_ >> n_);
      out_.push_back(byte);
      // A 0x00 after each 0xFF data byte, so that a reader does not take it for a marker.
      if (byte == 0xFF) out_.push_back(0);
    }
  }
  // Bits [from, to) of unstuffed `data`.
  void Copy(const std::uint8_t* data, std::size_t from, std::size_t to) {
    // The fast path needs no pending bits and a byte-aligned start. Whole bytes up to to/8 are
    // copied, with a stuffing zero added after each 0xFF.
    if (n_ == 0 && from % 8 == 0) {
      // Byte-aligned on both sides: whole bytes go across at once.
      const std::uint8_t* p = data + from / 8;
      const std::uint8_t* end = data + to / 8;
      while (p < end) {
        const auto* ff = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        const std::uint8_t* stop = ff ? ff + 1 : end;
        out_.insert(out_.end(), p, stop);
        if (ff) out_.push_back(0);
        p = stop;
      }
      // Any bits of a partial last byte are left to the bit-wise path below.
      from = to / 8 * 8;
    }
    // Window gives at least 57 valid bits, so its top 32 are always data; a read near the end
    // stays within the padding.
    for (; to - from >= 32; from += 32) Put(static_cast<std::uint32_t>(Window(data, from) >> 32), 32);
    if (to > from) {
      const int length = static_cast<int>(to - from);
      // The last 1..31 bits are the top `length` bits of the window.
      Put(static_cast<std::uint32_t>(Window(data, from) >> (64 - length)), length);
    }
  }
  // Fills the last byte with 1-bits, as the encoder does before a marker.
  void Pad() {
    // With n_ = 3 pending bits, five 1-bits (0x1F) complete the byte.
    if (n_ > 0) Put((1u << (8 - n_)) - 1, 8 - n_);
  }
  // Written without stuffing; it is called only after Pad, when the output is byte-aligned.
  void Marker(std::uint8_t code) {
    out_.push_back(0xFF);
    out_.push_back(code);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  int n_ = 0;
};

}  // namespace

// Builds canonical codes from the counts per length: codes of each length follow one another, and
// offset[l] = k - code maps a code to its index in values. The fast table is indexed by the next 9
// bits and holds length << 8 | symbol. Because length is at least 1, an entry is never 0 for a
// real code, so 0 means the code is longer or invalid.
bool SequentialScan::BuildTables(const HuffmanCodes& codes, bool dc, DecodeTable& decode, EncodeTable& encode) {
  int count = 0;
  for (int l = 1; l <= 16; ++l) count += codes.bits[static_cast<std::size_t>(l)];
  // At most 256 symbols, which keeps the slow lookup's index check in Walk sufficient.
  if (count > 256) return false;
  int maxLength = 0;
  for (int l = 1; l <= 16; ++l)
    if (codes.bits[static_cast<std::size_t>(l)] != 0) maxLength = l;
  decode = DecodeTable{};
  encode = EncodeTable{};
  decode.values = codes.values;
  std::int32_t code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    const auto L = static_cast<std::size_t>(l);
    decode.offset[L] = k - code;
    for (int i = 0; i < codes.bits[L]; ++i, ++k, ++code) {
      const std::uint8_t symbol = codes.values[static_cast<std::size_t>(k)];
      // libjpeg refuses DC categories past 15; our 8-bit data needs none past 11.
      if (dc && symbol > 15) return false;
      if (l <= 9) {
        // For l = 3 and code 5, entries 320..383 (5 << 6 up to 6 << 6), all 64 of them, decode to
        // this symbol.
        const int first = code << (9 - l), last = (code + 1) << (9 - l);
        for (int p = first; p < last; ++p)
          decode.fast[static_cast<std::size_t>(p)] = static_cast<std::uint16_t>((l << 8) | symbol);
      }
      // A symbol listed twice keeps its first, and so shortest, code for encoding.
      if (encode.size[symbol] == 0) {
        encode.code[symbol] = static_cast<std::uint16_t>(code);
        encode.size[symbol] = static_cast<std::uint8_t>(l);
      }
    }
    decode.maxCode[L] = codes.bits[L] != 0 ? code - 1 : -1;
    // As libjpeg: the codes of a length may not use up its whole space.
    if (l <= maxLength && code >= (std::int32_t{1} << l)) return false;
    // The first code of the next length is the end of this one doubled.
    code <<= 1;
  }
  return true;
}

// For each 10-bit prefix whose AC code and value bits both fit: the bits
// used | run << 8 | value << 16 (value 0 for EOB and ZRL); 0 otherwise.
void SequentialScan::BuildQuick(const HuffmanCodes& codes, std::array<std::int32_t, 1024>& quick) {
  // An entry stays 0 when code plus value bits need more than ten bits, and the decoder then falls
  // back to symbol(). A filled entry is never 0 because `used` is at least 1.
  quick.fill(0);
  int code = 0, k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < codes.bits[static_cast<std::size_t>(l)]; ++i, ++k, ++code) {
      const int rs = codes.values[static_cast<std::size_t>(k)];
      const int size = rs & 15, run = rs >> 4;
      const int used = l + size;
      if (used > 10) continue;
      for (int rest = 0; rest < (1 << (10 - l)); ++rest) {
        // The value bits follow the code inside the 10-bit prefix. For l = 2 and size 3, used is 5
        // and the value is the top 3 bits of the 8-bit rest. A negative value sits in the high 16
        // bits, and Walk's arithmetic shift restores its sign.
        const int value = size == 0 ? 0 : Extend(static_cast<std::uint32_t>(rest >> (10 - used)), size);
        const int prefix = (code << (10 - l)) | rest;
        quick[static_cast<std::size_t>(prefix)] =
            used | (run << 8) | static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16);
      }
    }
    code <<= 1;
    // Stops reading once more than 256 symbols are counted.
    if (k > 256) return;
  }
}

// The data without byte stuffing, split at the restart markers; the scan
// must end at EOI.
bool SequentialScan::Destuff(const std::uint8_t* data, std::size_t size) {
  // interval i of the clean data spans [intervalStart_[i], intervalStart_[i+1]); the final entry
  // is added after the loop.
  clean_.clear();
  clean_.reserve(size + kPadding);
  intervalStart_.assign(1, 0);
  unsigned expected = 0;
  std::size_t i = 0;
  for (;;) {
    const auto* ff = static_cast<const std::uint8_t*>(std::memchr(data + i, 0xFF, size - i));
    if (ff == nullptr) return false;  // no EOI
    const auto at = static_cast<std::size_t>(ff - data);
    clean_.insert(clean_.end(), data + i, ff);
    std::size_t k = at + 1;
    while (k < size && data[k] == 0xFF) ++k;  // fill bytes
    if (k >= size) return false;
    const std::uint8_t code = data[k];
    i = k + 1;
    if (code == 0x00) {
      clean_.push_back(0xFF);
    } else if (code >= 0xD0 && code <= 0xD7) {
      // Restart markers are accepted only with a restart interval, and must cycle in order: with
      // expected = 9 only 0xD1 is taken. Any other marker besides EOI fails the walk.
      if (layout_.restartInterval == 0 || code != 0xD0 + expected % 8) return false;
      ++expected;
      intervalStart_.push_back(clean_.size());
    } else {
      if (code != 0xD9) return false;
      break;
    }
  }
  const std::size_t end = clean_.size();
  intervalStart_.push_back(end);  // the end of the last interval
  clean_.resize(end + kPadding, 0);
  return true;
}

bool SequentialScan::Walk(const std::uint8_t* data, std::size_t size, const ScanLayout& layout,
                          const std::vector<bool>& wanted) {
  layout_ = layout;
  const std::size_t nc = layout_.components.size();
  // At most four components, and one wanted flag per MCU row.
  if (nc == 0 || nc > 4 || layout_.mcusPerRow <= 0 || layout_.mcuRows <= 0 ||
      wanted.size() != static_cast<std::size_t>(layout_.mcuRows))
    return false;
  for (std::size_t t = 0; t < 4; ++t) {
    if (layout_.dc[t] && !BuildTables(*layout_.dc[t], true, dcDecode_[t], dcEncode_[t])) return false;
    if (layout_.ac[t] && !BuildTables(*layout_.ac[t], false, acDecode_[t], acEncode_[t])) return false;
    if (layout_.ac[t]) BuildQuick(*layout_.ac[t], acQuick_[t]);
  }
  int blocksPerMcu = 0;
  componentOffset_.assign(nc, 0);
  scanOf_.assign(4, -1);
  int rowBlocks = 0;
  for (std::size_t c = 0; c < nc; ++c) {
    const ScanComponent& comp = layout_.components[c];
    if (comp.index < 0 || comp.index >= 4 || comp.h < 1 || comp.v < 1 ||
        !layout_.dc[static_cast<std::size_t>(comp.dcTable)] || !layout_.ac[static_cast<std::size_t>(comp.acTable)])
      return false;
    scanOf_[static_cast<std::size_t>(comp.index)] = static_cast<int>(c);
    componentOffset_[c] = rowBlocks;
    rowBlocks += comp.v * comp.h * layout_.mcusPerRow;
    blocksPerMcu += comp.h * comp.v;
  }
  // Ten blocks per MCU is the JPEG limit.
  if (blocksPerMcu > 10) return false;
  if (!Destuff(data, size)) return false;
  const std::size_t mcus = static_cast<std::size_t>(layout_.mcusPerRow) * static_cast<std::size_t>(layout_.mcuRows);
  const unsigned ri = layout_.restartInterval;
  // The interval count must match the MCUs: 100 MCUs with an interval of 16 need 7 intervals, with
  // one extra entry for the end.
  if (intervalStart_.size() - 1 != (ri == 0 ? 1 : (mcus + ri - 1) / ri)) return false;

  mcuEnd_.assign(mcus, 0);
  recoded_.assign(mcus, 0);
  rowPred_.assign(static_cast<std::size_t>(layout_.mcuRows), {});
  rows_.assign(static_cast<std::size_t>(layout_.mcuRows), {});
  // A 64-bit buffer of unread bits, left-aligned, refilled four bytes at a
  // time; the padding after the data keeps refills inside clean_.
  const std::uint8_t* base = clean_.data();
  const std::uint8_t* next = base;
  std::uint64_t buffer = 0;
  int count = 0;
  std::size_t end = intervalStart_[1] * 8, interval = 0;
  // Tops the buffer up to at least 32 unread bits. That covers a 16-bit code, and every extra() is
  // preceded by its own refill.
  const auto refill = [&] {
    if (count < 32) {
      std::uint32_t word;
      std::memcpy(&word, next, 4);
      buffer |= static_cast<std::uint64_t>(__builtin_bswap32(word)) << (32 - count);
      next += 4;
      count += 32;
    }
  };
  const auto consume = [&](int n) {
    buffer <<= n;
    count -= n;
  };
  // The bit offset in clean_ of the next unread bit.
  const auto position = [&] { return static_cast<std::size_t>(next - base) * 8 - static_cast<std::size_t>(count); };
  // A symbol by its code, slowly, for codes past the quick tables.
  const auto symbol = [&](const DecodeTable& t) -> int {
    // The top 9 bits index the fast table.
    const std::uint16_t e = t.fast[static_cast<std::size_t>(buffer >> 55)];
    if (e != 0) {
      consume(e >> 8);
      return e & 0xFF;
    }
    // Lengths up to 9 are all in the fast table, so only 10..16 remain to try. If no length
    // matches, the data is damaged and -1 fails the walk.
    for (int l = 10; l <= 16; ++l) {
      const auto code = static_cast<std::int32_t>(buffer >> (64 - l));
      if (code <= t.maxCode[static_cast<std::size_t>(l)]) {
        const std::int32_t index = t.offset[static_cast<std::size_t>(l)] + code;
        if (index < 0 || index > 255) return -1;
        consume(l);
        return t.values[static_cast<std::size_t>(index)];
      }
    }
    return -1;
  };
  const auto extra = [&](int size) {
    const auto bits = static_cast<std::uint32_t>(buffer >> (64 - size));
    consume(size);
    return Extend(bits, size);
  };
  // DC predictors per scan component. They are added as unsigned so that damaged differences wrap
  // rather than overflow.
  std::array<int, 4> pred{};
  std::array<std::int16_t, 64> scratch{};
  std::size_t m = 0;
  for (int row = 0; row < layout_.mcuRows; ++row) {
    const bool keep = wanted[static_cast<std::size_t>(row)];
    // Kept rows get zeroed storage for all their blocks. Other rows are decoded only for their bit
    // positions, into scratch, whose contents are never read.
    if (keep) rows_[static_cast<std::size_t>(row)].assign(static_cast<std::size_t>(rowBlocks) * 64, 0);
    for (int col = 0; col < layout_.mcusPerRow; ++col, ++m) {
      // At each restart boundary, reading jumps to that interval's clean data with an empty buffer
      // and zero predictors.
      if (ri != 0 && m % ri == 0 && m != 0) {
        ++interval;
        next = base + intervalStart_[interval];
        buffer = 0;
        count = 0;
        end = intervalStart_[interval + 1] * 8;
        pred = {};
      }
      // The predictors at a row's start. Write needs them when it codes again the first MCU of a
      // row whose previous row was not kept.
      if (col == 0) rowPred_[static_cast<std::size_t>(row)] = pred;
      for (std::size_t c = 0; c < nc; ++c) {
        const ScanComponent& comp = layout_.components[c];
        const DecodeTable& dcTable = dcDecode_[static_cast<std::size_t>(comp.dcTable)];
        const DecodeTable& acTable = acDecode_[static_cast<std::size_t>(comp.acTable)];
        const std::array<std::int32_t, 1024>& quick = acQuick_[static_cast<std::size_t>(comp.acTable)];
        for (int by = 0; by < comp.v; ++by) {
          for (int bx = 0; bx < comp.h; ++bx) {
            std::int16_t* block = keep ? BlockOf(static_cast<int>(c), row, col, by, bx) : scratch.data();
            refill();
            const int s = symbol(dcTable);
            if (s < 0) return false;
            int diff = 0;
            if (s != 0) {
              refill();
              diff = extra(s);
            }
            int& p = pred[c];
            p = static_cast<int>(static_cast<std::uint32_t>(p) + static_cast<std::uint32_t>(diff));
            block[0] = static_cast<std::int16_t>(p);
            for (int k = 1; k < 64; ++k) {
              refill();
              // The top 10 bits index the quick table.
              const std::int32_t q = quick[static_cast<std::size_t>(buffer >> 54)];
              int run, value;
              if (q != 0) {
                // Code and value within ten bits, decoded at once.
                consume(q & 0xFF);
                run = (q >> 8) & 0xFF;
                value = q >> 16;
              } else {
                const int rs = symbol(acTable);
                if (rs < 0) return false;
                run = rs >> 4;
                const int size = rs & 15;
                value = 0;
                if (size != 0) {
                  refill();
                  value = extra(size);
                }
              }
              if (value != 0) {
                // k is at most 63 before the run and the run at most 15, so k stays below 78,
                // inside the 80-entry table. Unkept blocks all write to one scratch slot.
                k += run;
                block[keep ? kNatural[static_cast<std::size_t>(k)] : 0] = static_cast<std::int16_t>(value);
              } else {
                // Size 0 with run 15 is ZRL: 15 here plus the loop's increment skips 16 zeros. Any
                // other size-0 symbol ends the block.
                if (run != 15) break;
                k += 15;
              }
            }
            // Reading past the interval's end means the bits came from the next interval or the
            // padding.
            if (position() > end) return false;  // ran past the interval's data
          }
        }
      }
      // Together with StartOf, these ends let Write copy any run of MCUs bit for bit.
      mcuEnd_[m] = position();
    }
  }
  return true;
}

// In a row's buffer, each component's blocks follow one another, as comp.v lines of mcusPerRow *
// comp.h blocks. With h = v = 2 and 10 MCUs per row, block (1, 1) of column 3 is at offset + 20 +
// 7.
std::int16_t* SequentialScan::BlockOf(int c, int mcuRow, int mcuCol, int by, int bx) {
  const ScanComponent& comp = layout_.components[static_cast<std::size_t>(c)];
  const std::size_t block = static_cast<std::size_t>(componentOffset_[static_cast<std::size_t>(c)]) +
                            static_cast<std::size_t>(by) * static_cast<std::size_t>(layout_.mcusPerRow * comp.h) +
                            static_cast<std::size_t>(mcuCol * comp.h + bx);
  return rows_[static_cast<std::size_t>(mcuRow)].data() + block * 64;
}

const std::int16_t* SequentialScan::BlockOf(int c, int mcuRow, int mcuCol, int by, int bx) const {
  return const_cast<SequentialScan*>(this)->BlockOf(c, mcuRow, mcuCol, by, bx);
}

// `row` counts block lines of the component over the whole picture. The result points at that
// line's first block, with the line's mcusPerRow * comp.h blocks following it. It returns null for
// a component not in the scan, or a row not kept.
std::int16_t* SequentialScan::Row(int component, int row) {
  if (component < 0 || component >= 4 || row < 0) return nullptr;
  const int c = scanOf_[static_cast<std::size_t>(component)];
  if (c < 0) return nullptr;
  const ScanComponent& comp = layout_.components[static_cast<std::size_t>(c)];
  const int mcuRow = row / comp.v;
  if (mcuRow >= layout_.mcuRows || rows_[static_cast<std::size_t>(mcuRow)].empty()) return nullptr;
  return BlockOf(c, mcuRow, 0, row % comp.v, 0);
}

// `x` and `y` are block coordinates of the component. They map to the MCU holding the block, and
// coordinates outside the picture are ignored.
void SequentialScan::MarkRecoded(int component, int x, int y) {
  if (component < 0 || component >= 4 || scanOf_[static_cast<std::size_t>(component)] < 0) return;
  const ScanComponent& comp =
      layout_.components[static_cast<std::size_t>(scanOf_[static_cast<std::size_t>(component)])];
  const int mcuRow = y / comp.v, mcuCol = x / comp.h;
  if (mcuRow >= layout_.mcuRows || mcuCol >= layout_.mcusPerRow) return;
  recoded_[static_cast<std::size_t>(mcuRow) * static_cast<std::size_t>(layout_.mcusPerRow) +
           static_cast<std::size_t>(mcuCol)] = 1;
}

// The start bit of MCU m: an interval's start for the first MCU of an interval, otherwise the end
// of the one before. With an interval of 4, MCU 8 starts at intervalStart_[2] * 8.
std::size_t SequentialScan::StartOf(std::size_t m) const {
  const unsigned ri = layout_.restartInterval;
  if (m == 0) return 0;
  if (ri != 0 && m % ri == 0) return intervalStart_[m / ri] * 8;
  return mcuEnd_[m - 1];
}

// Coded again: changed, or right after a changed MCU in the same interval
// (its DC difference is taken from the changed one's last blocks).
bool SequentialScan::Recoded(std::size_t m) const {
  if (recoded_[m]) return true;
  const unsigned ri = layout_.restartInterval;
  return m > 0 && recoded_[m - 1] && !(ri != 0 && m % ri == 0);
}

// Each interval starts with zero predictors and, after the first, a padded RSTn numbered in cycle.
// An untouched run always follows an MCU whose coefficients are unchanged, because the MCU after a
// changed one is itself coded again. That is why the copied DC differences stay valid.
bool SequentialScan::Write(std::vector<std::uint8_t>& out) const {
  BitWriter writer(out);
  const std::size_t mcus = mcuEnd_.size();
  const std::size_t nc = layout_.components.size();
  const unsigned ri = layout_.restartInterval;
  const std::size_t perInterval = ri == 0 ? mcus : ri;
  for (std::size_t first = 0, interval = 0; first < mcus; first += perInterval, ++interval) {
    if (interval > 0) {
      writer.Pad();
      writer.Marker(static_cast<std::uint8_t>(0xD0 + (interval - 1) % 8));
    }
    const std::size_t last = std::min(mcus, first + perInterval);
    std::array<int, 4> pred{};  // of MCUs coded again, as the output runs
    for (std::size_t m = first; m < last;) {
      if (!Recoded(m)) {
        std::size_t run = m + 1;
        while (run < last && !Recoded(run)) ++run;
        // Copied from the start of the first MCU to the end of the run's last one.
        writer.Copy(clean_.data(), StartOf(m), mcuEnd_[run - 1]);
        m = run;
        continue;
      }
      const int row = static_cast<int>(m / static_cast<std::size_t>(layout_.mcusPerRow));
      const int col = static_cast<int>(m % static_cast<std::size_t>(layout_.mcusPerRow));
      // An MCU coded again must lie in a kept row. This includes the one after a changed MCU at a
      // row's end, which begins the next row; otherwise the write fails.
      if (rows_[static_cast<std::size_t>(row)].empty()) return false;
      // The prediction: the previous MCU's last blocks, as they now are; at
      // a row's start after a row that was not kept, the walk's record.
      for (std::size_t c = 0; c < nc; ++c) {
        const ScanComponent& comp = layout_.components[c];
        // The first MCU of an interval predicts from zero.
        if (m == first) {
          pred[c] = 0;
        } else if (col > 0) {
          pred[c] = BlockOf(static_cast<int>(c), row, col - 1, comp.v - 1, comp.h - 1)[0];
        } else if (!rows_[static_cast<std::size_t>(row - 1)].empty()) {
          pred[c] = BlockOf(static_cast<int>(c), row - 1, layout_.mcusPerRow - 1, comp.v - 1, comp.h - 1)[0];
        } else {
          pred[c] = rowPred_[static_cast<std::size_t>(row)][c];
        }
      }
      for (std::size_t c = 0; c < nc; ++c) {
        const ScanComponent& comp = layout_.components[c];
        const EncodeTable& dcTable = dcEncode_[static_cast<std::size_t>(comp.dcTable)];
        const EncodeTable& acTable = acEncode_[static_cast<std::size_t>(comp.acTable)];
        for (int by = 0; by < comp.v; ++by) {
          for (int bx = 0; bx < comp.h; ++bx) {
            const std::int16_t* block = BlockOf(static_cast<int>(c), row, col, by, bx);
            const int diff = block[0] - pred[c];
            pred[c] = block[0];
            const int dcSize = Category(diff);
            // The write fails where the file's own table has no code for the category needed.
            if (dcSize > 11 || dcTable.size[static_cast<std::size_t>(dcSize)] == 0) return false;
            writer.Put(dcTable.code[static_cast<std::size_t>(dcSize)], dcTable.size[static_cast<std::size_t>(dcSize)]);
            if (dcSize > 0)
              writer.Put(static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << dcSize) - 1), dcSize);
            int run = 0;
            for (int k = 1; k < 64; ++k) {
              const int v = block[kNatural[static_cast<std::size_t>(k)]];
              if (v == 0) {
                ++run;
                continue;
              }
              // A run of 20 zeros before a value becomes one ZRL and then a symbol with run 4.
              for (; run > 15; run -= 16) {
                if (acTable.size[0xF0] == 0) return false;
                writer.Put(acTable.code[0xF0], acTable.size[0xF0]);
              }
              const int size = Category(v);
              const auto symbol = static_cast<std::size_t>((run << 4) | size);
              // The category of an AC value must be at most 10, and the table must have a code for
              // the symbol.
              if (size > 10 || acTable.size[symbol] == 0) return false;
              writer.Put(acTable.code[symbol], acTable.size[symbol]);
              writer.Put(static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1), size);
              run = 0;
            }
            // Zeros left at the block's end become one EOB. A block whose last coefficient is
            // non-zero gets none.
            if (run > 0) {
              if (acTable.size[0] == 0) return false;
              writer.Put(acTable.code[0], acTable.size[0]);
            }
          }
        }
      }
      ++m;
    }
  }
  writer.Pad();
  return true;
}

}  // namespace sg::codec
