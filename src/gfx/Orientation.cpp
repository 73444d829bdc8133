/*
 * Turns bitmaps stored in an EXIF orientation upright by copying each pixel from where it sits in
 * the stored picture. UprightCopy builds a bitmap of the same layout, palette and alpha state,
 * with sides swapped for 5 to 8, and fills it row by row through a mapping from upright to stored
 * coordinates. TurnUpright replaces a bitmap with that copy.
 */
#include "gfx/Orientation.h"

#include <cstring>

#include "gfx/Canvas.h"
#include "gfx/PictureMetadata.h"

namespace sg {

namespace {

// Bits 4 packs two pixels per byte, high nibble first; any other value is read as one bit per
// pixel, most significant bit first. Example: x = 3 at 4 bits is the low nibble of byte 1.
unsigned GetIndex(const std::uint8_t* row, int bits, int x) {
  if (bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Only pixel x's bits change; its neighbours in the same byte are kept.
void SetIndex(std::uint8_t* row, int bits, int x, unsigned index) {
  if (bits == 4) {
    const int shift = (x & 1) ? 0 : 4;
    row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
  } else {
    const int shift = 7 - (x & 7);
    row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
  }
}

}  // namespace

int OrientationOf(const TGraphic& graphic) {
  const PictureMetadata* m = graphic.Metadata();
  return m ? m->orientation : 1;
}

void TurnUpright(TBitmap& bmp, int orientation) {
  // Orientation 1 and values outside 1..8 leave the bitmap as it is.
  if (orientation < 2 || orientation > 8 || bmp.Empty()) return;
  bmp = UprightCopy(bmp, orientation);
}

TBitmap UprightCopy(const TBitmap& bmp, int orientation) {
  if (orientation < 2 || orientation > 8 || bmp.Empty()) return bmp;
  const int w = bmp.Width();
  const int h = bmp.Height();
  const bool swap = SwapsSides(orientation);
  const int W = swap ? h : w;
  const int H = swap ? w : h;
  TBitmap upright;
  upright.SetPixelFormat(bmp.PixelFormat());
  if (!bmp.Palette().empty()) upright.SetPalette(bmp.Palette());
  // Every pixel is written below: nothing needs painting first.
  upright.Canvas().Brush.Style = TBrushStyle::bsClear;
  upright.SetSize(W, H);
  upright.SetAlphaValid(bmp.AlphaValid());

  // Where the upright pixel (X, Y) comes from in the stored picture.
  auto source = [&](int X, int Y, int& x, int& y) {
    switch (orientation) {
      case 2:
        x = w - 1 - X;
        y = Y;
        break;
      case 3:
        x = w - 1 - X;
        y = h - 1 - Y;
        break;
      case 4:
        x = X;
        y = h - 1 - Y;
        break;
      case 5:
        x = Y;
        y = X;
        break;
      // For a stored 4 x 3 picture (upright 3 x 4), upright (0, 0) reads stored (0, 2): the stored
      // bottom-left pixel becomes the top-left.
      case 6:
        x = Y;
        y = h - 1 - X;
        break;
      case 7:
        x = w - 1 - Y;
        y = h - 1 - X;
        break;
      default:
        x = w - 1 - Y;
        y = X;
        break;  // 8
    }
  };
  const int bits = bmp.BitsPerPixel();
  // Whole bytes per pixel, used only for layouts of 8 bits or more.
  const std::size_t bytes = static_cast<std::size_t>(bits / 8);
  for (int Y = 0; Y < H; ++Y) {
    std::uint8_t* out = upright.ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      int x = 0, y = 0;
      source(X, Y, x, y);
      const std::uint8_t* in = bmp.ScanLine(y);
      if (bits >= 8)
        std::memcpy(out + X * bytes, in + x * bytes, bytes);
      else
        SetIndex(out, bits, X, GetIndex(in, bits, x));
    }
  }
  upright.SetMetadata(bmp.SharedMetadata());
  return upright;
}

}  // namespace sg
