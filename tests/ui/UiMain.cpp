// Test entry for the window: a QApplication on the offscreen platform, so the
// real window runs without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/Engine.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  sg::InitEngine();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
