#pragma once
// Enhanced and Windows metafiles: loading, playback and writing.
#include <string>

#include "gfx/Bitmap.h"

namespace sg {

// A 32-bit bitmap of the metafile's size, unpainted areas black; a file that
// cannot be read leaves the bitmap 0 x 0 and raises nothing.
void LoadMetafileAsBitmap(const std::string& path, TBitmap& bmp);
void SaveBitmapAsEmf(const TBitmap& bmp, const std::string& path);
void SaveBitmapAsWmf(const TBitmap& bmp, const std::string& path);

// Registers TMetafile for "wmf" and "emf".
void RegisterMetafileFormats();

}  // namespace sg
