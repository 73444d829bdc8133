#include "gif/FittedPalette.h"

#include <algorithm>
#include <array>
#include <memory>

#include "gif/DampedDither.h"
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

// The colour histogram the palette is fitted to: one point per occupied cell
// of 4 x 4 x 4 colours, at the mean of its pixels, weighted by their number.
// A photograph's millions of distinct colours become some tens of thousands
// of points; the cells' exact sums keep the means true. Pure white is only
// counted: the palette keeps it as it is.
struct Point {
  int r, g, b;               // the mean, rounded
  std::uint64_t count;       // pixels
  std::uint64_t sr, sg, sb;  // their channel sums
};

constexpr int kCellBits = 6;
// Below this many occupied cells the colours crowd so that the palette
// would be spaced like the cells: they are counted again in cells of
// 2 x 2 x 2 colours, and below an eighth of it in single colours.
constexpr std::size_t kFewCells = 4096;

struct Cell {
  std::uint64_t count = 0, r = 0, g = 0, b = 0;
};

// Calls add(r, g, b) for every pixel but pure white, which it counts.
template <class Add>
void EachPixel(const TrueColorRows& rows, std::uint64_t& whitePixels, Add add) {
  whitePixels = 0;
  for (int y = 0; y < rows.Height(); ++y) {
    const std::uint8_t* p = rows.Row(y);
    for (int x = 0; x < rows.Width(); ++x, p += rows.Step()) {
      const unsigned r = p[2], g = p[1], b = p[0];
      if ((r & g & b) == 255) {
        ++whitePixels;
        continue;
      }
      add(r, g, b);
    }
  }
}

void Count(Cell& c, unsigned r, unsigned g, unsigned b) {
  c.count += 1;
  c.r += r;
  c.g += g;
  c.b += b;
}

std::vector<Point> PointsOf(const std::vector<Cell>& cells) {
  std::vector<Point> points;
  for (const Cell& c : cells) {
    if (c.count == 0) continue;
    const std::uint64_t half = c.count / 2;
    points.push_back(Point{static_cast<int>((c.r + half) / c.count), static_cast<int>((c.g + half) / c.count),
                           static_cast<int>((c.b + half) / c.count), c.count, c.r, c.g, c.b});
  }
  return points;
}

// `crowded` tells whether the finer cells were needed.
std::vector<Point> Histogram(const TrueColorRows& rows, std::uint64_t& whitePixels, bool& crowded) {
  constexpr int drop = 8 - kCellBits;
  const auto cellOf = [](unsigned r, unsigned g, unsigned b) {
    return ((r >> drop) << (2 * kCellBits)) | ((g >> drop) << kCellBits) | (b >> drop);
  };
  std::vector<Cell> cells(std::size_t{1} << (3 * kCellBits));
  EachPixel(rows, whitePixels, [&](unsigned r, unsigned g, unsigned b) { Count(cells[cellOf(r, g, b)], r, g, b); });
  // Each occupied cell gets a block of finer cells of its own.
  std::vector<std::uint32_t> block(cells.size(), 0);
  std::uint32_t occupied = 0;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i].count > 0) block[i] = occupied++;
  crowded = occupied < kFewCells;
  if (!crowded) return PointsOf(cells);
  const int finer = occupied < kFewCells / 8 ? 2 : 1;  // bits more per channel
  const unsigned mask = (1u << finer) - 1;
  std::vector<Cell> fine(static_cast<std::size_t>(occupied) << (3 * finer));
  EachPixel(rows, whitePixels, [&](unsigned r, unsigned g, unsigned b) {
    const unsigned sub = (((r >> (drop - finer)) & mask) << (2 * finer)) | (((g >> (drop - finer)) & mask) << finer) |
                         ((b >> (drop - finer)) & mask);
    Count(fine[(static_cast<std::size_t>(block[cellOf(r, g, b)]) << (3 * finer)) | sub], r, g, b);
  });
  return PointsOf(fine);
}

// The start: the histogram cut into boxes by Wu's variance-minimizing split
// (X. Wu, "Efficient statistical computations for optimal color
// quantization", Graphics Gems II), one colour per box at its mean. The
// boxes lie on a grid of 2^gridBits steps per channel; cumulative moments
// give any box's sums in eight look-ups.
class BoxSplit {
 public:
  BoxSplit(const std::vector<Point>& points, int gridBits)
      : side_((1 << gridBits) + 1), moments_(static_cast<std::size_t>(side_) * side_ * side_) {
    const int drop = 8 - gridBits;
    for (const Point& p : points) {
      Moment& m = moments_[Index((p.r >> drop) + 1, (p.g >> drop) + 1, (p.b >> drop) + 1)];
      m.count += static_cast<std::int64_t>(p.count);
      m.r += static_cast<std::int64_t>(p.sr);
      m.g += static_cast<std::int64_t>(p.sg);
      m.b += static_cast<std::int64_t>(p.sb);
      // Within a cell the spread is ignored: cells are small beside boxes.
      m.squares += (static_cast<double>(p.sr) * static_cast<double>(p.sr) +
                    static_cast<double>(p.sg) * static_cast<double>(p.sg) +
                    static_cast<double>(p.sb) * static_cast<double>(p.sb)) /
                   static_cast<double>(p.count);
    }
    for (int r = 1; r < side_; ++r)
      for (int g = 1; g < side_; ++g)
        for (int b = 1; b < side_; ++b) {
          Moment& m = moments_[Index(r, g, b)];
          m += moments_[Index(r - 1, g, b)];
          m += moments_[Index(r, g - 1, b)];
          m += moments_[Index(r, g, b - 1)];
          m -= moments_[Index(r - 1, g - 1, b)];
          m -= moments_[Index(r - 1, g, b - 1)];
          m -= moments_[Index(r, g - 1, b - 1)];
          m += moments_[Index(r - 1, g - 1, b - 1)];
        }
  }

