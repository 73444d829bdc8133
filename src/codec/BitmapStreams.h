#pragma once
// TBitmap's BMP streams, which the codec layer registers with the raster
// layer (see RegisterBitmapStreams).
#include <istream>
#include <ostream>

#include "gfx/Bitmap.h"

namespace sg::codec {

// Reads BMP file bytes into `bitmap`, keeping the file's own colour table.
void LoadBmpStream(TBitmap& bitmap, std::istream& in);
// Writes `bitmap` as BMP file bytes.
void SaveBmpStream(const TBitmap& bitmap, std::ostream& out);

}  // namespace sg::codec

// Every program that links the codec library refers to this symbol (a linker
// option of the library), so the registration below it is always linked in.
extern "C" const bool sigilloro_codec_bitmap_streams;
