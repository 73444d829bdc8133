#include "gif/FittedPalette.h"

#include <algorithm>
#include <array>
#include <memory>

#include "gif/TrueColorRows.h"

namespace sg {

namespace {

TPaletteEntry EntryOf(std::uint32_t rgb) {
  return TPaletteEntry{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                       static_cast<std::uint8_t>(rgb)};
}

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The picture's own colours in the order they first appear, when it has at
// most 256; empty otherwise. A photograph gives up after a few pixels.
std::vector<TPaletteEntry> OwnColors(const TrueColorRows& rows) {
  constexpr std::size_t kSlots = 1024;      // twice 256 and more: probe chains stay short
  std::array<std::uint32_t, kSlots> slots;  // colour + 1, 0 for empty
  slots.fill(0);
  std::vector<TPaletteEntry> colors;
  std::uint32_t last = 0xFFFFFFFFu;
  bool tooMany = false;
  for (int y = 0; y < rows.Height() && !tooMany; ++y) {
    const std::uint8_t* p = rows.Row(y);
    for (int x = 0; x < rows.Width(); ++x, p += rows.Step()) {
      const std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
      if (rgb == last) continue;
      last = rgb;
      std::size_t h = (rgb * 2654435761u) >> 22;
      while (slots[h] != 0 && slots[h] != rgb + 1) h = (h + 1) & (kSlots - 1);
      if (slots[h] != 0) continue;
      if (colors.size() == 256) {
        tooMany = true;
        break;
      }
      slots[h] = rgb + 1;
      colors.push_back(EntryOf(rgb));
    }
  }
  if (tooMany) colors.clear();
  return colors;
}

// The colour histogram the refinement runs on: one point per occupied cell of
// 4 x 4 x 4 colours, at the mean of its pixels, weighted by their number. A
// photograph's millions of distinct colours become some tens of thousands of
// points; the cells' exact sums keep the means true.
struct Point {
  int r, g, b;               // the mean, rounded
  std::uint64_t count;       // pixels
  std::uint64_t sr, sg, sb;  // their channel sums
};

constexpr int kCellBits = 6;

std::vector<Point> Histogram(const TrueColorRows& rows, std::uint64_t& whitePixels) {
  struct Cell {
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
  };
  constexpr int drop = 8 - kCellBits;
  std::vector<Cell> cells(std::size_t{1} << (3 * kCellBits));
  whitePixels = 0;
  for (int y = 0; y < rows.Height(); ++y) {
    const std::uint8_t* p = rows.Row(y);
    for (int x = 0; x < rows.Width(); ++x, p += rows.Step()) {
      const unsigned r = p[2], g = p[1], b = p[0];
      Cell& c = cells[((r >> drop) << (2 * kCellBits)) | ((g >> drop) << kCellBits) | (b >> drop)];
      c.count += 1;
      c.r += r;
      c.g += g;
      c.b += b;
      whitePixels += (r & g & b) == 255;
    }
  }
  std::vector<Point> points;
  for (const Cell& c : cells) {
    if (c.count == 0) continue;
    const std::uint64_t half = c.count / 2;
    points.push_back(Point{static_cast<int>((c.r + half) / c.count), static_cast<int>((c.g + half) / c.count),
                           static_cast<int>((c.b + half) / c.count), c.count, c.r, c.g, c.b});
  }
  return points;
}

// The start: the octree's colours for the picture.
std::vector<TPaletteEntry> OctreeColors(const TrueColorRows& rows, int maxColors) {
  TColorQuantizer quantizer(maxColors, 8);
  const int step = rows.Step();
  for (int y = 0; y < rows.Height(); ++y) {
    const std::uint8_t* p = rows.Row(y);
    for (int x = 0; x < rows.Width(); ++x, p += step) quantizer.AddColor(p[2], p[1], p[0]);
  }
  return quantizer.ColorTable();
}

// The palette padded to 256 entries with copies of its first: a later equal
// entry never wins a tie, so lookups answer within the real ones.
TGifPalette Padded(const std::vector<TPaletteEntry>& colors) {
  TGifPalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = i < colors.size() ? colors[i] : colors.front();
  return palette;
}

int Distance(const Point& p, const TPaletteEntry& e) {
  const int dr = p.r - e.r, dg = p.g - e.g, db = p.b - e.b;
  return dr * dr + dg * dg + db * db;
}

// Nearest colour of a palette that changes every round, so nothing is built
// per cell: the colours are ordered by r + g + b, and since 3 d^2 >= (sum
// difference)^2, the search walks out from the point's own sum and stops
// once no farther colour can beat the best so far. The point's colour of the
// last round starts the search, so most points stop almost at once.
class NearestColor {
 public:
  explicit NearestColor(const std::vector<TPaletteEntry>& colors) : colors_(colors) {
    order_.resize(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) order_[i] = {Sum(colors[i]), static_cast<int>(i)};
    std::sort(order_.begin(), order_.end());
  }

