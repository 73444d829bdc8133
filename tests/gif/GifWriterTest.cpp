// The LZW stream and the file layout, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GifTestUtil.h"
#include "gif/GifWriter.h"

namespace sg {
namespace {

using test::DecodeWithGiflib;
using test::Hex;
using Bytes = std::vector<std::uint8_t>;

// Checks the GIF encoder at three levels: the LZW image data (EncodeImageData, the streaming
// TLzwCoder and the TGIFWriter sub-block writer), the THashTable probing table, and whole files
// saved from a document. Expected bytes come from hand-traced examples or from PlainLzw, a
// map-based coder written alongside the tests. giflib, through DecodeWithGiflib, serves as the
// independent reader. File tests call NewGif, then AddGifFrame, then FinishGif or SaveWorking, and
// no document handle is passed between those calls.
Bytes Encode(const Bytes& pixels, int tableCount) {
  Bytes out;
  EncodeImageData(pixels.data(), pixels.size(), tableCount, out);
  return out;
}

// One hand-checked case: the pixels, the table size they are coded for, and the complete image
// data expected, from the minimum code size byte to the zero-length terminator block.
struct ImageDataCase {
  const char* name;
  Bytes pixels;
  int tableCount;
  Bytes expected;
};

class GifImageData : public ::testing::TestWithParam<ImageDataCase> {};

TEST_P(GifImageData, EncodesToTheExactBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(Hex(Encode(c.pixels, c.tableCount)), Hex(c.expected));
}

// In each expected stream the first byte is the minimum code size and the second is the sub-block
// length, followed by codes packed least significant bit first. In the first case, 256 fills bits
// 0-8, 0 fills bits 9-17 and 257 fills bits 18-26. Only bit 8 of 256 and bits 0 and 8 of 257 are
// set, so the code bytes are 00 01 04 04.
INSTANTIATE_TEST_SUITE_P(
    Examples, GifImageData,
    ::testing::Values(
        // Codes 256, 0, 257 with 9 bits each in one four-byte block.
        ImageDataCase{"OnePixelIndex0", {0}, 256, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
        // Codes 256, 5, 5, 257.
        ImageDataCase{"TwoPixelsIndex5", {5, 5}, 256, {0x08, 0x05, 0x00, 0x0B, 0x14, 0x08, 0x08, 0x00}},
        // Minimum code size 2 for a 1-bit table; 4, 0, 1, 6 with 3 bits, then 6 and 5 with 4 bits.
        ImageDataCase{"AlternatingTwoEntryTable", {0, 1, 0, 1, 0, 1}, 2, {0x02, 0x03, 0x44, 0x6C, 0x05, 0x00}}),
    [](const auto& info) { return info.param.name; });

// Splits image data into its sub-blocks; the minimum code size is not included.
std::vector<int> BlockLengths(const Bytes& data) {
  // Position 1 skips the minimum code size byte. Each length byte is followed by that many data
  // bytes, and a zero length ends the walk, so well-formed data yields a list ending in 0.
  std::vector<int> lengths;
  std::size_t pos = 1;
  while (pos < data.size()) {
    const int n = data[pos];
    lengths.push_back(n);
    pos += 1 + static_cast<std::size_t>(n);
    if (n == 0) break;
  }
  // Stopping short of the end, or running past it, means the length bytes do not describe the data
  // exactly.
  EXPECT_EQ(pos, data.size()) << "bytes after the terminator";
  return lengths;
}

// A linear congruential generator that uses only the top byte of each state, because the low bits
// of such a generator repeat quickly. The modulo keeps every index below the table size, and the
// same seed always gives the same pixels.
Bytes Noise(std::size_t count, int modulo, std::uint32_t seed) {
  Bytes px(count);
  for (auto& p : px) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<std::uint8_t>((seed >> 24) % static_cast<std::uint32_t>(modulo));
  }
  return px;
}

TEST(GifImageData, DataOfExactly510BytesIsTwoFullBlocksAndTheTerminator) {
  // Find the pixel count whose compressed codes fill exactly 510 bytes.
  for (std::size_t n = 300; n < 1000; ++n) {
    const Bytes out = Encode(Noise(n, 256, 7), 256);
    // Pixel counts are scanned until one codes to exactly two full 255-byte blocks. That is the
    // one size where an encoder could emit a stray empty block before the terminator.
    int data = 0;
    for (int len : BlockLengths(out)) data += len;
    if (data != 510) continue;
    EXPECT_EQ(BlockLengths(out), (std::vector<int>{255, 255, 0}));
    // The code size byte, two blocks of one length byte plus 255 data bytes, and the terminator.
    EXPECT_EQ(out.size(), 1u + 256u + 256u + 1u);
    return;
  }
  FAIL() << "no pixel count gave 510 bytes of codes";
}

TEST(GifImageData, SubBlockWriterNeverWritesAnEmptyBlock) {
  Bytes out;
  TGIFWriter writer(out);
  // Bytes 0 to 509 go straight to the writer. The 512 bytes that result, two length bytes and 510
  // data bytes, show that Flush after an exactly full block adds neither an empty block nor a
  // terminator.
  for (int i = 0; i < 510; ++i) writer.WriteByte(static_cast<std::uint8_t>(i));
  writer.Flush();
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[256], 255);
  EXPECT_EQ(out[257], 255 % 256);  // byte 255 of the stream opens the second block
}

struct PixelLimitCase {
  const char* name;
  Bytes pixels;
  int tableCount;
};

class GifPixelLimit : public ::testing::TestWithParam<PixelLimitCase> {};

TEST_P(GifPixelLimit, IndexBeyondTheTableStopsWriting) {
  const auto& c = GetParam();
  try {
    Encode(c.pixels, c.tableCount);
    // Reaching this line means the encoder accepted an index that does not fit the table.
    FAIL() << "no error";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color not in color table");
  }
}

// Each case holds one index equal to the table size, the smallest out-of-range value. With an
// empty table, even index 0 is out.
INSTANTIATE_TEST_SUITE_P(Cases, GifPixelLimit,
                         ::testing::Values(PixelLimitCase{"FirstPixel", {3}, 3},
                                           PixelLimitCase{"LaterPixel", {0, 1, 2, 1, 16}, 16},
                                           PixelLimitCase{"EmptyTable", {0}, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(GifHashTable, ProbesBySlotDoubling) {
  // The expected probe sequence doubles the slot modulo 8009: 100 goes to 200, and 5000 goes to
  // 10000 - 8009 = 1991. Slot 0 cannot double, so it moves to 8008, and 8008 doubles to 16016 -
  // 8009 = 8007.
  EXPECT_EQ(THashTable::Hash(0), 0);
  EXPECT_EQ(THashTable::Next(0), 8008);
  EXPECT_EQ(THashTable::Next(8008), 8007);
  EXPECT_EQ(THashTable::Next(100), 200);
  EXPECT_EQ(THashTable::Next(5000), 1991);
  // Keys sharing a slot are all found, and a missing one is not.
  THashTable t;
  std::vector<std::uint32_t> keys;
  // Up to 40 keys that all hash to slot 17, so every insert after the first must walk the probe
  // chain.
  for (std::uint32_t k = 0; keys.size() < 40 && k < (1u << 20); ++k)
    if (THashTable::Hash(k) == 17) keys.push_back(k);
  // The values start at 258, the first free code after the clear and end codes of a 256-entry
  // table.
  for (std::size_t i = 0; i < keys.size(); ++i) t.Insert(keys[i], static_cast<int>(i + 258));
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(t.Lookup(keys[i]), static_cast<int>(i + 258));
  // A lookup that finds nothing answers -1.
  EXPECT_EQ(t.Lookup(0xFFEFF), -1);
}

TEST(GifHashTable, AFullProbeChainStillAnswersLikeAMap) {
  // Slots 2^i mod 8009 form one probe chain of 4004 slots; overfill it.
  std::vector<bool> inChain(THashTable::kSize, false);
  // The chain is walked from slot 1, marking the 4004 slots that the doubling reaches.
  for (int i = 0, probe = 1; i < 4004; ++i, probe = THashTable::Next(probe))
    inChain[static_cast<std::size_t>(probe)] = true;
  std::vector<std::uint32_t> keys;
  // Keys are collected only if they hash into that chain. The ASSERT below confirms that 4101 such
  // keys exist below 2^20.
  for (std::uint32_t k = 0; k < (1u << 20) && keys.size() < 4101; ++k)
    if (inChain[static_cast<std::size_t>(THashTable::Hash(k))]) keys.push_back(k);
  ASSERT_EQ(keys.size(), 4101u);
  // The last key is held back, so it is known to be absent from the table.
  const std::uint32_t absent = keys.back();
  keys.pop_back();
  THashTable t;
  // The 4100 inserted keys outnumber the 4004 chain slots, so probing must leave the chain and
  // still find each key. The values i % 4095 stay in the 0..4094 range of LZW codes.
  for (std::size_t i = 0; i < keys.size(); ++i) t.Insert(keys[i], static_cast<int>(i % 4095));
  for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(t.Lookup(keys[i]), static_cast<int>(i % 4095)) << i;
  EXPECT_EQ(t.Lookup(absent), -1);
}

// One round-trip size and table. The seed feeds Noise, and runs replaces the noise with a
// repeating pattern.
struct RoundTripCase {
  const char* name;
  int width, height, tableCount;
  std::uint32_t seed;
  bool runs;  // long runs of one index instead of noise
};

class GifRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// giflib reads back exactly what we wrote, through code width changes and
// dictionary clears at every table size.
TEST_P(GifRoundTrip, GiflibDecodesTheSameIndicesAndTable) {
  const auto& c = GetParam();
  // Noise modulo the table size, so every index is valid.
  Bytes pixels = Noise(static_cast<std::size_t>(c.width) * c.height, c.tableCount, c.seed);
  if (c.runs)
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 37) % c.tableCount);
  std::vector<TPaletteEntry> table;
  // Distinct entries, so a shifted or swapped table shows in the comparison.
  for (int i = 0; i < c.tableCount; ++i)
    table.push_back(TPaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                  static_cast<std::uint8_t>(i * 7)});
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(c.height));
  for (int y = 0; y < c.height; ++y)
    rows[static_cast<std::size_t>(y)].assign(pixels.begin() + y * c.width, pixels.begin() + (y + 1) * c.width);

