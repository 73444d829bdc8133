/*
 * Turns a true-colour bitmap into 256-entry palette indices for GIF output. OptimizedPalette
 * counts every colour and adds each distinct one once, with its count, to an octree quantizer
 * capped at 236 leaves. The leaf means go between ten fixed colours at each end of the palette.
 * TColorLookup answers nearest-entry queries from per-cell candidate lists. The Floyd-Steinberg
 * ditherer walks rows in alternating directions, and with SSE2 it can interleave LZW coding of the
 * previous row.
 */
#include "gif/ColorReduction.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/Canvas.h"
#include "gif/TrueColorRows.h"

namespace sg {

// Twenty fixed entries: OptimizedPalette puts the first ten at the start of the palette and the
// last ten at its end.
const std::array<TPaletteEntry, 20>& WindowsSystemColors() {
  static const std::array<TPaletteEntry, 20> colors = {{
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
  }};
  return colors;
}

// ---------------------------------------------------------------- quantizer

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : maxColors_(maxColors), colorBits_(colorBits), shallow_(std::size_t{1} << (3 * kShallowBits)) {
  nodes_.reserve(512);
}

// Reuses a freed slot when one exists, resetting it to a fresh node; otherwise it appends. Each
// new node gets a fresh stamp, so a shallow-cache entry naming a recycled slot sees a different
// stamp and is ignored. Nodes at depth colorBits_ are counted as leaves; shallower ones are pushed
// onto their level's reducible list, newest first.
int TColorQuantizer::NewNode(int level) {
  int n;
  if (!free_.empty()) {
    n = free_.back();
    free_.pop_back();
    nodes_[static_cast<std::size_t>(n)] = TOctreeNode{};
  } else {
    n = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
  }
  TOctreeNode& node = nodes_[static_cast<std::size_t>(n)];
  node.stamp = nextStamp_++;
  // Stamp 0 marks freed nodes, so the counter skips it when it wraps.
  if (nextStamp_ == 0) nextStamp_ = 1;
  node.level = level;
  if (level == colorBits_) {
    node.leaf = true;
    ++leafCount_;
  } else {
    node.nextReducible = reducible_[static_cast<std::size_t>(level)];
    reducible_[static_cast<std::size_t>(level)] = n;
  }
  return n;
}

void TColorQuantizer::FreeNode(int n) {
  nodes_[static_cast<std::size_t>(n)].stamp = 0;
  free_.push_back(n);
}

// Finds the colour's leaf in one of three ways: the previous call's leaf when the colour repeats,
// the shallow cache when its recorded node is still alive, or a walk from the root that creates
// missing nodes. It then adds count pixels and count-weighted channel sums to that leaf. Finally
// it folds nodes until no more than maxColors_ leaves remain.
void TColorQuantizer::AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint64_t count) {
  const std::uint32_t key = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  int n = lastLeaf_;
  constexpr int drop = 8 - kShallowBits;
  // The cache index packs the top kShallowBits bits of red, green and blue, with red highest.
  ShallowLeaf& shallow = shallow_[((key >> (16 + drop)) << (2 * kShallowBits)) |
                                  (((key >> (8 + drop)) & ((1u << kShallowBits) - 1)) << kShallowBits) |
                                  ((key >> drop) & ((1u << kShallowBits) - 1))];
  if (key != lastColor_ || n == kNone) n = kNone;
  if (n == kNone && shallow.node != kNone && nodes_[static_cast<std::size_t>(shallow.node)].stamp == shallow.stamp)
    n = shallow.node;
  if (n == kNone) {
    if (root_ == kNone) root_ = NewNode(0);
    n = root_;
    int level = 0;
    while (!nodes_[static_cast<std::size_t>(n)].leaf) {
      const int shift = 7 - level;
      // Bit 7 - level of each channel picks the child, red highest: at level 0, r=200, g=10, b=130
      // give bits 1, 0, 1, so child 5.
      const int idx = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
      int c = nodes_[static_cast<std::size_t>(n)].child[static_cast<std::size_t>(idx)];
      if (c == kNone) {
        c = NewNode(level + 1);
        nodes_[static_cast<std::size_t>(n)].child[static_cast<std::size_t>(idx)] = c;
      }
      n = c;
      ++level;
    }
    // A leaf this shallow is fixed by bits inside the cache key, so every colour sharing the key
    // reaches it; deeper leaves are not cached.
    if (nodes_[static_cast<std::size_t>(n)].level <= kShallowBits)
      shallow = ShallowLeaf{n, nodes_[static_cast<std::size_t>(n)].stamp};
  }
  lastColor_ = key;
  lastLeaf_ = n;
  TOctreeNode& leaf = nodes_[static_cast<std::size_t>(n)];
  leaf.pixelCount += count;
  leaf.redSum += count * r;
  leaf.greenSum += count * g;
  leaf.blueSum += count * b;
  while (leafCount_ > maxColors_) ReduceOne();
}

