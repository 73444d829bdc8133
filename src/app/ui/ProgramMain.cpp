// The desktop program: one instance per user, the main window, the message
// loop. Files and folders named on the command line join the source list; a
// second start hands them to the window that already runs.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/Engine.h"
#include "app/ui/Dialogs.h"
#include "app/ui/FileHandoff.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/Skin.h"
#include "app/ui/Translations.h"

namespace {

QStringList Arguments(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

QStringList FilesOf(int argc, char** argv) {
  QStringList missing;
  const QStringList files = sg::CommandLineFiles(Arguments(argc, argv), QDir::currentPath(), &missing);
  for (const QString& path : missing) std::fprintf(stderr, "sigilloro: %s: no such file or folder\n", qPrintable(path));
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else, so they work without a display and while
  // another instance runs.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("sigilloro %s\n", SIGILLORO_VERSION);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "Usage: sigilloro [FILE]...\n"
        "Opens the Sigilloro window (one per user). FILEs and folders join its source list;\n"
        "when the window already runs, they are handed to it.\n"
        "  --version  print the version and exit\n"
        "  --help     print this text and exit\n");
    return 0;
  }

  const std::string lockPath = sg::SingleInstance::DefaultLockPath();
  sg::SingleInstance instance(lockPath);
  if (!instance.Acquired()) {
    // Another instance runs: without files leave silently; with files, hand
    // them over (no display is needed for that) and leave.
    QCoreApplication core(argc, argv);
    const QStringList files = FilesOf(argc, argv);
    if (!files.isEmpty() && !sg::HandFilesOver(sg::HandoffSocketPath(lockPath), files)) {
      std::fprintf(stderr, "sigilloro: the running window did not take the files\n");
      return 1;
    }
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sigilloro"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setWindowIcon(sg::ProgramIcon());
  // Drop-down lists and dialogs are windows of their own: they take the
  // window's face from the application.
  QApplication::setFont(sg::WindowFont());
  sg::InstallQtChinese(app);
  sg::InitEngine();

  try {
    sg::QtDialogs dialogs;
    sg::MainWindowSetup setup;
    setup.dialogs = &dialogs;
    sg::Tf_main f_main(setup);
    sg::FileHandoffServer handoff(sg::HandoffSocketPath(lockPath));
    QObject::connect(&handoff, &sg::FileHandoffServer::FilesArrived, &f_main, [&f_main](const QStringList& paths) {
      f_main.OpenFiles(paths);
      f_main.raise();
      f_main.activateWindow();
    });
    f_main.show();
    // QApplication took its own options (-style, -platform ...) out of argv.
    f_main.OpenFiles(FilesOf(argc, argv));
    return QApplication::exec();
  } catch (const std::exception& e) {
    // Only building the window can fail here; handlers report their own errors.
    std::fprintf(stderr, "sigilloro: %s\n", e.what());
    return 1;
  }
}
