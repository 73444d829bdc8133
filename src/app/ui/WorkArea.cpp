#include "app/ui/WorkArea.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace sg {
namespace {

// How long to wait for the window manager's frame; a desktop without one
// never sends it.
constexpr int kFramePatienceMs = 30000;
constexpr int kFramePollMs = 40;

QMargins FrameOf(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

void Fit(QWidget& window, const QMargins& frame) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window.resize(area.size().shrunkBy(frame));
  // The frame's corner, not the client area's: with the frame not yet known
  // the window manager still puts its title bar inside the work area.
  if (QWindow* handle = window.windowHandle()) {
    handle->setFramePosition(area.topLeft());
  } else {
    window.move(area.topLeft());
  }
}

}  // namespace

void FillWorkArea(QWidget& window) {
  const QMargins frame = FrameOf(window);
  Fit(window, frame);
  if (!frame.isNull() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* watch = new QTimer(&window);
  auto waited = std::make_shared<QElapsedTimer>();
  waited->start();
  watch->setInterval(kFramePollMs);
  QObject::connect(watch, &QTimer::timeout, &window, [&window, watch, waited] {
    const QMargins frame = FrameOf(window);
    const bool framed = !frame.isNull();
    if (framed) Fit(window, frame);
    if (framed || waited->elapsed() > kFramePatienceMs) {
      watch->stop();
      watch->deleteLater();
    }
  });
  watch->start();
}

}  // namespace sg