// Folds the newest inner node of the deepest level that has any. Its children's counts and sums
// move into it, the children are freed, and it becomes a leaf. With c children the leaf count
// falls by c - 1, so five leaves folded into one drop it by 4. Level 0 is tried last, and if even
// its list is empty nothing changes.
void TColorQuantizer::ReduceOne() {
  int level = colorBits_ - 1;
  while (level > 0 && reducible_[static_cast<std::size_t>(level)] == kNone) --level;
  const int n = reducible_[static_cast<std::size_t>(level)];
  if (n == kNone) return;
  reducible_[static_cast<std::size_t>(level)] = nodes_[static_cast<std::size_t>(n)].nextReducible;

  // Only leaves hang below the deepest level that still has inner nodes.
  TOctreeNode folded = nodes_[static_cast<std::size_t>(n)];
  int children = 0;
  for (int& c : folded.child) {
    if (c == kNone) continue;
    const TOctreeNode& child = nodes_[static_cast<std::size_t>(c)];
    folded.pixelCount += child.pixelCount;
    folded.redSum += child.redSum;
    folded.greenSum += child.greenSum;
    folded.blueSum += child.blueSum;
    FreeNode(c);
    c = kNone;
    ++children;
  }
  folded.leaf = true;
  folded.nextReducible = kNone;
  nodes_[static_cast<std::size_t>(n)] = folded;
  leafCount_ -= children - 1;
  // The cached last leaf may have been one of the freed children, so the repeat shortcut is
  // dropped.
  lastLeaf_ = kNone;
}

// Walks depth first in child-index order, and each leaf yields its integer mean colour: 3 pixels
// with a red sum of 600 give red 200. A leaf with no pixels yields a default entry.
void TColorQuantizer::Emit(int n, std::vector<TPaletteEntry>& out) const {
  const TOctreeNode& node = nodes_[static_cast<std::size_t>(n)];
  if (node.leaf) {
    if (node.pixelCount == 0) {
      out.push_back(TPaletteEntry{});
    } else {
      out.push_back(TPaletteEntry{static_cast<std::uint8_t>(node.redSum / node.pixelCount),
                                  static_cast<std::uint8_t>(node.greenSum / node.pixelCount),
                                  static_cast<std::uint8_t>(node.blueSum / node.pixelCount)});
    }
    return;
  }
  for (int c : node.child)
    if (c != kNone) Emit(c, out);
}

std::vector<TPaletteEntry> TColorQuantizer::ColorTable() const {
  std::vector<TPaletteEntry> out;
  out.reserve(static_cast<std::size_t>(leafCount_));
  if (root_ != kNone) Emit(root_, out);
  return out;
}

// ------------------------------------------------------------------- lookup

TColorLookup::TColorLookup(const TGifPalette& palette)
    : palette_(palette),
      cellFirst_(kCells, -1),
      cellCount_(kCells, 0),
      answers_(std::size_t{1} << 24),
      known_(std::size_t{1} << 18) {
  // A later entry equal to an earlier one can never win a tie, so only the
  // first of each colour is a candidate.
  for (int i = 0; i < 256; ++i) {
    bool seen = false;
    for (std::uint8_t j : distinct_)
      if (palette_[j] == palette_[static_cast<std::size_t>(i)]) {
        seen = true;
        break;
      }
    if (!seen) distinct_.push_back(static_cast<std::uint8_t>(i));
  }
  candidates_.reserve(16384);
}

// Resets only the blocks listed in touched_. Each known_ word flags one block of 64 answers, so
// the word index shifted left by 6 is the block's first answer.
TColorLookup::~TColorLookup() {
  // Each known word covers one block of 64 answers.
  for (const std::uint32_t word : touched_) {
    known_[word] = 0;
    std::memset(answers_.data() + (std::size_t{word} << 6), 0, 64);
  }
  answers_.Clean();
  known_.Clean();
}

