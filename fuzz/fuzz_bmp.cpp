// The own BMP reader on any bytes.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sg::fuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Only sg::Exception is caught, so any other exception leaves the target and libFuzzer reports
  // it as a crash.
  try {
    sg::TBitmap bmp;
    // After decoding, the bottom-right pixel is read, which reaches the last row and column the
    // decoder produced.
    sg::codec::DecodeBmp(sg::codec::Bytes(data, size), bmp);
    (void)bmp.GetPixel(bmp.Width() - 1, bmp.Height() - 1);
  } catch (const sg::Exception&) {
  }
  return 0;
}