  // Up to `n` colours (fewer when no box can be cut further).
  std::vector<TPaletteEntry> Colors(std::size_t n) const {
    std::vector<Box> boxes{Box{{0, 0, 0}, {side_ - 1, side_ - 1, side_ - 1}}};
    std::vector<double> spread{Spread(boxes[0])};
    while (boxes.size() < n) {
      const auto widest = static_cast<std::size_t>(std::max_element(spread.begin(), spread.end()) - spread.begin());
      if (spread[widest] <= 0) break;
      Box upper;
      if (!Cut(boxes[widest], upper)) {
        spread[widest] = 0;
        continue;
      }
      spread[widest] = Spread(boxes[widest]);
      boxes.push_back(upper);
      spread.push_back(Spread(upper));
    }
    std::vector<TPaletteEntry> colors;
    for (const Box& box : boxes) {
      const Moment m = Sum(box);
      if (m.count == 0) continue;
      const std::int64_t half = m.count / 2;
      colors.push_back(TPaletteEntry{static_cast<std::uint8_t>((m.r + half) / m.count),
                                     static_cast<std::uint8_t>((m.g + half) / m.count),
                                     static_cast<std::uint8_t>((m.b + half) / m.count)});
    }
    return colors;
  }

 private:
  std::size_t Index(int r, int g, int b) const {
    return (static_cast<std::size_t>(r) * static_cast<std::size_t>(side_) + static_cast<std::size_t>(g)) *
               static_cast<std::size_t>(side_) +
           static_cast<std::size_t>(b);
  }

  struct Moment {
    std::int64_t count = 0, r = 0, g = 0, b = 0;
    double squares = 0;  // sum of r^2 + g^2 + b^2
    Moment& operator+=(const Moment& o) {
      count += o.count, r += o.r, g += o.g, b += o.b, squares += o.squares;
      return *this;
    }
    Moment& operator-=(const Moment& o) {
      count -= o.count, r -= o.r, g -= o.g, b -= o.b, squares -= o.squares;
      return *this;
    }
    // What the mean takes out of the squares: sum^2 / count.
    double Explained() const {
      if (count <= 0) return 0;
      const double fr = static_cast<double>(r), fg = static_cast<double>(g), fb = static_cast<double>(b);
      return (fr * fr + fg * fg + fb * fb) / static_cast<double>(count);
    }
  };
  // Grid planes lo (exclusive) to hi (inclusive) per channel.
  struct Box {
    std::array<int, 3> lo, hi;
  };

  Moment Sum(const Box& x) const {
    const auto at = [&](int r, int g, int b) -> const Moment& { return moments_[Index(r, g, b)]; };
    Moment m = at(x.hi[0], x.hi[1], x.hi[2]);
    m -= at(x.hi[0], x.hi[1], x.lo[2]);
    m -= at(x.hi[0], x.lo[1], x.hi[2]);
    m += at(x.hi[0], x.lo[1], x.lo[2]);
    m -= at(x.lo[0], x.hi[1], x.hi[2]);
    m += at(x.lo[0], x.hi[1], x.lo[2]);
    m += at(x.lo[0], x.lo[1], x.hi[2]);
    m -= at(x.lo[0], x.lo[1], x.lo[2]);
    return m;
  }

  // The squared error of the box's pixels about their mean.
  double Spread(const Box& box) const {
    const Moment m = Sum(box);
    return m.count > 0 ? m.squares - m.Explained() : 0;
  }

  // Cuts `box` where its two parts' squared error is least, keeping the lower
  // part in `box` and giving the upper one; false if no cut leaves pixels on
  // both sides.
  bool Cut(Box& box, Box& upper) const {
    const Moment whole = Sum(box);
    double best = -1;
    int bestAxis = -1, bestPlane = 0;
    for (int axis = 0; axis < 3; ++axis) {
      for (int plane = box.lo[axis] + 1; plane < box.hi[axis]; ++plane) {
        Box lower = box;
        lower.hi[static_cast<std::size_t>(axis)] = plane;
        const Moment a = Sum(lower);
        if (a.count == 0 || a.count == whole.count) continue;
        Moment b = whole;
        b -= a;
        const double kept = a.Explained() + b.Explained();
        if (kept > best) {
          best = kept;
          bestAxis = axis;
          bestPlane = plane;
        }
      }
    }
    if (bestAxis < 0) return false;
    upper = box;
    box.hi[static_cast<std::size_t>(bestAxis)] = bestPlane;
    upper.lo[static_cast<std::size_t>(bestAxis)] = bestPlane;
    return true;
  }