// Decodes the cell number into the low corner of a cube 2^kCellBits wide per channel, red from the
// highest kCellSideBits bits. For each distinct entry it finds dmin and dmax, the least and
// greatest squared distance to any colour in the cube. The smallest dmax bounds every query's
// nearest distance, so entries with dmin above it cannot win. The survivors are stored sorted,
// starting at cellFirst_.
std::int32_t TColorLookup::FillCell(int cell) {
  constexpr int side = 1 << kCellBits;
  constexpr int mask = (1 << kCellSideBits) - 1;
  const int lo[3] = {(cell >> (2 * kCellSideBits)) << kCellBits, ((cell >> kCellSideBits) & mask) << kCellBits,
                     (cell & mask) << kCellBits};
  // Whatever colour of the cell is asked for, its nearest entry lies no
  // farther than `bound`, so entries that cannot come that close are dropped.
  std::vector<std::uint32_t> near;
  near.reserve(distinct_.size());
  int bound = std::numeric_limits<int>::max();
  for (std::uint8_t index : distinct_) {
    const TPaletteEntry& e = palette_[index];
    const int v[3] = {e.r, e.g, e.b};
    int dmin = 0, dmax = 0;
    for (int c = 0; c < 3; ++c) {
      const int low = lo[c], high = lo[c] + side - 1;
      // n is 0 when the value lies inside the cell's range, else the gap to the nearer edge; f is
      // the gap to the farther edge. For range 32..47 and value 10, n = 22 and f = 37.
      const int n = v[c] < low ? low - v[c] : (v[c] > high ? v[c] - high : 0);
      const int f = std::max(v[c] - low, high - v[c]);
      dmin += n * n;
      dmax += f * f;
    }
    // dmin, at most 3 x 255 x 255, sits above the index byte, so sorting the words orders by dmin
    // and breaks ties by index.
    near.push_back((static_cast<std::uint32_t>(dmin) << 8) | index);
    bound = std::min(bound, dmax);
  }
  std::erase_if(near, [bound](std::uint32_t v) { return static_cast<int>(v >> 8) > bound; });
  std::sort(near.begin(), near.end());
  const auto first = static_cast<std::int32_t>(candidates_.size());
  for (std::uint32_t v : near) {
    const TPaletteEntry& e = palette_[v & 0xFF];
    candidates_.push_back(
        Candidate{static_cast<std::int32_t>(v >> 8), e.r, e.g, e.b, static_cast<std::uint8_t>(v & 0xFF)});
  }
  cellFirst_[static_cast<std::size_t>(cell)] = first;
  cellCount_[static_cast<std::size_t>(cell)] = static_cast<std::uint16_t>(near.size());
  return first;
}

// ---------------------------------------------------------------- ditherer

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup)
    : lookup_(lookup), width_(width), errors_(static_cast<std::size_t>(width) + 2, Lanes{}) {
  // Palette colours are held in blue, green, red lane order to match the pixel bytes and the error
  // lanes.
  for (std::size_t i = 0; i < 256; ++i) {
    const TPaletteEntry& e = lookup_.Entry(static_cast<int>(i));
    entries_[i] = Lanes{e.b, e.g, e.r, 0};
  }
}

// The slot at cursor_ is first read for the pending error from the row above. It is then
// overwritten with 3e plus the 5e and 1e terms kept from the two pixels before (belowPrev_,
// below_). Each slot thus sums weights 3, 5 and 1 from three consecutive pixels, and together with
// the 7e carry the weights total 16.
std::uint8_t TFloydSteinbergDitherer::Dither(int r, int g, int b) {
  Lanes& slot = errors_[static_cast<std::size_t>(cursor_)];
  int t[3] = {b, g, r};
  for (std::size_t c = 0; c < 3; ++c) {
    // Integer division truncates toward zero, as the error terms require.
    const int v = t[c] + (slot[c] + cur_[c] + 8) / 16;
    t[c] = v < 0 ? 0 : (v > 255 ? 255 : v);
  }
  const std::uint8_t k = lookup_.Lookup(t[2], t[1], t[0]);
  for (std::size_t c = 0; c < 3; ++c) {
    // An exact channel (e = 0) keeps its pending next-row terms; only the
    // carry to the next pixel (7e) drops to 0.
    const int e = t[c] - entries_[k][c];
    if (e != 0) {
      slot[c] = static_cast<std::int16_t>(belowPrev_[c] + 3 * e);
      belowPrev_[c] = static_cast<std::int16_t>(below_[c] + 5 * e);
      below_[c] = static_cast<std::int16_t>(e);
    }
    cur_[c] = static_cast<std::int16_t>(7 * e);
  }
  column_ += direction_;
  cursor_ += direction_;
  return k;
}

