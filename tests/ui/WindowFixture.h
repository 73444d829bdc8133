#pragma once
// A fixture that runs the real main window headless with scripted dialogs,
// its settings file and program folder in a temporary folder of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedDialogs.h"
#include "app/ui/MainWindow.h"

namespace sg::test {

// Runs pending events until `done` holds; gives up after a generous bound
// (a bound against hanging, not a measure of speed).
inline bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done()) return true;
    QThread::usleep(500);
  }
  return done();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root = temp_.path().toStdString();
    configDir = root + "/config";
    programDir = root + "/program/";
    picturesOutput = root + "/pictures/Sigilloro/output/";
    QDir().mkpath(QString::fromStdString(programDir));
    setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
  }

  void TearDown() override {
    if (window) window->hide();
    window.reset();
    EXPECT_TRUE(dialogs.Done()) << dialogs.Pending() << " scripted dialog(s) never shown";
  }

  std::string SettingsPath() const { return configDir + "/VaZuraravev.ini"; }

  // Builds and shows the window, then lets the start-up step run.
  Tf_main& Start() {
    MainWindowSetup setup;
    setup.dialogs = &dialogs;
    setup.programDir = programDir;
    setup.fallbackOutputDir = picturesOutput;
    window = std::make_unique<Tf_main>(setup);
    window->show();
    EXPECT_TRUE(PumpUntil([this] { return !window->Timer1->isActive() && !window->PreviewPending(); }));
    return *window;
  }

  // Lets coalesced work (the preview) finish.
  void Settle() {
    EXPECT_TRUE(PumpUntil([this] { return !window->PreviewPending(); }));
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<Tf_main> window;
  std::string root;
  std::string configDir;
  std::string programDir;
  std::string picturesOutput;

 private:
  QTemporaryDir temp_;
};

// A window test with a folder of source pictures and an output folder under
// the root; the output folder is not made, so the program's own making of it
// is tested too.
class PicturesTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    pics = root + "/pics/";
    out = root + "/out/";
    QDir().mkpath(QString::fromStdString(pics));
  }

  Tf_main& StartWithOutput() {
    Tf_main& w = Start();
    w.e_dir->setText(QString::fromStdString(out));
    return w;
  }

  // Adds files the way a user does: the add button and its dialog.
  void AddFiles(Tf_main& w, std::vector<std::string> paths) {
    dialogs.Open("OpenPictureDialog1", std::move(paths));
    w.SpeedButton5->click();
  }

  std::string pics;
  std::string out;
};

}  // namespace sg::test
