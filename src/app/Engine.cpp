#include "app/Engine.h"

#include <mutex>

#include "codec/Loaders.h"
#include "codec/Metafile.h"
#include "gfx/Text.h"

namespace sg {

void InitEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallFontSubstitutions();
    // Format registrations, in registry order (the newest wins).
    RegisterMetafileFormats();
    RegisterCodecFormats();
  });
}

}  // namespace sg
