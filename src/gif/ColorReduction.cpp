#include "gif/ColorReduction.h"

#include <algorithm>
#include <limits>

#include "gfx/Canvas.h"
#include "gif/TrueColorRows.h"

namespace sg {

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

void TColorQuantizer::AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint64_t count) {
  const std::uint32_t key = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  int n = lastLeaf_;
  constexpr int drop = 8 - kShallowBits;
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
      const int idx = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
      int c = nodes_[static_cast<std::size_t>(n)].child[static_cast<std::size_t>(idx)];
      if (c == kNone) {
        c = NewNode(level + 1);
        nodes_[static_cast<std::size_t>(n)].child[static_cast<std::size_t>(idx)] = c;
      }
      n = c;
      ++level;
    }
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
  lastLeaf_ = kNone;
}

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
      const int n = v[c] < low ? low - v[c] : (v[c] > high ? v[c] - high : 0);
      const int f = std::max(v[c] - low, high - v[c]);
      dmin += n * n;
      dmax += f * f;
    }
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
    : lookup_(lookup), width_(width), errors_(4 * (static_cast<std::size_t>(width) + 2), 0) {}

void TFloydSteinbergDitherer::NextLine() {
  for (std::size_t c = 0; c < 3; ++c) {
    errors_[4 * static_cast<std::size_t>(cursor_) + c] = carry_[c].belowPrev;
    carry_[c] = Carry{};
  }
  direction_ = -direction_;
  column_ = direction_ == 1 ? 0 : width_ - 1;
  cursor_ = direction_ == 1 ? 0 : width_ + 1;
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* row, int step, std::uint8_t* out) {
  std::int32_t cur0 = carry_[0].cur, cur1 = carry_[1].cur, cur2 = carry_[2].cur;
  std::int32_t below0 = carry_[0].below, below1 = carry_[1].below, below2 = carry_[2].below;
  std::int32_t prev0 = carry_[0].belowPrev, prev1 = carry_[1].belowPrev, prev2 = carry_[2].belowPrev;
  const int d = direction_, w = width_;
  int x = column_;
  std::int32_t* slot = errors_.data() + 4 * static_cast<std::ptrdiff_t>(cursor_);
  const std::ptrdiff_t slotStep = 4 * static_cast<std::ptrdiff_t>(d);
  auto corrected = [](int v, std::int32_t pending, std::int32_t cur) {
    const int t = v + (pending + cur + 8) / 16;
    return t < 0 ? 0 : (t > 255 ? 255 : t);
  };
  // e = 0 keeps the slot and the next-row terms; only the carry becomes 0.
  // Masks rather than conditions: compilers turn those into branches, which
  // mispredict on the data.
  auto spread = [](std::int32_t e, std::int32_t& pending, std::int32_t& below, std::int32_t& prev, std::int32_t& cur) {
    const std::int32_t moved = -static_cast<std::int32_t>(e != 0);
    pending = (pending & ~moved) | ((prev + 3 * e) & moved);
    prev = (prev & ~moved) | ((below + 5 * e) & moved);
    below = (below & ~moved) | (e & moved);
    cur = 7 * e;
  };
  // At hand in registers: stores to `out` might otherwise alias them.
  const std::uint8_t* const answers = lookup_.Answers();
  const std::uint64_t* const known = lookup_.KnownBits();
  const TPaletteEntry* const entries = lookup_.Entries();
  for (; x >= 0 && x < w; x += d, slot += slotStep) {
    const std::uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * step;
    const int t0 = corrected(px[2], slot[0], cur0);
    const int t1 = corrected(px[1], slot[1], cur1);
    const int t2 = corrected(px[0], slot[2], cur2);
    const std::uint32_t s = TColorLookup::ColourSlot(t0, t1, t2);
    if (!TColorLookup::Known(known, s)) lookup_.Answer(t0, t1, t2);
    const std::uint8_t k = answers[s];
    const TPaletteEntry& q = entries[k];
    spread(t0 - q.r, slot[0], below0, prev0, cur0);
    spread(t1 - q.g, slot[1], below1, prev1, cur1);
    spread(t2 - q.b, slot[2], below2, prev2, cur2);
    out[x] = k;
  }
  column_ = x;
  cursor_ = static_cast<int>((slot - errors_.data()) / 4);
  carry_[0] = Carry{cur0, below0, prev0};
  carry_[1] = Carry{cur1, below1, prev1};
  carry_[2] = Carry{cur2, below2, prev2};
  NextLine();
}

// ------------------------------------------------------------- reduction

namespace {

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
    std::vector<std::uint32_t> order;                                   // 0xRRGGBB
    gif_detail::ZeroPages<std::uint32_t> counts(std::size_t{1} << 24);  // by ColourSlot
    const int w = rows.Width(), h = rows.Height(), step = rows.Step();
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = rows.Row(y);
      for (int x = 0; x < w; ++x, p += step) {
        if (counts[TColorLookup::ColourSlot(p[2], p[1], p[0])]++ == 0)
          order.push_back((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
      }
    }
    TColorQuantizer quantizer(236, 8);
    for (const std::uint32_t c : order) {
      const auto r = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8),
                 b = static_cast<std::uint8_t>(c);
      quantizer.AddColor(r, g, b, counts[TColorLookup::ColourSlot(r, g, b)]);
    }
    colors = quantizer.ColorTable();
  }
  std::copy(colors.begin(), colors.end(), palette.begin() + 10);
  return palette;
}

}  // namespace

TGifPalette MakeWindowsOptimizedPalette(const TBitmap& bmp) { return OptimizedPalette(TrueColorRows(bmp)); }

void ReduceToIndices(const TBitmap& bmp, TGifPalette& palette, std::vector<std::uint8_t>& indices) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0) throw GIFException("Invalid image dimensions");
  const TrueColorRows rows(bmp);
  palette = OptimizedPalette(rows);
  TColorLookup lookup(palette);
  TFloydSteinbergDitherer ditherer(w, lookup);
  indices.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  const int step = rows.Step();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = rows.Row(y);
    std::uint8_t* out = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    ditherer.DitherRow(in, step, out);
  }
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
  for (std::size_t i = 0; i < 256; ++i) table[i] = TRGBQuad{palette[i].b, palette[i].g, palette[i].r, 0};
  result->SetPalette(std::move(table));
  for (int y = 0; y < h; ++y)
    std::copy_n(indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), w, result->ScanLine(y));
  return result;
}

}  // namespace sg
