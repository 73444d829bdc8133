#pragma once
// Small checks shared by the codec tests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec/CodecFixtures.h"
#include "codec/Gdiplus.h"
#include "gfx/Bitmap.h"
#include "gfx/Exception.h"

namespace sg::test {

inline TColor Rgb(const Rgba& c) { return RGB(c.r, c.g, c.b); }

// Decodes file bytes as the registry's bitmap class does.
inline void DecodeThroughBridge(const ByteVec& bytes, TBitmap& out) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()), std::ios::binary);
  out.LoadFromStream(in);
}

// Every pixel of `bmp` against a top-down list of expected colours, each
// channel within `tolerance`; clNone skips a pixel.
inline ::testing::AssertionResult PixelsAre(const TBitmap& bmp, int w, int h, const std::vector<TColor>& expected,
                                            int tolerance = 0) {
  if (bmp.Width() != w || bmp.Height() != h)
    return ::testing::AssertionFailure() << "size " << bmp.Width() << " x " << bmp.Height() << ", wanted " << w << " x "
                                         << h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor got = bmp.GetPixel(x, y);
      const TColor want = expected[static_cast<std::size_t>(y * w + x)];
      if (want == clNone) continue;
      const int dr = std::abs(GetRValue(got) - GetRValue(want)), dg = std::abs(GetGValue(got) - GetGValue(want)),
                db = std::abs(GetBValue(got) - GetBValue(want));
      if (dr > tolerance || dg > tolerance || db > tolerance)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", wanted " << want;
    }
  return ::testing::AssertionSuccess();
}

// The message of the exception `f` throws, or "(no exception)".
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace sg::test
