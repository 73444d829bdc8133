// Placeholder until the BMP writer lands; delete with it.
#include "gfx/Bitmap.h"
#include "gfx/Exception.h"

namespace sg {
void TBitmap::SaveToStream(std::ostream&) const { throw EInvalidGraphic("BMP output is not available"); }
}  // namespace sg
