#include "compose/BuiltinPictures.h"

#include <memory>

#include "gfx/Bitmap.h"

namespace sg {

namespace {
TPicture Holding(std::unique_ptr<TBitmap> bmp) {
  TPicture p;
  p.SetGraphic(std::move(bmp));
  return p;
}
}  // namespace

const TPicture& BuiltinWatermarkPicture() {
  static const TPicture picture = Holding(std::make_unique<TBitmap>(118, 118, TPixelFormat::pf24bit));
  return picture;
}

const TPicture& BuiltinSamplePicture() {
  static const TPicture picture = Holding(std::make_unique<TBitmap>(600, 401, TPixelFormat::pf24bit));
  return picture;
}

}  // namespace sg