  int side_;  // steps per channel and a zero plane
  std::vector<Moment> moments_;
};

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

// From the box split's start k-means settles within a few rounds.
constexpr int kIterations = 8;

// The fitted colours; `fixed` tells how many leading entries must stay as
// they are (the kept white).
std::vector<TPaletteEntry> FittedColors(const TrueColorRows& rows, std::size_t& fixed) {
  fixed = 0;
  std::vector<TPaletteEntry> own = OwnColors(rows);
  if (!own.empty()) return own;
  std::uint64_t whitePixels = 0;
  bool crowded = false;
  const std::vector<Point> points = Histogram(rows, whitePixels, crowded);
  std::vector<TPaletteEntry> colors;
  if (whitePixels > 0) {
    colors.push_back(EntryOf(kWhite));
    fixed = 1;
  }
  // Boxes 8 levels wide do for a photograph; crowded colours need 4.
  for (const TPaletteEntry& e : BoxSplit(points, crowded ? 6 : 5).Colors(256 - fixed)) colors.push_back(e);
  // Boxes that cannot be cut leave entries over: they start as copies that
  // serve no pixel, so the first round gives them the worst-served points.
  while (colors.size() < std::min<std::size_t>(256, points.size() + fixed)) colors.push_back(colors.back());
  Refine(colors, points, fixed, kIterations);
  return colors;
}

// Every colour from `fixed` on moved to the mean of the pixels dithered onto
// it: the closest colour for that set of pixels. A colour never becomes the
// kept white, which must stay the only one.
void MoveToMeans(const TrueColorRows& rows, const std::vector<std::uint8_t>& indices, std::size_t fixed,
                 std::vector<TPaletteEntry>& colors) {
  struct Sum {
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
  };
  std::array<Sum, 256> sums{};
  const int w = rows.Width(), step = rows.Step();
  for (int y = 0; y < rows.Height(); ++y) {
    const std::uint8_t* p = rows.Row(y);
    const std::uint8_t* k = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x, p += step) {
      Sum& s = sums[k[x]];
      s.count += 1;
      s.r += p[2];
      s.g += p[1];
      s.b += p[0];
    }
  }
  for (std::size_t i = fixed; i < colors.size(); ++i) {
    const Sum& s = sums[i];
    if (s.count == 0) continue;
    const std::uint64_t half = s.count / 2;
    const TPaletteEntry mean{static_cast<std::uint8_t>((s.r + half) / s.count),
                             static_cast<std::uint8_t>((s.g + half) / s.count),
                             static_cast<std::uint8_t>((s.b + half) / s.count)};
    if (fixed > 0 && mean == EntryOf(kWhite)) continue;
    colors[i] = mean;
  }
}

}  // namespace

std::vector<TPaletteEntry> MakeFittedPalette(const TBitmap& bmp) {
  if (bmp.Width() <= 0 || bmp.Height() <= 0) return {};
  std::size_t fixed = 0;
  return FittedColors(TrueColorRows(bmp), fixed);
}

namespace {

void ReduceFitted(const TBitmap& bmp, std::vector<TPaletteEntry>& palette, std::vector<std::uint8_t>& indices,
                  std::vector<std::uint8_t>* imageData) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0) throw GIFException("Invalid image dimensions");
  const TrueColorRows rows(bmp);
  std::size_t fixed = 0;
  palette = FittedColors(rows, fixed);
  TColorLookup lookup(PaddedPalette(palette));
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  indices.assign(count, 0);
  if (imageData) {
    // Moving the colours below leaves the indices, and so the coding, as they are.
    TLzwCoder coder(static_cast<int>(palette.size()), count);
    DampedDitherRows(rows, lookup, indices.data(), &coder);
    coder.Finish(*imageData);
  } else {
    DampedDitherRows(rows, lookup, indices.data());
  }
  MoveToMeans(rows, indices, fixed, palette);
}

}  // namespace

void ReduceToFittedIndices(const TBitmap& bmp, std::vector<TPaletteEntry>& palette,
                           std::vector<std::uint8_t>& indices) {
  ReduceFitted(bmp, palette, indices, nullptr);
}

void ReduceToFittedIndicesAndImageData(const TBitmap& bmp, std::vector<TPaletteEntry>& palette,
                                       std::vector<std::uint8_t>& indices, std::vector<std::uint8_t>& imageData) {
  ReduceFitted(bmp, palette, indices, &imageData);
}

}  // namespace sg
