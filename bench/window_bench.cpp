// The window's preview on a 12-megapixel photo, driven headless through the
// real main window: selecting the photo in the source list (load, mark,
// show) beside decoding the same JPEG alone, and re-rendering it after an
// option change, in both display modes. CPU time, best of a few runs.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "BenchTiming.h"
#include "PhotoLike.h"
#include "app/Engine.h"
#include "app/ui/Dialogs.h"
#include "app/ui/MainWindow.h"
#include "codec/Loaders.h"
#include "codec/Writers.h"
#include "gfx/Picture.h"

namespace {

// Pumps events while a preview is pending or Timer1 is still active, capped at 1000 rounds, so a
// timer that keeps restarting cannot hang the benchmark; a final pass and a forced repaint make
// painting part of the measured CPU time.
void Settle(sg::Tf_main& w) {
  for (int i = 0; i < 1000 && (w.PreviewPending() || w.Timer1->isActive()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::processEvents();
  w.Image3->repaint();  // paint now, as the screen would
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/sg_window_bench_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // These must be set before QApplication is built; overwrite 1 forces offscreen and puts the
  // configuration folder inside the temporary folder, which remove_all deletes at the end.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  QApplication app(argc, argv);
  sg::InitEngine();
  const int runs = 3;

  const std::string photo = dir + "/photo.jpg";
  sg::WriteJpegFile(bench::PhotoLike(4000, 3000), photo, 90);

  // This is the baseline: decoding the photo alone into a fresh picture, which the select time is
  // divided by.
  const double decode = bench::BestCpu(runs, RUSAGE_SELF, [&] {
    sg::TPicture picture;
    sg::LoadSourceInto(photo, picture);
  });

  sg::QtDialogs dialogs;  // never shown here
  sg::MainWindowSetup setup;
  setup.dialogs = &dialogs;
  setup.programDir = dir + "/program/";
  setup.fallbackOutputDir = dir + "/output/";
  std::filesystem::create_directories(setup.programDir);
  sg::Tf_main w(setup);
  w.resize(1024, 700);
  // The window is shown and settled before any timing, so the cost of the first layout and paint
  // is not counted.
  w.show();
  Settle(w);
  w.ListBox1->addItem(QString::fromStdString(photo));

  auto select = [&] {
    // Clearing the row first makes setCurrentRow(0) a real change on every run; ListBox1Click is
    // then called directly, as a click would call it.
    w.ListBox1->setCurrentRow(-1);
    w.ListBox1->setCurrentRow(0);
    w.ListBox1Click();
    Settle(w);
  };
  const double selectOwn = bench::BestCpu(runs, RUSAGE_SELF, select);
  int opacity = 50;
  auto change = [&] {
    w.e_image->setValue(opacity);
    // Alternates between 50 and 60, because setting a QSpinBox to the value it already holds does
    // nothing.
    opacity = opacity == 50 ? 60 : 50;
    Settle(w);
  };
  const double change1 = bench::BestCpu(runs, RUSAGE_SELF, change);
  // click toggles the stretch mode, and the state is read back so the report names the mode
  // actually in effect.
  w.ckb_image_Stretch->click();
  Settle(w);
  const bool stretched = w.Image3->Stretch();
  // Both measurements are taken in the stretch state set by the click above; selectFitted repeats
  // the select timing in that state.
  const double change2 = bench::BestCpu(runs, RUSAGE_SELF, change);
  const double selectFitted = bench::BestCpu(runs, RUSAGE_SELF, select);

  std::printf("window preview, 4000 x 3000 JPEG (quality 90), best of %d, CPU time\n", runs);
  std::printf("  JPEG decode alone               %7.1f ms\n", decode * 1e3);
  std::printf("  selecting it in the source list %7.1f ms  = %.2f x the decode (goal <= 1.5)\n", selectOwn * 1e3,
              selectOwn / decode);
  std::printf("  option change, picture at its own size %7.1f ms (goal <= 100)\n", change1 * 1e3);
  std::printf("  option change, picture %s     %7.1f ms (goal <= 100)\n",
              stretched ? "fitted to the box" : "(fit unchanged)", change2 * 1e3);
  std::printf("  selecting it, %s       %7.1f ms  = %.2f x the decode\n",
              stretched ? "fitted to the box" : "(fit unchanged)", selectFitted * 1e3, selectFitted / decode);
  w.hide();
  std::filesystem::remove_all(dir);
  return 0;
}
