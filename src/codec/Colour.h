#pragma once
// Colour profiles through Little CMS 2: pixels in a source's ICC profile
// turned into sRGB, for outputs and views that carry no profile.
#include <cstdint>
#include <span>

#include "gfx/Bitmap.h"

namespace sg::codec {

// Converts the bitmap's colours from `icc` to sRGB in place (palette layouts
// through their palette; an alpha channel is kept). An RGB or grey profile
// is needed; false, with the pixels untouched, when the profile cannot be
// read or does not fit.
bool ConvertToSrgb(TBitmap& bmp, std::span<const std::uint8_t> icc);

// CMYK rows, as libjpeg gives them, through a CMYK profile into sRGB.
class CmykTransform {
 public:
  // `inverted`: Adobe's inverted ink values. Empty when the profile cannot
  // be read or is not CMYK.
  CmykTransform(std::span<const std::uint8_t> icc, bool inverted);
  ~CmykTransform();
  CmykTransform(const CmykTransform&) = delete;
  CmykTransform& operator=(const CmykTransform&) = delete;
  explicit operator bool() const { return transform_ != nullptr; }
  // `width` pixels of four bytes into blue-green-red triples.
  void Row(const std::uint8_t* cmyk, std::uint8_t* bgr, int width) const noexcept;

 private:
  void* transform_ = nullptr;
};

}  // namespace sg::codec
