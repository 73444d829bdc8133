#pragma once
// Reduction of a true-colour bitmap to 256 colours: an octree palette of up
// to 236 colours framed by the twenty system colours, and serpentine
// Floyd-Steinberg dithering onto it. Every result is fixed to the byte, so
// nothing here may depend on timing, threads or the machine.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/Bitmap.h"
#include "gif/GIFException.h"
#include "gif/GifWriter.h"
#include "gif/ZeroPages.h"

namespace sg {

struct TPaletteEntry {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

using TGifPalette = std::array<TPaletteEntry, 256>;

// Entries 0..19 of the Windows default palette: the first ten go to palette
// entries 0..9, the last ten to 246..255.
const std::array<TPaletteEntry, 20>& WindowsSystemColors();

// Octree colour quantizer. Every exact colour first gets a leaf of its own;
// whenever more than `maxColors` leaves exist, the newest inner node of the
// deepest level that has one is folded into a leaf.
class TColorQuantizer {
 public:
  explicit TColorQuantizer(int maxColors = 236, int colorBits = 8);

  // Adds `count` pixels of one colour (count >= 1).
  void AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint64_t count = 1);
  int LeafCount() const { return leafCount_; }
  // One colour per leaf, children visited in index order (interleaved bits
  // red, green, blue from the most significant down).
  std::vector<TPaletteEntry> ColorTable() const;

 private:
  static constexpr int kNone = -1;
  struct TOctreeNode {
    bool leaf = false;
    // Wider than the pixel count times 255 can ever reach, so a large
    // one-colour area cannot overflow into a wrong average.
    std::uint64_t pixelCount = 0;
    std::uint64_t redSum = 0;
    std::uint64_t greenSum = 0;
    std::uint64_t blueSum = 0;
    int nextReducible = kNone;
    std::array<int, 8> child{kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    std::uint32_t stamp = 0;  // new with every creation, 0 once freed
    int level = 0;
  };
  // A leaf no deeper than kShallowBits levels is reached by every colour
  // that shares the top kShallowBits bits of each channel, so such colours
  // go straight to it. The stamp tells whether the leaf is still the node
  // that was remembered: leaves never grow children, they only go away.
  static constexpr int kShallowBits = 6;
  struct ShallowLeaf {
    int node = kNone;
    std::uint32_t stamp = 0;
  };

  int NewNode(int level);
  void FreeNode(int n);
  void ReduceOne();
  void Emit(int n, std::vector<TPaletteEntry>& out) const;

  int maxColors_;
  int colorBits_;
  int root_ = kNone;
  int leafCount_ = 0;
  std::array<int, 9> reducible_{kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  std::vector<TOctreeNode> nodes_;
  std::vector<int> free_;
  // The leaf the last colour landed in; consecutive equal pixels skip the
  // descent. Cleared by every reduction, which may delete that leaf.
  std::uint32_t lastColor_ = 0xFFFFFFFFu;
  int lastLeaf_ = kNone;
  std::uint32_t nextStamp_ = 1;
  std::vector<ShallowLeaf> shallow_;
};

// Nearest palette entry by least squared RGB distance, ties to the lowest
// index. Answers exactly as a full scan would: each cell of the colour cube
// keeps the few entries that can be nearest for some colour in it, ordered by
// how close they can come, so the search stops as soon as none can do better.
class TColorLookup {
 public:
  explicit TColorLookup(const TGifPalette& palette);
  ~TColorLookup();
  TColorLookup(const TColorLookup&) = delete;
  TColorLookup& operator=(const TColorLookup&) = delete;

  std::uint8_t Lookup(int r, int g, int b) {
    const std::uint32_t s = ColourSlot(r, g, b);
    return Known(known_.data(), s) ? answers_[s] : Answer(r, g, b);
  }
  // The nearest entry found by searching, and kept for the next time.
  std::uint8_t Answer(int r, int g, int b) {
    const std::uint8_t index = Search(r, g, b);
    const std::uint32_t s = ColourSlot(r, g, b);
    std::uint64_t& word = known_[s >> 6];
    if (word == 0) touched_.push_back(s >> 6);
    answers_[s] = index;
    word |= std::uint64_t{1} << (s & 63);
    return index;
  }
  // Every answer is kept, one slot per colour: a dithered photograph asks
  // for tens of thousands of colours, again and again. The answers by
  // ColourSlot, one bit per slot telling which are kept (a word per block),
  // and the entries, for loops that keep them at hand.
  const std::uint8_t* Answers() const { return answers_.data(); }
  const std::uint64_t* KnownBits() const { return known_.data(); }
  static bool Known(const std::uint64_t* bits, std::uint32_t slot) { return (bits[slot >> 6] >> (slot & 63)) & 1; }
  const TPaletteEntry* Entries() const { return palette_.data(); }
  const TPaletteEntry& Entry(int index) const { return palette_[static_cast<std::size_t>(index)]; }

  // A colour's slot in a table of 2^24, laid out in 4 x 4 x 4 blocks so that
  // neighbouring colours share cache lines and pages.
  static std::uint32_t ColourSlot(int r, int g, int b) {
    const auto ur = static_cast<std::uint32_t>(r), ug = static_cast<std::uint32_t>(g),
               ub = static_cast<std::uint32_t>(b);
    return ((ur >> 2) << 18) | ((ug >> 2) << 12) | ((ub >> 2) << 6) | ((ur & 3) << 4) | ((ug & 3) << 2) | (ub & 3);
  }

