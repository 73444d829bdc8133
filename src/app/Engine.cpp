#include "app/Engine.h"

#include <mutex>

#include "gfx/Text.h"

namespace sg {

void InitEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallFontSubstitutions();
    // Format registrations, in registry order (the newest wins).
  });
}

}  // namespace sg
