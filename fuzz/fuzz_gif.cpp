// The own GIF reader on any bytes: every frame's indices, and the frames
// composed on the logical screen.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sg::fuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const sg::codec::GifDocument doc(sg::codec::Bytes(data, size));
    const int frames = std::min(doc.FrameCount(), 16);
    for (int i = 0; i < frames; ++i) (void)doc.DecodeIndices(i);
    sg::codec::GifComposer composer(doc);
    sg::TBitmap frame;
    for (int i = 0; i < frames; ++i) composer.Compose(i, frame);
    if (frames > 1) composer.Compose(0, frame);
  } catch (const sg::Exception&) {
  }
  return 0;
}
