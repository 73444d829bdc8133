// scripts/screenshot.sh runs this under Xvfb (SIGILLORO_SCREENSHOT names the
// PNG to write) to picture the window for the README: a batch over three
// pictures has run and the preview shows the first one marked. A second
// picture beside it (NAME-options.png) shows the pages added to both tab
// controls ("更多" and "输出选项"). Without a name the pictures go to the
// fixture's folder, so every run still drives the window through that batch.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>

#include "WindowFixture.h"
#include "codec/Writers.h"
#include "compose/BuiltinPictures.h"
#include "gfx/Bitmap.h"

namespace sg::test {
namespace {

class Screenshot : public WindowTest {};

void PaintFor(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
}

// The screen with the window and its frame; without a screen, the window alone.
QPixmap Shot(QWidget& w) {
  QPixmap shot = w.screen()->grabWindow(0);
  return shot.isNull() ? w.grab() : shot;
}

TEST_F(Screenshot, MainWindowAfterABatch) {
  const char* named = std::getenv("SIGILLORO_SCREENSHOT");
  const std::string out = named && *named ? std::string(named) : root + "/window.png";
  // Three sources cut from the sample photograph.
  TBitmap sample;
  BuiltinSamplePicture().Graphic()->AssignTo(sample);
  std::vector<std::string> sources;
  const std::string pics = root + "/photos/";
  QDir().mkpath(QString::fromStdString(pics));
  const char* names[] = {"harbour.png", "harbour_wide.jpg", "harbour_crop.bmp"};
  for (int i = 0; i < 3; ++i) {
    TBitmap part(600 - 100 * i, 401 - 60 * i, TPixelFormat::pf24bit);
    part.Canvas().CopyRect(TRect{0, 0, part.Width(), part.Height()}, sample,
                           TRect{50 * i, 30 * i, 50 * i + part.Width(), 30 * i + part.Height()});
    const std::string path = pics + names[i];
    if (i == 0) WritePngFile(part, path);
    if (i == 1) SaveBitmapAsJpeg(part, path);
    if (i == 2) part.SaveToFile(path);
    sources.push_back(path);
  }

  Tf_main& w = Start();
  w.e_dir->setText(QString::fromStdString(root + "/output/"));
  dialogs.Open("OpenPictureDialog1", sources);
  w.SpeedButton5->click();
  w.Options().SetFont(Control::Edt_word_Font, TFont{"宋体", 22, RGB(20, 40, 120), 134, fsBold});
  w.ckb_ty->setChecked(true);
  w.cb_type->setCurrentIndex(2);  // ".jpg"
  w.SpeedButton10->click();
  w.ckb_image_Stretch->setChecked(true);
  QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {},
                    w.ListBox1->visualItemRect(w.ListBox1->item(0)).center());
  w.raise();
  w.activateWindow();
  PaintFor(100);
  const QString path = QString::fromLocal8Bit(out.c_str());
  ASSERT_TRUE(Shot(w).save(path, "PNG")) << out;

  // The added pages, when the window has them.
  bool added = false;
  for (QTabWidget* tabs : {w.PageControl1, w.PageControl2}) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (tabs->tabText(i) == QString::fromUtf8("更多") || tabs->tabText(i) == QString::fromUtf8("输出选项")) {
        tabs->setCurrentIndex(i);
        added = true;
      }
    }
  }
  if (!added) return;
  PaintFor(50);
  QString options = path;
  options.replace(QRegularExpression(QStringLiteral("\\.png$")), QStringLiteral("-options.png"));
  ASSERT_TRUE(Shot(w).save(options, "PNG")) << options.toStdString();
}

}  // namespace
}  // namespace sg::test
