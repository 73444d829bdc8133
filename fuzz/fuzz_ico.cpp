// The own icon reader on any bytes, with the chosen image drawn as the loader does.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sg::fuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    sg::codec::IconImage icon;
    sg::TBitmap bmp;
    bmp.SetSize(32, 32);
    if (sg::codec::DecodeIcon(sg::codec::Bytes(data, size), icon))
      sg::codec::DrawIconImage(icon, bmp, 0, 0);
    else
      sg::codec::DrawDefaultIcon(bmp, 0, 0);
  } catch (const sg::Exception&) {
  }
  return 0;
}