// Stores the last pending next-row terms at the cursor, which now sits one past the row, then
// clears the carries. It reverses direction, so rows alternate left-to-right and right-to-left.
void TFloydSteinbergDitherer::NextLine() {
  errors_[static_cast<std::size_t>(cursor_)] = belowPrev_;
  cur_ = below_ = belowPrev_ = Lanes{};
  direction_ = -direction_;
  column_ = direction_ == 1 ? 0 : width_ - 1;
  cursor_ = direction_ == 1 ? 0 : width_ + 1;
}

namespace {

// A pixel's blue, green and red bytes as the low three bytes of a word.
template <int Step>
std::uint32_t PixelWord(const std::uint8_t* px) {
  // Step 4 loads all four bytes at once and masks off the fourth; step 3 assembles just the
  // pixel's three bytes.
  if constexpr (Step == 4) {
    std::uint32_t v;
    std::memcpy(&v, px, 4);
    return v & 0xFFFFFFu;
  } else {
    return std::uint32_t{px[0]} | (std::uint32_t{px[1]} << 8) | (std::uint32_t{px[2]} << 16);
  }
}

}  // namespace

#if defined(__SSE2__)

// The three channels go as one vector of 16-bit lanes: a pixel's chain from
// the carried error to its answer is one sequence of vector steps rather than
// three of scalar ones, and the saturating pack is the clamp to 0..255.
template <int Step, class Alongside>
static void DitherRowVector(const std::uint8_t* row, std::uint8_t* out, int& column, int& cursor, int direction,
                            int width, std::int16_t* errors, std::int16_t* carries,
                            const std::array<std::int16_t, 4>* entries, TColorLookup& lookup, Alongside alongside) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i eight = _mm_set1_epi16(8);
  const __m128i fifteen = _mm_set1_epi16(15);
  // carries holds cur, below and prev as three groups of four lanes; they are loaded here and
  // stored back at the end so the members stay current between rows.
  __m128i cur = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(carries));
  __m128i below = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(carries + 4));
  __m128i prev = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(carries + 8));
  const std::uint8_t* const answers = lookup.Answers();
  const std::uint64_t* const known = lookup.KnownBits();
  int x = column;
  std::int16_t* slot = errors + 4 * static_cast<std::ptrdiff_t>(cursor);
  const std::ptrdiff_t slotStep = 4 * static_cast<std::ptrdiff_t>(direction);
  for (; x >= 0 && x < width; x += direction, slot += slotStep) {
    const __m128i pixel = _mm_unpacklo_epi8(
        _mm_cvtsi32_si128(static_cast<int>(PixelWord<Step>(row + static_cast<std::ptrdiff_t>(x) * Step))), zero);
    const __m128i pending = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(slot));
    // (pending + 7e + 8) / 16, truncated toward zero.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(pending, eight), cur);
    // An arithmetic shift floors, so 15 is added to negative sums first to truncate toward zero:
    // -17 + 15 = -2, which shifts to -1 rather than -2.
    const __m128i quotient = _mm_srai_epi16(_mm_add_epi16(sum, _mm_and_si128(_mm_srai_epi16(sum, 15), fifteen)), 4);
    // Lanes run blue, green, red, unused; the pack saturates each to 0..255 as the low bytes,
    // which puts red in bits 16-23 of c.
    const __m128i clamped = _mm_packus_epi16(_mm_add_epi16(pixel, quotient), zero);
    const auto c = static_cast<std::uint32_t>(_mm_cvtsi128_si32(clamped));
    const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
    const std::uint32_t s = TColorLookup::ColourSlot(r, g, b);
    // Answers are filled on demand: the colour's known bit is checked first, and Answer computes
    // the slot only when the bit is unset.
    if (!TColorLookup::Known(known, s)) lookup.Answer(r, g, b);
    const std::uint8_t k = answers[s];
    const __m128i e =
        _mm_sub_epi16(_mm_unpacklo_epi8(clamped, zero), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entries + k)));
    // A channel with e = 0 keeps its next-row terms; only its carry becomes 0.
    const __m128i keep = _mm_cmpeq_epi16(e, zero);
    const __m128i e2 = _mm_add_epi16(e, e);
    const __m128i e4 = _mm_add_epi16(e2, e2);
    const __m128i spreadSlot = _mm_add_epi16(prev, _mm_add_epi16(e2, e));
    const __m128i spreadPrev = _mm_add_epi16(below, _mm_add_epi16(e4, e));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(slot),
                     _mm_or_si128(_mm_and_si128(keep, pending), _mm_andnot_si128(keep, spreadSlot)));
    prev = _mm_or_si128(_mm_and_si128(keep, prev), _mm_andnot_si128(keep, spreadPrev));
    below = _mm_or_si128(_mm_and_si128(keep, below), _mm_andnot_si128(keep, e));
    // (e << 3) - e is 7e, the carry to the next pixel.
    cur = _mm_sub_epi16(_mm_slli_epi16(e, 3), e);
    out[x] = k;
    // alongside runs once per pixel, so the LZW step interleaves with this loop.
    alongside();
  }
  column = x;
  cursor = static_cast<int>((slot - errors) / 4);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(carries), cur);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(carries + 4), below);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(carries + 8), prev);
}

