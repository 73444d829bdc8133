#pragma once
// Fuzz targets that draw text need a QGuiApplication; the offscreen platform
// gives one without a display.
#include <QGuiApplication>
#include <cstdlib>

#include "app/Engine.h"

inline void StartFuzzEngine(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(*argc, *argv);
  sg::InitEngine();
}
