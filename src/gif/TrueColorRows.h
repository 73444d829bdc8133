#pragma once
#include <cstdint>
#include <memory>

#include "gfx/Canvas.h"

namespace sg {

// The bitmap's pixels as blue, green, red bytes, read in place when the
// layout already holds them that way (24 and 32 bits) and through a 24-bit
// copy otherwise, so the caller's bitmap is never touched.
class TrueColorRows {
 public:
  explicit TrueColorRows(const TBitmap& bmp) : src_(&bmp) {
    const int bits = bmp.BitsPerPixel();
    if (bits != 24 && bits != 32) {
      copy_ = std::make_unique<TBitmap>(bmp);
      copy_->SetPixelFormat(TPixelFormat::pf24bit);
      src_ = copy_.get();
    }
    step_ = src_->BitsPerPixel() / 8;
  }
  const std::uint8_t* Row(int y) const { return src_->ScanLine(y); }
  int Step() const { return step_; }
  int Width() const { return src_->Width(); }
  int Height() const { return src_->Height(); }

 private:
  const TBitmap* src_;
  std::unique_ptr<TBitmap> copy_;
  int step_ = 3;
};

}  // namespace sg
