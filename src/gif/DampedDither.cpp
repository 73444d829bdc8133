#include "gif/DampedDither.h"

#include <algorithm>
#include <array>

namespace sg {

namespace {

// How much of a pixel's error is spread, in sixteenths. Tuned on 1080p
// photographs for closeness (PSNR) while a gradient still dithers:
// - at most three quarters of the error, so it fades within a few pixels
//   instead of running on across a region;
constexpr int kStrength = 12;
// - none where the picture itself changes fast: the largest step to a
//   neighbour (sum over the channels) up to kFlat spreads fully, from
//   kBusy on nothing, linearly in between. A smooth gradient steps by a few
//   levels; grain of some five levels per channel already breaks bands;
constexpr int kFlat = 12;
constexpr int kBusy = 30;
// - a pixel takes at most this much gathered error per channel, so that
//   errors meeting from several sides cannot push it far off its colour.
constexpr int kMostError = 10;

constexpr int kMaxStep = 3 * 255;

constexpr std::array<std::uint8_t, kMaxStep + 1> SpreadByStep() {
  std::array<std::uint8_t, kMaxStep + 1> table{};
  for (int step = 0; step <= kMaxStep; ++step) {
    const int s = step <= kFlat
                      ? kStrength
                      : (step >= kBusy ? 0 : (kStrength * (kBusy - step) + (kBusy - kFlat) / 2) / (kBusy - kFlat));
    table[static_cast<std::size_t>(step)] = static_cast<std::uint8_t>(s);
  }
  return table;
}
constexpr std::array<std::uint8_t, kMaxStep + 1> kSpread = SpreadByStep();

int StepTo(const std::uint8_t* a, const std::uint8_t* b) {
  const int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return (d0 < 0 ? -d0 : d0) + (d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2);
}

}  // namespace

TGifPalette PaddedPalette(const std::vector<TPaletteEntry>& colors) {
  TGifPalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = i < colors.size() ? colors[i] : colors.front();
  return palette;
}

namespace {

template <bool kCoding>
void DitherRows(const TrueColorRows& rows, TColorLookup& lookup, std::uint8_t* indices, TLzwCoder* coder) {
  const int w = rows.Width(), h = rows.Height(), step = rows.Step();
  const auto columns = static_cast<std::size_t>(w);
  // How much each pixel of the row spreads, from its largest step to a
  // neighbour: the steps across (pixel x to x + 1) and down (row y to y + 1),
  // kept one row back as the steps up.
  std::vector<std::uint16_t> across(columns + 1, 0), up(columns, 0), down(columns, 0);
  std::vector<std::uint8_t> spreads(columns);
  // Gathered error per column (one spare at each end), red, green, blue, in
  // 1/256 of a level: this row's and the next row's. Every real column of
  // the next row is written before it is read.
  std::vector<std::int32_t> here(3 * (columns + 2), 0), next(here.size(), 0);
  const std::uint8_t* const answers = lookup.Answers();
  const std::uint64_t* const known = lookup.KnownBits();
  const TPaletteEntry* const entries = lookup.Entries();
  auto target = [](int v, std::int32_t gathered) {
    // >> rounds toward minus infinity, the same for every sign.
    const int e = std::clamp((gathered + 128) >> 8, -kMostError, kMostError);
    return std::clamp(v + e, 0, 255);
  };
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = rows.Row(y);
    std::swap(up, down);
    if (y + 1 < h) {
      const std::uint8_t* below = rows.Row(y + 1);
      for (int x = 0; x < w; ++x)
        down[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(StepTo(row + x * step, below + x * step));
    } else {
      std::fill(down.begin(), down.end(), std::uint16_t{0});
    }
    // across[x] is the step from x - 1 to x; across[0] and across[w] stay 0.
    for (int x = 1; x < w; ++x)
      across[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(StepTo(row + (x - 1) * step, row + x * step));
    for (std::size_t x = 0; x < columns; ++x) {
      const int most = std::max({across[x], across[x + 1], up[x], down[x]});
      spreads[x] = kSpread[static_cast<std::size_t>(most)];
    }

    std::uint8_t* out = indices + static_cast<std::size_t>(y) * columns;
    // The coder's chain of loads and the dithering's chain are independent,
    // so one runs in the other's waiting time.
    const std::uint8_t* previous = y > 0 ? out - columns : out;
    [[maybe_unused]] TLzwCoder::Run run{};
    if constexpr (kCoding)
      if (y > 0) run = coder->Start(columns);
    const int d = (y & 1) ? -1 : 1;
    int x = d > 0 ? 0 : w - 1;
    // The error on to the next pixel (7 parts), and the parts of the next
    // row's columns x - d and x that are already known.
    std::int32_t ahead[3] = {0, 0, 0}, prev[3] = {0, 0, 0}, under[3] = {0, 0, 0};
    for (int i = 0; i < w; ++i, x += d) {
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * step;
      const std::int32_t* gathered = here.data() + 3 * static_cast<std::ptrdiff_t>(x + 1);
      const int t0 = target(p[2], gathered[0] + ahead[0]);
      const int t1 = target(p[1], gathered[1] + ahead[1]);
      const int t2 = target(p[0], gathered[2] + ahead[2]);
      const std::uint32_t s = TColorLookup::ColourSlot(t0, t1, t2);
      if (!TColorLookup::Known(known, s)) lookup.Answer(t0, t1, t2);
      const std::uint8_t k = answers[s];
      out[x] = k;

      const int spread = spreads[static_cast<std::size_t>(x)];
      const TPaletteEntry& q = entries[k];
      const int err[3] = {(t0 - q.r) * spread, (t1 - q.g) * spread, (t2 - q.b) * spread};
      std::int32_t* behind = next.data() + 3 * static_cast<std::ptrdiff_t>(x + 1 - d);
      for (int c = 0; c < 3; ++c) {
        behind[c] = prev[c] + 3 * err[c];
        prev[c] = under[c] + 5 * err[c];
        under[c] = err[c];
        ahead[c] = 7 * err[c];
      }
      if constexpr (kCoding)
        if (y > 0) TLzwCoder::Step(run, previous[i]);
    }
    if constexpr (kCoding)
      if (y > 0) coder->Stop(run);
    // The last pixel's own column below; its diagonal falls outside.
    std::int32_t* last = next.data() + 3 * static_cast<std::ptrdiff_t>(x - d + 1);
    for (int c = 0; c < 3; ++c) last[c] = prev[c];
    here.swap(next);
  }
  if constexpr (kCoding) coder->Feed(indices + static_cast<std::size_t>(h - 1) * columns, columns);
}

}  // namespace

void DampedDitherRows(const TrueColorRows& rows, TColorLookup& lookup, std::uint8_t* indices, TLzwCoder* coder) {
  if (coder)
    DitherRows<true>(rows, lookup, indices, coder);
  else
    DitherRows<false>(rows, lookup, indices, nullptr);
}

void DampedDither(const TBitmap& bmp, const std::vector<TPaletteEntry>& colors, std::vector<std::uint8_t>& indices) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0) throw GIFException("Invalid image dimensions");
  const TrueColorRows rows(bmp);
  TColorLookup lookup(PaddedPalette(colors));
  indices.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  DampedDitherRows(rows, lookup, indices.data());
}

}  // namespace sg
