#pragma once
// The icon writer: turns a bitmap into a one-image .ico file of the system
// icon size, the colour of the bottom-left pixel becoming transparent.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"

namespace sg {

// The standard icon size, read anew by every call.
int SystemIconWidth();
int SystemIconHeight();

// What an icon handle holds: a colour image at the display depth and a 1-bit
// mask of the same size in which 1 marks a transparent pixel.
struct TIconHandle {
  TBitmap Color;
  TBitmap Mask;
};

class TkvIcon {
 public:
  // The colour that stands in for black pixels while the mask is made.
  static constexpr TColor kMarkerColor = 0xF8F9FA;  // red 250, green 249, blue 248

  // Makes the icon and writes it to `path`.
  void SaveBitmapAsIcon(const TBitmap& bmp, const std::string& path) const;
  // The icon made from `bmp` drawn at its own size into an icon-sized image.
  std::unique_ptr<TIconHandle> BitmapToIcon(const TBitmap& bmp) const;
  // Writes the icon with colour count 65,536 and no length prefix.
  void SaveIconToFile(const TIconHandle& icon, const std::string& path) const;
  // Writes one icon: directory, colour header, colour rows, mask rows; with
  // `withLength` a 4-byte total length comes first. `colorCount` picks the
  // colour depth: 2 gives 1 bit, 3 to 16 give 4 bits, 17 to 256 give 8 bits,
  // anything else keeps the image's own depth.
  void WriteIconStream(std::ostream& out, const TIconHandle& icon, int colorCount, bool withLength) const;

  // The bytes WriteIconStream writes.
  static std::vector<std::uint8_t> IconBytes(const TIconHandle& icon, int colorCount, bool withLength);
};

}  // namespace sg
