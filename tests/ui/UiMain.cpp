// Test entry for the window: a QApplication on the offscreen platform, so the
// real window runs without a display, with Qt's Chinese texts and the face as the program has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/Engine.h"
#include "app/ui/Skin.h"
#include "app/ui/Translations.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  sg::InstallQtChinese(app);
  QApplication::setFont(sg::WindowFont());
  sg::InitEngine();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