// Starts at column_ and cursor_, so a row partly done by Dither continues where it stopped. The
// carries are copied out for the vector routine and copied back before NextLine ends the row.
template <class Alongside>
void TFloydSteinbergDitherer::DitherRowWith(const std::uint8_t* row, int step, std::uint8_t* out, Alongside alongside) {
  std::array<std::int16_t, 12> carries{};
  std::copy(cur_.begin(), cur_.end(), carries.begin());
  std::copy(below_.begin(), below_.end(), carries.begin() + 4);
  std::copy(belowPrev_.begin(), belowPrev_.end(), carries.begin() + 8);
  std::int16_t* errors = errors_.front().data();
  const Lanes* entries = entries_.data();
  if (step == 4)
    DitherRowVector<4>(row, out, column_, cursor_, direction_, width_, errors, carries.data(), entries, lookup_,
                       alongside);
  else
    DitherRowVector<3>(row, out, column_, cursor_, direction_, width_, errors, carries.data(), entries, lookup_,
                       alongside);
  std::copy_n(carries.begin(), 4, cur_.begin());
  std::copy_n(carries.begin() + 4, 4, below_.begin());
  std::copy_n(carries.begin() + 8, 4, belowPrev_.begin());
  NextLine();
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* row, int step, std::uint8_t* out) {
  DitherRowWith(row, step, out, [] {});
}

// When a whole row is still to be dithered, the previous row's indices go to the LZW coder one
// step per dithered pixel. A row already begun, or a first row with no predecessor, takes the
// plain path and feeds previous afterwards.
void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* row, int step, std::uint8_t* out, TLzwCoder& coder,
                                        const std::uint8_t* previous) {
  // The coder's chain of loads and the dithering's chain are independent,
  // so one runs in the other's waiting time.
  const int remaining = direction_ == 1 ? width_ - column_ : column_ + 1;
  if (!previous || remaining != width_) {
    DitherRow(row, step, out);
    if (previous) coder.Feed(previous, static_cast<std::size_t>(width_));
    return;
  }
  TLzwCoder::Run run = coder.Start(static_cast<std::size_t>(width_));
  DitherRowWith(row, step, out, [&run, previous]() mutable { TLzwCoder::Step(run, *previous++); });
  coder.Stop(run);
}

#else

// Loops on column_, which Dither advances in the current direction, until it leaves 0..width - 1.
void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* row, int step, std::uint8_t* out) {
  for (int x = column_; x >= 0 && x < width_; x = column_) {
    const std::uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * step;
    out[x] = Dither(px[2], px[1], px[0]);
  }
  NextLine();
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* row, int step, std::uint8_t* out, TLzwCoder& coder,
                                        const std::uint8_t* previous) {
  // Without SSE2 the coder is fed the previous row only after this row is dithered.
  DitherRow(row, step, out);
  if (previous) coder.Feed(previous, static_cast<std::size_t>(width_));
}

#endif

// ------------------------------------------------------------- reduction

