#pragma once
// Input loading: the three own loaders and the dispatch every caller uses.
#include <string>

#include "gfx/Bitmap.h"
#include "gfx/Picture.h"

namespace sg {

// First frame of a GIF at its own size, transparent colour masked over white.
void LoadGifAsBitmap(const std::string& path, TBitmap& bmp);
// The best-fitting icon image drawn with its mask over a white 32 x 32 bitmap.
void LoadIconAsBitmap(const std::string& path, TBitmap& bmp);

// Sources (batch run, preview): ".wmf", ".gif", ".ico" through the loaders
// above and LoadMetafileAsBitmap, everything else through the registry.
void LoadSourceInto(const std::string& path, TPicture& holder);
// The watermark chooser: like LoadSourceInto, but ".ico" goes through the
// registry and arrives as a TIcon.
void LoadWatermarkInto(const std::string& path, TPicture& holder);

// Registers the raster formats (TGdipBitmap for eight extensions, TIcon, ...).
void RegisterCodecFormats();

}  // namespace sg
