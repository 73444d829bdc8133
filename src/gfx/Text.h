#pragma once
// Text measuring and drawing through QtGui. A QGuiApplication (offscreen is
// fine) must exist before any text call.
#include <QFont>
#include <string>

#include "gfx/Canvas.h"

namespace sg {

// Maps the Windows face names users carry in settings ("宋体", "SimSun",
// "Arial", ...) to installed faces of the same style.
void InstallFontSubstitutions();

QFont ToQFont(const TFont& f);

}  // namespace sg
