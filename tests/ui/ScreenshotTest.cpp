// Not a check: scripts/screenshot.sh runs this under Xvfb (SIGILLORO_SCREENSHOT
// names the PNG to write) to picture the window for the README.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>

#include "WindowFixture.h"

namespace sg::test {
namespace {

class Screenshot : public WindowTest {};

TEST_F(Screenshot, MainWindow) {
  const char* out = std::getenv("SIGILLORO_SCREENSHOT");
  if (!out || !*out) GTEST_SKIP() << "set SIGILLORO_SCREENSHOT to write a picture of the window";
  Tf_main& w = Start();
  w.raise();
  w.activateWindow();
  // Let the X server map and paint the window.
  for (int i = 0; i < 100; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  QPixmap shot = w.screen()->grabWindow(0);
  if (shot.isNull()) shot = w.grab();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(out), "PNG")) << out;
}

}  // namespace
}  // namespace sg::test
