#include "codec/Colour.h"

#include <lcms2.h>

#include <memory>
#include <vector>

namespace sg::codec {

namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// Little CMS reports through a global handler; a profile it cannot read is
// only a failed open here.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

Profile Open(std::span<const std::uint8_t> icc) {
  static const bool quiet = (cmsSetLogErrorHandler(Quiet), true);
  (void)quiet;
  if (icc.empty() || icc.size() > 0x7FFFFFFF) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Relative colorimetric: the colours as measured, white onto white. (A v2
// CMYK profile's perceptual tables would be rescaled to the v4 sRGB's black.)
Transform Make(void* from, cmsUInt32Number inFormat, cmsUInt32Number outFormat, cmsUInt32Number flags = 0) {
  Profile srgb(cmsCreate_sRGBProfile());
  if (!from || !srgb) return nullptr;
  return Transform(cmsCreateTransform(from, inFormat, srgb.get(), outFormat, INTENT_RELATIVE_COLORIMETRIC, flags));
}

}  // namespace

bool ConvertToSrgb(TBitmap& bmp, std::span<const std::uint8_t> icc) {
  const Profile profile = Open(icc);
  if (!profile) return false;
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
  if (space != cmsSigRgbData && space != cmsSigGrayData) return false;
  const bool grey = space == cmsSigGrayData;
  if (bmp.Empty()) return true;

  const int bits = bmp.BitsPerPixel();
  if (bits <= 8) {
    std::vector<TRGBQuad> palette = bmp.Palette();
    if (palette.empty()) return false;
    const Transform t = Make(profile.get(), grey ? TYPE_GRAY_8 : TYPE_BGRA_8, TYPE_BGRA_8);
    if (!t) return false;
    for (TRGBQuad& q : palette) {
      std::uint8_t px[4] = {q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
      std::uint8_t out[4] = {};
      cmsDoTransform(t.get(), grey ? &px[1] : px, out, 1);
      q = TRGBQuad{out[0], out[1], out[2], q.rgbReserved};
    }
    bmp.SetPalette(std::move(palette));
    return true;
  }
  if (bits != 24 && bits != 32) bmp.SetPixelFormat(TPixelFormat::pf24bit);
  const bool wide = bmp.BitsPerPixel() == 32;
  const auto w = static_cast<cmsUInt32Number>(bmp.Width());
  if (grey) {
    // A grey profile describes one channel: the green one stands for the three.
    const Transform t = Make(profile.get(), TYPE_GRAY_8, wide ? TYPE_BGRA_8 : TYPE_BGR_8);
    if (!t) return false;
    const std::size_t step = wide ? 4 : 3;
    std::vector<std::uint8_t> greys(w), out(w * step);
    for (int y = 0; y < bmp.Height(); ++y) {
      std::uint8_t* row = bmp.ScanLine(y);
      for (std::size_t x = 0; x < w; ++x) greys[x] = row[x * step + 1];
      cmsDoTransform(t.get(), greys.data(), out.data(), w);
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) row[x * step + c] = out[x * step + c];
    }
    return true;
  }
  const cmsUInt32Number format = wide ? TYPE_BGRA_8 : TYPE_BGR_8;
  const Transform t = Make(profile.get(), format, format);
  if (!t) return false;
  for (int y = 0; y < bmp.Height(); ++y) cmsDoTransform(t.get(), bmp.ScanLine(y), bmp.ScanLine(y), w);
  return true;
}

CmykTransform::CmykTransform(std::span<const std::uint8_t> icc, bool inverted) {
  const Profile profile = Open(icc);
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData) return;
  // A CMYK table optimised down to 8 bits loses several steps; the exact
  // pipeline is worth its time on these rare pictures.
  transform_ = Make(profile.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGR_8, cmsFLAGS_NOOPTIMIZE).release();
}

CmykTransform::~CmykTransform() {
  if (transform_) cmsDeleteTransform(transform_);
}

void CmykTransform::Row(const std::uint8_t* cmyk, std::uint8_t* bgr, int width) const noexcept {
  cmsDoTransform(transform_, cmyk, bgr, static_cast<cmsUInt32Number>(width));
}

}  // namespace sg::codec