  // NewGif starts the document, AddGifFrame adds the one frame with no transparency and delay 0,
  // and FinishGif hands back the picture whose graphic is saved.
  NewGif();
  AddGifFrame(test::Indexed8(table, rows), false, 0);
  const auto picture = FinishGif();
  const auto* gif = dynamic_cast<const TGIFImage*>(picture->Graphic());
  ASSERT_NE(gif, nullptr);
  const auto decoded = DecodeWithGiflib(gif->SaveToBytes());
  ASSERT_EQ(decoded.frames.size(), 1u);
  const auto& f = decoded.frames[0];
  EXPECT_EQ(f.width, c.width);
  EXPECT_EQ(f.height, c.height);
  EXPECT_EQ(f.pixels, pixels);
  // The stored table is padded to a power of two, and entries beyond the given ones must be zero.
  // For example, 3 entries are stored as 4, with the fourth zero.
  const int padded = 1 << ColorTableBits(c.tableCount);
  ASSERT_EQ(static_cast<int>(f.table.size()), padded);
  for (int i = 0; i < padded; ++i)
    EXPECT_EQ(f.table[static_cast<std::size_t>(i)],
              i < c.tableCount ? table[static_cast<std::size_t>(i)] : TPaletteEntry{});
}

INSTANTIATE_TEST_SUITE_P(Tables, GifRoundTrip,
                         ::testing::Values(RoundTripCase{"TwoEntriesNoise", 301, 199, 2, 1, false},
                                           RoundTripCase{"ThreeEntriesNoise", 250, 250, 3, 2, false},
                                           RoundTripCase{"FourEntriesNoise", 200, 200, 4, 3, false},
                                           RoundTripCase{"SixteenEntriesNoise", 160, 120, 16, 4, false},
                                           RoundTripCase{"FullTableNoise", 257, 131, 256, 5, false},
                                           RoundTripCase{"FullTableRuns", 640, 480, 256, 6, true},
                                           RoundTripCase{"OnePixel", 1, 1, 256, 7, false},
                                           RoundTripCase{"OneColumn", 1, 700, 5, 8, false}),
                         [](const auto& info) { return info.param.name; });

