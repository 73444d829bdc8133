/*
 * Builds coverage overlays from bitmaps, resamples them and blends them into a 24-bit working
 * bitmap. OverlayOfBitmap turns a picture into straight colour plus coverage. ResampledOverlay
 * scales one window of an overlay by summing colours weighted by coverage. BlendCoverage mixes an
 * overlay in at a position with an opacity. The three share only the CoverageOverlay layout:
 * row-major quads whose rgbReserved holds the coverage.
 */
#include "compose/Overlay.h"

#include <algorithm>
#include <cmath>

#include "gfx/PixelRows.h"

namespace sg {

void BlendCoverage(TBitmap& working, const CoverageOverlay& overlay, TPoint at, int opacity) {
  // The writes below step three bytes per pixel, so the format must be 24-bit before any scan line
  // is taken.
  working.SetPixelFormat(TPixelFormat::pf24bit);
  // Clip in 64 bits: a position being typed may be near the integer limits.
  using I = std::int64_t;
  // Example: an overlay 100 wide at x = -30 on a 50-wide picture gives c0 = 30 and c1 = min(100,
  // 80) = 80, so overlay columns 30..79 land on picture columns 0..49.
  const I c0 = std::max<I>(0, -I{at.x});
  const I c1 = std::min<I>(overlay.width, I{working.Width()} - at.x);
  const I r0 = std::max<I>(0, -I{at.y});
  const I r1 = std::min<I>(overlay.height, I{working.Height()} - at.y);
  // Nothing overlaps: the overlay lies wholly outside, or it has no pixels.
  if (c0 >= c1 || r0 >= r1) return;

  // An opacity outside 0..100 extrapolates as the key-colour blend does.
  const I p = opacity;
  const auto mix = [p](std::uint8_t pic, std::uint8_t ovl, I a) -> std::uint8_t {
    const I w = p * a;
    // 25500 is 100 for opacity times 255 for coverage. With p = 50, a = 255, pic 200 and ovl 0, w
    // = 12750 and v = 12750 * 200 / 25500 = 100.
    const I v = ((I{25500} - w) * pic + w * ovl) / 25500;  // truncates toward zero
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  for (I r = r0; r < r1; ++r) {
    const TRGBQuad* src = overlay.pixels.data() + static_cast<std::size_t>(r) * overlay.width + c0;
    std::uint8_t* dst = working.ScanLine(static_cast<int>(at.y + r)) + 3 * (at.x + c0);
    for (I c = c0; c < c1; ++c, ++src, dst += 3) {
      const I a = src->rgbReserved;
      // Uncovered pixels would give w = 0 and the same value, so skipping them changes nothing and
      // saves work.
      if (a == 0) continue;
      dst[0] = mix(dst[0], src->rgbBlue, a);
      dst[1] = mix(dst[1], src->rgbGreen, a);
      dst[2] = mix(dst[2], src->rgbRed, a);
    }
  }
}

CoverageOverlay OverlayOfBitmap(const TBitmap& bmp, TColor key, bool alpha) {
  CoverageOverlay out(bmp.Width(), bmp.Height());
  const TRGBQuad keyQuad = QuadOf(key);
  for (int y = 0; y < out.height; ++y) {
    TRGBQuad* row = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
    DecodeRow(bmp, y, 0, out.width, row);
    for (int x = 0; x < out.width; ++x) {
      TRGBQuad& q = row[x];
      // The alpha byte is read before rgbReserved is overwritten; without alpha, every pixel
      // counts as fully covered.
      const unsigned a = alpha ? q.rgbReserved : 255u;
      // With rgbReserved forced to 255, the comparison with the opaque key quad matches on colour
      // alone.
      q.rgbReserved = 255;
      if (q == TRGBQuad{keyQuad.rgbBlue, keyQuad.rgbGreen, keyQuad.rgbRed, 255} || a == 0) {
        q = TRGBQuad{};
        continue;
      }
      if (a < 255) {
        const auto restore = [a](std::uint8_t c) {
          // Divides out the flattening onto black, with rounding: c = 64 and a = 128 give (16320 +
          // 64) / 128 = 128. Results above 255 are capped.
          return static_cast<std::uint8_t>(std::min(255u, (c * 255u + a / 2) / a));
        };
        q.rgbBlue = restore(q.rgbBlue);
        q.rgbGreen = restore(q.rgbGreen);
        q.rgbRed = restore(q.rgbRed);
      }
      q.rgbReserved = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

namespace {

// The source pixels one output index takes along an axis, with weights
// summing to 1.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// Works out the taps for output index i when `from` source pixels map onto `to` output pixels.
Taps TapsFor(int i, int from, int to) {
  Taps t;
  const double scale = static_cast<double>(from) / to;
  if (to < from) {
    // Area average: the output pixel covers [i * scale, (i + 1) * scale).
    const double lo = i * scale;
    const double hi = (i + 1) * scale;
    t.first = static_cast<int>(std::floor(lo));
    // Example: from 10 and to 4 give scale 2.5. For i = 1, lo is 2.5 and hi is 5, so the taps are
    // pixels 2..4 with weights 0.2, 0.4 and 0.4.
    const int last = std::min(from - 1, static_cast<int>(std::ceil(hi)) - 1);
    for (int k = t.first; k <= last; ++k)
      t.weights.push_back(static_cast<float>((std::min<double>(hi, k + 1) - std::max<double>(lo, k)) / scale));
  } else if (to > from) {
    // Maps pixel centres and clamps to the source. Example: from 2, to 4, i = 0 gives u =
    // clamp(-0.25) = 0, so the weights are 1 and 0.
    const double u = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(from - 1));
    t.first = static_cast<int>(std::floor(u));
    const double f = u - t.first;
    t.weights.push_back(static_cast<float>(1 - f));
    // The last source pixel has no right neighbour; the clamp leaves f at 0 there.
    if (t.first + 1 < from) t.weights.push_back(static_cast<float>(f));
  } else {
    t.first = i;
    t.weights.push_back(1.0f);
  }
  return t;
}

// Sums of colour times coverage times weight; a holds the weighted coverage.
struct Premultiplied {
  float b = 0, g = 0, r = 0, a = 0;
};

}  // namespace

CoverageOverlay ResampledOverlay(const CoverageOverlay& source, int w, int h, const TRect& window) {
  CoverageOverlay out(window.Width(), window.Height());
  if (out.width <= 0 || out.height <= 0 || source.width <= 0 || source.height <= 0) return out;

  std::vector<Taps> cols(static_cast<std::size_t>(out.width));
  // Taps use the absolute position window.left + x, so the window picks out part of the full w x h
  // result.
  for (int x = 0; x < out.width; ++x) cols[static_cast<std::size_t>(x)] = TapsFor(window.left + x, source.width, w);
  std::vector<Taps> rows(static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) rows[static_cast<std::size_t>(y)] = TapsFor(window.top + y, source.height, h);
  // The first tap positions do not decrease with y, so the front and back rows bound every source
  // row the window reads.
  const int rowFirst = rows.front().first;
  const int rowLast = rows.back().first + static_cast<int>(rows.back().weights.size()) - 1;

  // Across first, for the source rows the window needs.
  std::vector<Premultiplied> across(static_cast<std::size_t>(rowLast - rowFirst + 1) * out.width);
  for (int sy = rowFirst; sy <= rowLast; ++sy) {
    const TRGBQuad* src = source.pixels.data() + static_cast<std::size_t>(sy) * source.width;
    Premultiplied* dst = across.data() + static_cast<std::size_t>(sy - rowFirst) * out.width;
    for (int x = 0; x < out.width; ++x) {
      const Taps& t = cols[static_cast<std::size_t>(x)];
      Premultiplied sum;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const TRGBQuad& q = src[t.first + static_cast<int>(k)];
        const float a = q.rgbReserved * t.weights[k];
        sum.b += q.rgbBlue * a;
        sum.g += q.rgbGreen * a;
        sum.r += q.rgbRed * a;
        sum.a += a;
      }
      dst[x] = sum;
    }
  }
  for (int y = 0; y < out.height; ++y) {
    const Taps& t = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < out.width; ++x) {
      Premultiplied sum;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const Premultiplied& p =
            across[static_cast<std::size_t>(t.first + static_cast<int>(k) - rowFirst) * out.width + x];
        sum.b += p.b * t.weights[k];
        sum.g += p.g * t.weights[k];
        sum.r += p.r * t.weights[k];
        sum.a += p.a * t.weights[k];
      }
      TRGBQuad& q = out.At(x, y);
      // Dividing by the summed coverage keeps edge colours. Red 200 at coverage 255 next to an
      // uncovered pixel, each weighted 0.5, gives red 200 at coverage 128.
      const long a = std::lround(sum.a);
      // A pixel whose coverage rounds to zero keeps its default-constructed quad.
      if (a <= 0) continue;
      const auto channel = [&sum](float c) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(c / sum.a), 0L, 255L));
      };
      q = TRGBQuad{channel(sum.b), channel(sum.g), channel(sum.r), static_cast<std::uint8_t>(std::min(a, 255L))};
    }
  }
  return out;
}

}  // namespace sg
