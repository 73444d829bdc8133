#pragma once
// Pieces the writers share: pixel rows in the byte orders the encoding
// libraries take, and the error they raise.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"

namespace sg::codec {

class FileSink;

// Row y as width blue-green-red triples, whatever the bitmap's layout.
void RowToBGR(const TBitmap& bmp, int y, std::uint8_t* out);
// Row y as width red-green-blue triples.
void RowToRGB(const TBitmap& bmp, int y, std::uint8_t* out);

// "Cannot write file "<path>": <reason>".
[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& reason);

// Flushes and commits a file written by an encoder, a failed write raising
// ThrowWriteError with the system's reason.
void CommitEncodedFile(FileSink& sink);

}  // namespace sg::codec
