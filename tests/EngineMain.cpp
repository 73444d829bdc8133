// Test entry for the engine: text rendering needs a QGuiApplication, which the
// offscreen platform provides without a display.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "app/Engine.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  sg::InitEngine();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
