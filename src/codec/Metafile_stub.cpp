// Placeholder until the metafile player and recorder land; delete with them.
#include "codec/Metafile.h"
#include "gfx/Exception.h"

namespace sg {
void LoadMetafileAsBitmap(const std::string&, TBitmap& bmp) { bmp.SetSize(0, 0); }
void SaveBitmapAsEmf(const TBitmap&, const std::string&) { throw Exception("EMF output is not available"); }
void SaveBitmapAsWmf(const TBitmap&, const std::string&) { throw Exception("WMF output is not available"); }
void RegisterMetafileFormats() {}
}  // namespace sg
