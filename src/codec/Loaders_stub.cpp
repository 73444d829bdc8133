// Placeholder until the decoders land; delete with them.
#include "codec/Loaders.h"
#include "gfx/Exception.h"

namespace sg {
// Always throws without touching the bitmap; GIF callers must expect this.
void LoadGifAsBitmap(const std::string&, TBitmap&) { throw Exception("GIF input is not available"); }
void LoadIconAsBitmap(const std::string&, TBitmap&) { throw Exception("ICO input is not available"); }
// Hands the path to the picture's own loading, so its registered formats pick the decoder.
void LoadSourceInto(const std::string& path, TPicture& holder) { holder.LoadFromFile(path); }
void LoadWatermarkInto(const std::string& path, TPicture& holder) { holder.LoadFromFile(path); }
void RegisterCodecFormats() {}
}  // namespace sg