// A plain LZW coder of the same scheme, for comparison: a map for the
// dictionary, codes appended bit by bit. Minimum code size m = max(2, table
// bits); a clear code first and whenever the next code would be 4095; a
// code's width grows right after the code that leaves the next free code
// beyond it, up to 12.
Bytes PlainLzw(const Bytes& pixels, int tableCount) {
  // GIF needs a minimum code size of at least 2, so 1- and 2-entry tables still use 2: a clear
  // code of 4, an end code of 5 and first free code 6.
  const int m = std::max(2, ColorTableBits(tableCount));
  const int clear = 1 << m;
  std::vector<bool> bits;
  int width = m + 1, next = clear + 2;
  std::map<std::pair<int, int>, int> dictionary;
  // Each code is appended at the width in force when it is put, lowest bit first.
  auto put = [&](int code) {
    for (int b = 0; b < width; ++b) bits.push_back(((code >> b) & 1) != 0);
  };
  put(clear);
  // -1 means no string is pending yet.
  int prefix = -1;
  for (const std::uint8_t p : pixels) {
    if (prefix < 0) {
      prefix = p;
      continue;
    }
    // The current string extended by p. When it is already known, it becomes the new prefix and
    // nothing is written.
    const auto found = dictionary.find({prefix, p});
    if (found != dictionary.end()) {
      prefix = found->second;
      continue;
    }
    put(prefix);
    // The width grows when the next free code no longer fits. For {0,1,0,1,0,1} with two entries,
    // the code 6 that leaves next at 8 is written at 3 bits, and the following 6 and the end code
    // 5 at 4 bits.
    if (width < 12 && next > (1 << width) - 1) ++width;
    // At 4095 the new string is not stored. A clear is written at the current width, and the
    // dictionary and width start over.
    if (next >= 4095) {
      put(clear);
      width = m + 1;
      dictionary.clear();
      next = clear + 2;
    } else {
      dictionary[{prefix, p}] = next++;
    }
    prefix = p;
  }
  // The final string is flushed with the same width check, so the end code has the width a decoder
  // expects.
  if (prefix >= 0) {
    put(prefix);
    if (width < 12 && next > (1 << width) - 1) ++width;
  }
  put(clear + 1);
  // Bits are packed into bytes lowest bit first, and the last byte is zero-filled.
  Bytes stream((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) stream[i / 8] = static_cast<std::uint8_t>(stream[i / 8] | (1 << (i % 8)));
  Bytes out{static_cast<std::uint8_t>(m)};
  // Split into 255-byte sub-blocks, with a shorter last block, then the zero terminator. Empty
  // pixels still give a clear and an end code.
  for (std::size_t at = 0; at < stream.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, stream.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
               stream.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

// Our coder against the plain one, and fed in uneven pieces, on noise, runs
// and mixtures long enough for many clears, at every code size.
TEST(GifImageData, SameBytesAsAPlainCoderWhetherFedWholeOrInPieces) {
  std::uint32_t seed = 99;
  for (const int tableCount : {1, 2, 3, 4, 7, 16, 100, 255, 256})
    for (const int kind : {0, 1, 2}) {
      // Each table size gets three inputs of 30011 pixels and its own seed.
      Bytes pixels = Noise(30011, tableCount, seed++);
      if (kind == 1)
        for (std::size_t i = 0; i < pixels.size(); ++i)
          pixels[i] = static_cast<std::uint8_t>((i / (1 + i % 53)) % static_cast<std::size_t>(tableCount));
      if (kind == 2)  // noise with long flat stretches
        for (std::size_t i = 0; i < pixels.size(); ++i)
          if ((i / 700) % 2 == 1) pixels[i] = pixels[i / 700 * 700];
      const Bytes whole = Encode(pixels, tableCount);
      ASSERT_EQ(Hex(whole), Hex(PlainLzw(pixels, tableCount))) << tableCount << " " << kind;
      // The coder is told the total pixel count in advance.
      TLzwCoder coder(tableCount, pixels.size());
      // Piece sizes go 1, 4, 13, 40, 121, 364, 92, and so on, so pieces end at unrelated points in
      // the stream.
      for (std::size_t at = 0, piece = 1; at < pixels.size(); at += piece, piece = piece * 3 % 1001 + 1)
        coder.Feed(pixels.data() + at, std::min(piece, pixels.size() - at));
      Bytes pieces;
      coder.Finish(pieces);
      ASSERT_EQ(Hex(pieces), Hex(whole)) << tableCount << " " << kind;
    }
  // Empty input must also match: just a clear code and an end code.
  EXPECT_EQ(Hex(Encode({}, 256)), Hex(PlainLzw({}, 256)));
}

TEST(GifImageData, CoderRefusesMorePixelsThanAnnounced) {
  TLzwCoder coder(256, 3);
  const Bytes pixels{1, 2, 3, 4};
  coder.Feed(pixels.data(), 2);
  // Three pixels were announced, so the second pair, bringing the total to four, must be refused.
  EXPECT_THROW(coder.Feed(pixels.data(), 2), std::logic_error);
}

// ---------------------------------------------------------------- layout

Bytes SaveWorking() {
  // Finishes the working document and serialises it. The reference cast throws std::bad_cast if
  // the graphic is not a TGIFImage.
  const auto picture = FinishGif();
  return dynamic_cast<const TGIFImage&>(*picture->Graphic()).SaveToBytes();
}

TEST(GifFile, OneFrameFileIsLaidOutExactly) {
  NewGif();
  // A two-entry table and one pixel of index 1, delayed 250 ms. The control block stores 25
  // hundredths (0x19), and descriptor flag 0x80 marks a local table of two entries. Codes 4, 1 and
  // 5 at 3 bits set bits 2, 3, 6 and 8, giving 0x4C then 0x01.
  AddGifFrame(test::Indexed8({{1, 2, 3}, {4, 5, 6}}, {{1}}), false, 250);
  const Bytes expected = {
      'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,       // screen, one-bit tables
      0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',  'A',  'P',  'E',  '2',  '.',  '0',  // looping block
      0x03, 0x01, 0x00, 0x00, 0x00,                                                       //
      0x21, 0xF9, 0x04, 0x00, 0x19, 0x00, 0x00, 0x00,                                     // delay 25
      0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80,                         // descriptor
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06,                                                 // local table
      0x02, 0x02, 0x4C, 0x01, 0x00,                                                       // codes 4, 1, 5
      0x3B};
  EXPECT_EQ(Hex(SaveWorking()), Hex(expected));
}

TEST(GifFile, DocumentWithOnlyAnEmptyFrameIs14Bytes) {
  // An empty bitmap saves as a header with a 0 x 0 screen and packed byte 0x77, background and
  // aspect bytes of 0, and the trailer 0x3B. There is no extension or frame data, so the version
  // is 87a.
  const auto picture = BitmapToGifPicture(TBitmap(), true, clWhite);
  const Bytes bytes = dynamic_cast<const TGIFImage&>(*picture->Graphic()).SaveToBytes();
  EXPECT_EQ(Hex(bytes), "47 49 46 38 37 61 00 00 00 00 77 00 00 3B");
}

TEST(GifFile, DocumentWithoutFramesIsRefused) {
  // NewGif without AddGifFrame leaves a document with no frames, which saving refuses with the
  // exception checked below.
  NewGif();
  try {
    SaveWorking();
    FAIL() << "no error";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unsupported GIF version");
  }
}

TEST(GifFile, ThreeEntryTableIsPaddedToFour) {
  NewGif();
  AddGifFrame(test::Indexed8({{9, 9, 9}, {8, 8, 8}, {7, 7, 7}}, {{0, 1, 2}}), false, 0);
  const Bytes bytes = SaveWorking();
  // Packed byte 0x11 puts colour resolution 1 and size bits 1 into the two nibbles, meaning
  // 2^(1+1) = 4 entries.
  EXPECT_EQ(bytes[10], 0x11);  // two-bit tables
  // Descriptor after header (13), looping block (19) and control block (8).
  const std::size_t d = 13 + 19 + 8;
  ASSERT_EQ(bytes[d], 0x2C);
  // 0x81 marks a local table of size bits 1, that is 4 entries or 12 bytes, the last three of them
  // zero padding.
  EXPECT_EQ(bytes[d + 9], 0x81);
  EXPECT_EQ(Hex(Bytes(bytes.begin() + d + 10, bytes.begin() + d + 22)), "09 09 09 08 08 08 07 07 07 00 00 00");
  EXPECT_EQ(bytes[d + 22], 2);  // minimum code size
}

TEST(GifFile, SixteenEntryTablesGiveScreenPackedByte0x33) {
  NewGif();
  // A 4-bit bitmap with its default 16-colour palette. Both frames use 16-entry tables, so
  // resolution and size bits are 3 each.
  TBitmap four(3, 2, TPixelFormat::pf4bit);  // the 16-colour default palette
  AddGifFrame(four, false, 0);
  AddGifFrame(four, false, 0);
  EXPECT_EQ(SaveWorking()[10], 0x33);
}

TEST(GifFile, ReducedFramesGiveScreenPackedByte0x77AndVersion89a) {
  // Colour reduction yields 256-entry tables, shown by 0x77. The file starts with the looping
  // application extension (0x21 0xFF) and then the control block, whose label 0xF9 sits one byte
  // after the 19-byte looping block.
  const auto picture = BitmapToGifPicture(test::PhotoLike(5, 4), false, clWhite);
  const Bytes bytes = dynamic_cast<const TGIFImage&>(*picture->Graphic()).SaveToBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  EXPECT_EQ(bytes[10], 0x77);
  EXPECT_EQ(bytes[13], 0x21);
  EXPECT_EQ(bytes[14], 0xFF);  // the looping block comes first
  EXPECT_EQ(bytes[13 + 19 + 1], 0xF9);
}

TEST(GifFile, OnlyFrameZeroCarriesTheLoopingBlock) {
  NewGif();
  TBitmap a = test::Indexed8({{0, 0, 0}, {255, 255, 255}}, {{0, 1}, {1, 0}});
  // A delay of 100 ms is stored as 10 hundredths, the unit giflib reports.
  for (int i = 0; i < 3; ++i) AddGifFrame(a, false, 100);
  const auto decoded = DecodeWithGiflib(SaveWorking());
  ASSERT_EQ(decoded.frames.size(), 3u);
  EXPECT_TRUE(decoded.frames[0].hasLoop);
  EXPECT_FALSE(decoded.frames[1].hasLoop);
  EXPECT_FALSE(decoded.frames[2].hasLoop);
  for (const auto& f : decoded.frames) EXPECT_EQ(f.delay, 10);
}

TEST(GifFile, DocumentWithoutExtensionsIsVersion87a) {
  TGIFImage gif;
  // AppendFrame alone adds neither a delay nor a looping block. With no extensions the version is
  // 87a, and byte 13, right after the header, is the image descriptor.
  gif.AppendFrame(test::Indexed8({{0, 0, 0}, {255, 255, 255}}, {{0, 1}}));
  const Bytes bytes = gif.SaveToBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
  EXPECT_EQ(bytes[13], 0x2C);
}

}  // namespace
}  // namespace sg
