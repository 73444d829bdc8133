#pragma once
// EXIF orientation: how the stored pixels must be turned to stand upright.
//   1 upright            2 mirrored left-right      3 turned half round
//   4 mirrored top-down  5 mirrored along the main diagonal (transposed)
//   6 turned a quarter clockwise to stand   7 transverse   8 a quarter anticlockwise
#include "gfx/Bitmap.h"

namespace sg {

// True for the orientations whose upright picture swaps width and height (5..8).
constexpr bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The upright picture of pixels stored with `orientation` (any value but
// 2..8 gives a plain copy). Layout, palette, alpha and metadata are kept.
TBitmap UprightCopy(const TBitmap& bmp, int orientation);
void TurnUpright(TBitmap& bmp, int orientation);

// The orientation a graphic's metadata gives, 1 without any.
int OrientationOf(const TGraphic& graphic);

}  // namespace sg
