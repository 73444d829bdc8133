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
//   kBusy on nothing, linearly in between;
constexpr int kFlat = 16;
constexpr int kBusy = 40;
// - a pixel takes at most this much gathered error per channel, so that
//   errors meeting from several sides cannot push it far off its colour.
constexpr int kMostError = 10;

constexpr int kMaxStep = 3 * 255;

constexpr std::array<std::uint8_t, kMaxStep + 1> SpreadByStep() {
  std::array<std::uint8_t, kMaxStep + 1> table{};
  for (int step = 0; step <= kMaxStep; ++step) {
    const int s = step <= kFlat ? kStrength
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

void DampedDitherRows(const TrueColorRows& rows, TColorLookup& lookup, std::uint8_t* indices) {
  const int w = rows.Width(), h = rows.Height(), step = rows.Step();
  // Gathered error per column (one spare at each end), red, green, blue, in
  // 1/256 of a level: this row's and the next row's.
  std::vector<std::int32_t> here(3 * (static_cast<std::size_t>(w) + 2), 0), next(here.size(), 0);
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
    const std::uint8_t* above = y > 0 ? rows.Row(y - 1) : nullptr;
    const std::uint8_t* below = y + 1 < h ? rows.Row(y + 1) : nullptr;
    std::uint8_t* out = indices + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    std::fill(next.begin(), next.end(), 0);
    const int d = (y & 1) ? -1 : 1;
    for (int i = 0; i < w; ++i) {
      const int x = d > 0 ? i : w - 1 - i;
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * step;
      const std::uint8_t* p = row + at;
      int most = 0;
      if (x > 0) most = std::max(most, StepTo(p, p - step));
      if (x + 1 < w) most = std::max(most, StepTo(p, p + step));
      if (above) most = std::max(most, StepTo(p, above + at));
      if (below) most = std::max(most, StepTo(p, below + at));

      std::int32_t* e = here.data() + 3 * static_cast<std::ptrdiff_t>(x + 1);
      const int t0 = target(p[2], e[0]), t1 = target(p[1], e[1]), t2 = target(p[0], e[2]);
      const std::uint32_t s = TColorLookup::ColourSlot(t0, t1, t2);
      if (!TColorLookup::Known(known, s)) lookup.Answer(t0, t1, t2);
      const std::uint8_t k = answers[s];
      out[x] = k;

      const int spread = kSpread[static_cast<std::size_t>(most)];
      if (spread == 0) continue;
      const TPaletteEntry& q = entries[k];
      const int err[3] = {(t0 - q.r) * spread, (t1 - q.g) * spread, (t2 - q.b) * spread};
      std::int32_t* ahead = e + 3 * d;
      std::int32_t* under = next.data() + 3 * static_cast<std::ptrdiff_t>(x + 1);
      for (int c = 0; c < 3; ++c) {
        ahead[c] += 7 * err[c];
        under[c - 3 * d] += 3 * err[c];
        under[c] += 5 * err[c];
        under[c + 3 * d] += err[c];
      }
    }
    here.swap(next);
  }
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
