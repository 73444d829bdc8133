#pragma once
// Pixel-for-pixel equality of two bitmaps, whatever their layouts.
#include "gfx/Bitmap.h"

namespace sg::test {

inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

}  // namespace sg::test