  // Nearest entry, ties to the lowest index; `hint` is any entry.
  int Find(const Point& p, int hint) const {
    int best = hint;
    int bestDist = Distance(p, colors_[static_cast<std::size_t>(hint)]);
    const int s = p.r + p.g + p.b;
    const auto at = std::lower_bound(order_.begin(), order_.end(), std::pair<int, int>{s, -1});
    auto consider = [&](const std::pair<int, int>& entry) {
      const int d = Distance(p, colors_[static_cast<std::size_t>(entry.second)]);
      if (d < bestDist || (d == bestDist && entry.second < best)) {
        bestDist = d;
        best = entry.second;
      }
    };
    for (auto up = at; up != order_.end(); ++up) {
      const int gap = up->first - s;
      if (gap * gap > 3 * bestDist) break;
      consider(*up);
    }
    for (auto down = at; down != order_.begin();) {
      --down;
      const int gap = s - down->first;
      if (gap * gap > 3 * bestDist) break;
      consider(*down);
    }
    return best;
  }

 private:
  static int Sum(const TPaletteEntry& e) { return e.r + e.g + e.b; }
  const std::vector<TPaletteEntry>& colors_;
  std::vector<std::pair<int, int>> order_;  // (r + g + b, index)
};

// Lloyd's k-means on the histogram: every point goes to its nearest colour,
// every colour moves to the mean of its pixels. A colour left without
// pixels moves to the point that its own colour serves worst. Entries below
// `fixed` stay where they are.
void Refine(std::vector<TPaletteEntry>& colors, const std::vector<Point>& points, std::size_t fixed, int iterations) {
  struct Sum {
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
  };
  std::vector<Sum> sums(colors.size());
  std::vector<std::uint8_t> nearest(points.size(), 0);
  for (int round = 0; round < iterations; ++round) {
    const NearestColor search(colors);
    std::fill(sums.begin(), sums.end(), Sum{});
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& p = points[i];
      const auto k = static_cast<std::uint8_t>(search.Find(p, nearest[i]));
      nearest[i] = k;
      Sum& s = sums[k];
      s.count += p.count;
      s.r += p.sr;
      s.g += p.sg;
      s.b += p.sb;
    }
    bool moved = false;
    std::vector<std::size_t> empty;
    for (std::size_t k = fixed; k < colors.size(); ++k) {
      const Sum& s = sums[k];
      if (s.count == 0) {
        empty.push_back(k);
        continue;
      }
      const std::uint64_t half = s.count / 2;
      const TPaletteEntry mean{static_cast<std::uint8_t>((s.r + half) / s.count),
                               static_cast<std::uint8_t>((s.g + half) / s.count),
                               static_cast<std::uint8_t>((s.b + half) / s.count)};
      moved |= !(mean == colors[k]);
      colors[k] = mean;
    }
    if (!empty.empty()) {
      // The worst-served points, largest error first, one for each idle colour.
      std::vector<std::pair<std::uint64_t, std::size_t>> worst;
      worst.reserve(points.size());
      for (std::size_t i = 0; i < points.size(); ++i)
        worst.emplace_back(points[i].count * static_cast<std::uint64_t>(Distance(points[i], colors[nearest[i]])), i);
      const std::size_t n = std::min(empty.size(), worst.size());
      std::partial_sort(worst.begin(), worst.begin() + static_cast<std::ptrdiff_t>(n), worst.end(),
                        [](const auto& a, const auto& b) {
                          return a.first > b.first || (a.first == b.first && a.second < b.second);
                        });
      for (std::size_t j = 0; j < n && worst[j].first > 0; ++j) {
        const Point& p = points[worst[j].second];
        colors[empty[j]] = TPaletteEntry{static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                                         static_cast<std::uint8_t>(p.b)};
        moved = true;
      }
    }
    if (!moved) break;
  }
}

constexpr int kIterations = 16;

std::vector<TPaletteEntry> FittedColors(const TrueColorRows& rows) {
  std::vector<TPaletteEntry> own = OwnColors(rows);
  if (!own.empty()) return own;
  std::uint64_t whitePixels = 0;
  const std::vector<Point> points = Histogram(rows, whitePixels);
  std::vector<TPaletteEntry> colors;
  const bool keepWhite = whitePixels > 0;
  if (keepWhite) colors.push_back(EntryOf(kWhite));
  for (const TPaletteEntry& e : OctreeColors(rows, keepWhite ? 255 : 256))
    if (!(keepWhite && e == EntryOf(kWhite))) colors.push_back(e);
  // The octree may fold below 256 leaves: the spare entries start as copies
  // that serve no pixel, so the first round gives them the worst-served ones.
  while (colors.size() < std::min<std::size_t>(256, points.size())) colors.push_back(colors.back());
  Refine(colors, points, keepWhite ? 1 : 0, kIterations);
  return colors;
}

}  // namespace

std::vector<TPaletteEntry> MakeFittedPalette(const TBitmap& bmp) {
  if (bmp.Width() <= 0 || bmp.Height() <= 0) return {};
  return FittedColors(TrueColorRows(bmp));
}

void ReduceToFittedIndices(const TBitmap& bmp, std::vector<TPaletteEntry>& palette,
                           std::vector<std::uint8_t>& indices) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0) throw GIFException("Invalid image dimensions");
  const TrueColorRows rows(bmp);
  palette = FittedColors(rows);
  TColorLookup lookup(Padded(palette));
  TFloydSteinbergDitherer ditherer(w, lookup);
  indices.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    ditherer.DitherRow(rows.Row(y), rows.Step(),
                       indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w));
}

}  // namespace sg