 private:
  std::uint8_t Search(int r, int g, int b) {
    const int cell = ((r >> kCellBits) << (2 * kCellSideBits)) | ((g >> kCellBits) << kCellSideBits) | (b >> kCellBits);
    std::int32_t first = cellFirst_[static_cast<std::size_t>(cell)];
    if (first < 0) first = FillCell(cell);
    const Candidate* c = candidates_.data() + first;
    const Candidate* end = c + cellCount_[static_cast<std::size_t>(cell)];
    int best = c->index;
    int bestDist = c->Distance(r, g, b);
    for (++c; c != end && c->reach <= bestDist; ++c) {
      const int d = c->Distance(r, g, b);
      if (d < bestDist || (d == bestDist && c->index < best)) {
        bestDist = d;
        best = c->index;
      }
    }
    return static_cast<std::uint8_t>(best);
  }

  static constexpr int kCellBits = 3;  // cells of 8 x 8 x 8 colours
  static constexpr int kCellSideBits = 8 - kCellBits;
  static constexpr int kCells = 1 << (3 * kCellSideBits);

  // An entry that may be nearest for some colour of a cell, with its colour
  // at hand and the least distance it can have to a colour of that cell.
  struct Candidate {
    std::int32_t reach;
    std::uint8_t r, g, b, index;
    int Distance(int cr, int cg, int cb) const {
      const int dr = cr - r, dg = cg - g, db = cb - b;
      return dr * dr + dg * dg + db * db;
    }
  };
  std::int32_t FillCell(int cell);

  TGifPalette palette_;
  std::vector<std::uint8_t> distinct_;   // lowest index of each distinct colour
  std::vector<std::int32_t> cellFirst_;  // -1 until the cell is first asked for
  std::vector<std::uint16_t> cellCount_;
  std::vector<Candidate> candidates_;  // per cell, by reach, then by index
  struct AnswersKind;
  struct KnownKind;
  gif_detail::ThreadZeroPages<std::uint8_t, AnswersKind> answers_;  // by ColourSlot
  gif_detail::ThreadZeroPages<std::uint64_t, KnownKind> known_;     // by ColourSlot / 64: which answers are kept
  std::vector<std::uint32_t> touched_;                              // the words of known_ not 0
};

// Serpentine Floyd-Steinberg error diffusion onto a palette. Row 0 runs left
// to right, row 1 right to left, and so on.
class TFloydSteinbergDitherer {
 public:
  TFloydSteinbergDitherer(int width, TColorLookup& lookup);

  int Direction() const { return direction_; }
  int Column() const { return column_; }
  // Maps the pixel at Column() and moves the column one step on.
  std::uint8_t Dither(int r, int g, int b);
  // Ends a row and turns the scan direction.
  void NextLine();
  // Maps the rest of the current row and ends it: Dither for each pixel,
  // read from `row` (blue, green, red, `step` bytes apart) and stored into
  // `out` by column, then NextLine.
  void DitherRow(const std::uint8_t* row, int step, std::uint8_t* out);
  // The same, feeding `previous` (a row of width indices, or null for none)
  // to `coder` meanwhile.
  void DitherRow(const std::uint8_t* row, int step, std::uint8_t* out, TLzwCoder& coder, const std::uint8_t* previous);

 private:
  template <class Alongside>
  void DitherRowWith(const std::uint8_t* row, int step, std::uint8_t* out, Alongside alongside);

  // Every term is kept per channel in the order blue, green, red, with a
  // fourth lane that stays 0, so that one pixel's terms fill 8 bytes. No term
  // leaves 16 bits: a pending term is at most 9 x 255 in size.
  using Lanes = std::array<std::int16_t, 4>;

  TColorLookup& lookup_;
  int width_;
  int direction_ = 1;
  int column_ = 0;
  int cursor_ = 0;
  // The next row's error terms, one Lanes per column with one more column
  // at each end.
  std::vector<Lanes> errors_;
  // The terms carried along the row: 7e for the next pixel, and the two
  // next-row terms still growing.
  Lanes cur_{}, below_{}, belowPrev_{};
  // The palette's colours as Lanes, by index.
  std::array<Lanes, 256> entries_{};
};

// The 256-entry palette: system colours at 0..9 and 246..255, the quantized
// colours from 10 on, black in between.
TGifPalette MakeWindowsOptimizedPalette(const TBitmap& bmp);

// An 8-bit bitmap of the same size with the palette above as its colour table.
// The given bitmap is read as 24 bits per pixel and left unchanged.
std::unique_ptr<TBitmap> ReduceToPalette(const TBitmap& bmp);

// The same reduction into a caller's index buffer (width x height, rows top
// down), for the GIF frame, which needs no bitmap.
void ReduceToIndices(const TBitmap& bmp, TGifPalette& palette, std::vector<std::uint8_t>& indices);
// The same, and the indices coded as a frame's image data (EncodeImageData
// with 256 entries), the coding done alongside the dithering.
void ReduceToIndicesAndImageData(const TBitmap& bmp, TGifPalette& palette, std::vector<std::uint8_t>& indices,
                                 std::vector<std::uint8_t>& imageData);

}  // namespace sg
