/*
 * Registers the BMP load and save streams with the raster layer.
 */
#include "codec/BitmapStreams.h"

extern "C" const bool sigilloro_codec_bitmap_streams = [] {
  sg::RegisterBitmapStreams({&sg::codec::LoadBmpStream, &sg::codec::SaveBmpStream});
  return true;
}();
