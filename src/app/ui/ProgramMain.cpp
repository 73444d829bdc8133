// The desktop program: one instance per user, the main window, the message
// loop. The command line is not read.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyleFactory>
#include <cstdio>
#include <exception>

#include "app/Engine.h"
#include "app/ui/Dialogs.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/Skin.h"

int main(int argc, char** argv) {
  sg::SingleInstance instance;
  if (!instance.Acquired()) return 0;  // another instance runs: leave silently

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sigilloro"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(sg::ProgramIconPicture(64))));
  sg::InitEngine();

  try {
    sg::QtDialogs dialogs;
    sg::MainWindowSetup setup;
    setup.dialogs = &dialogs;
    sg::Tf_main f_main(setup);
    f_main.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    // Only building the window can fail here; handlers report their own errors.
    std::fprintf(stderr, "sigilloro: %s\n", e.what());
    return 1;
  }
}
