// Placeholder until the BMP reader lands; delete with it.
#include "gfx/Bitmap.h"
#include "gfx/Exception.h"

namespace sg {
void TBitmap::LoadFromStream(std::istream&) { throw EInvalidGraphic("BMP input is not available"); }
}  // namespace sg