namespace {

// Layout: 10 fixed entries, then up to 236 quantized colours at 10..245, then 10 fixed entries at
// 246..255. If there are fewer than 236 colours, the leftover slots stay as palette{} made them.
TGifPalette OptimizedPalette(const TrueColorRows& rows) {
  TGifPalette palette{};
  const auto& system = WindowsSystemColors();
  for (std::size_t i = 0; i < 10; ++i) {
    palette[i] = system[i];
    palette[246 + i] = system[10 + i];
  }
  // The octree's shape depends only on the order in which colours first
  // appear: a colour seen before finds its leaf (or the leaf it was folded
  // into) and changes nothing. A leaf's colour is the mean of every pixel
  // that ends below it, whenever it came. So each colour is counted first and
  // then added once with its count, in the order of first appearance: a
  // photograph has far fewer colours than pixels.
  std::vector<TPaletteEntry> colors;
  {
    struct CountsKind;
    std::vector<std::uint32_t> order;                                                     // 0xRRGGBB
    // One 32-bit counter per slot of a 2^24-entry table.
    gif_detail::ThreadZeroPages<std::uint32_t, CountsKind> counts(std::size_t{1} << 24);  // by ColourSlot
    const int w = rows.Width(), h = rows.Height(), step = rows.Step();
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = rows.Row(y);
      for (int x = 0; x < w; ++x, p += step) {
        // Counted only once listed, so that every count not 0 is in `order`.
        std::uint32_t& n = counts[TColorLookup::ColourSlot(p[2], p[1], p[0])];
        if (n == 0) order.push_back((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
        ++n;
      }
    }
    // 236 leaves at depth 8, which with the 20 fixed entries fill all 256.
    TColorQuantizer quantizer(236, 8);
    for (const std::uint32_t c : order) {
      const auto r = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8),
                 b = static_cast<std::uint8_t>(c);
      quantizer.AddColor(r, g, b, counts[TColorLookup::ColourSlot(r, g, b)]);
    }
    colors = quantizer.ColorTable();
    // Only the counters that were set are zeroed, found through order, instead of the whole table.
    for (const std::uint32_t c : order)
      counts[TColorLookup::ColourSlot(static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                                      static_cast<int>(c & 0xFF))] = 0;
    counts.Clean();
  }
  std::copy(colors.begin(), colors.end(), palette.begin() + 10);
  return palette;
}

}  // namespace

TGifPalette MakeWindowsOptimizedPalette(const TBitmap& bmp) { return OptimizedPalette(TrueColorRows(bmp)); }

namespace {

// Builds the palette, a lookup over it and a ditherer one row wide, then dithers every row into
// indices. With imageData, row y's indices are coded while row y + 1 is dithered. The last row is
// fed after the loop, before Finish writes the coded stream.
void Reduce(const TBitmap& bmp, TGifPalette& palette, std::vector<std::uint8_t>& indices,
            std::vector<std::uint8_t>* imageData) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0) throw GIFException("Invalid image dimensions");
  const TrueColorRows rows(bmp);
  palette = OptimizedPalette(rows);
  TColorLookup lookup(palette);
  TFloydSteinbergDitherer ditherer(w, lookup);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  indices.assign(count, 0);
  const int step = rows.Step();
  if (!imageData) {
    for (int y = 0; y < h; ++y)
      ditherer.DitherRow(rows.Row(y), step, indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w));
    return;
  }
  // Each row is coded while the next one is dithered.
  TLzwCoder coder(256, count);
  const std::uint8_t* previous = nullptr;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    ditherer.DitherRow(rows.Row(y), step, out, coder, previous);
    previous = out;
  }
  coder.Feed(previous, static_cast<std::size_t>(w));
  coder.Finish(*imageData);
}

}  // namespace

void ReduceToIndices(const TBitmap& bmp, TGifPalette& palette, std::vector<std::uint8_t>& indices) {
  Reduce(bmp, palette, indices, nullptr);
}

void ReduceToIndicesAndImageData(const TBitmap& bmp, TGifPalette& palette, std::vector<std::uint8_t>& indices,
                                 std::vector<std::uint8_t>& imageData) {
  Reduce(bmp, palette, indices, &imageData);
}

std::unique_ptr<TBitmap> ReduceToPalette(const TBitmap& bmp) {
  TGifPalette palette;
  std::vector<std::uint8_t> indices;
  ReduceToIndices(bmp, palette, indices);

  const int w = bmp.Width(), h = bmp.Height();
  auto result = std::make_unique<TBitmap>();
  result->SetPixelFormat(TPixelFormat::pf8bit);
  // Every pixel is written below; painting the new area first would be wasted.
  result->Canvas().Brush.Style = TBrushStyle::bsClear;
  result->SetSize(w, h);
  result->Canvas().Brush.Style = TBrushStyle::bsSolid;
  std::vector<TRGBQuad> table(256);
  // TRGBQuad takes blue, green, red and a reserved byte, so the palette is copied in that order.
  for (std::size_t i = 0; i < 256; ++i) table[i] = TRGBQuad{palette[i].b, palette[i].g, palette[i].r, 0};
  result->SetPalette(std::move(table));
  for (int y = 0; y < h; ++y)
    std::copy_n(indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), w, result->ScanLine(y));
  return result;
}

}  // namespace sg
