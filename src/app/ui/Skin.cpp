/*
 * Builds the program's look: the window and title fonts, the main window's style sheet, and the
 * pictures drawn in code for the banner, the two logos and the program icon. Both logos are
 * painted through TransparentPicture with DrawSeal and DrawWordmark. DrawSeal takes its picture
 * from ProgramIcon, which registers this library's icon resources first, so the resources are in
 * place on every path that draws a seal.
 */
#include "app/ui/Skin.h"

#include <QFont>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

// The icon pictures live in this library's resources: a static library's
// resources are registered by hand.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace sg {
namespace {

const QColor kInk(0x1d, 0x2b, 0x3a);
const QColor kSeal(0xc6, 0x28, 0x28);

// The seal, the program's icon: a red rounded square with a carved "S". The
// icon's picture has a margin of 10/256 around the seal, which `box` leaves out.
void DrawSeal(QPainter& p, const QRectF& box) {
  // The seal fills 236 of the icon's 256 units, so the box widens by 10/236 of its size on each
  // side: a 44-pixel box grows about 1.86 pixels a side, to about 47.7.
  const QRectF icon =
      box.adjusted(-box.width() * 10 / 236, -box.height() * 10 / 236, box.width() * 10 / 236, box.height() * 10 / 236);
  // Rounded up to whole pixels, so the 44-pixel seal asks the icon for 48 pixels and the 52-pixel
  // one for 57.
  const int side = static_cast<int>(std::ceil(std::max(icon.width(), icon.height())));
  // save and restore keep the smoothing hint out of the caller's later drawing.
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(icon, ProgramIcon().pixmap(side, side), QRectF(0, 0, side, side));
  p.restore();
}

void DrawWordmark(QPainter& p, const QRectF& box, qreal titlePx, qreal subtitlePx) {
  p.save();
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont title(QStringLiteral("DejaVu Serif"));
  title.setPixelSize(static_cast<int>(titlePx));
  title.setBold(true);
  // Spreads the letters to 104% of their normal spacing.
  title.setLetterSpacing(QFont::PercentageSpacing, 104);
  p.setFont(title);
  p.setPen(kInk);
  // The title takes the upper 62% of the box, resting on its bottom edge; the subtitle starts 2
  // pixels lower in the rest. In the main logo's 50-pixel box that is 31 pixels of title, then 17
  // of subtitle from y 35.
  const QRectF top(box.left(), box.top(), box.width(), box.height() * 0.62);
  p.drawText(top, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Sigilloro"));
  QFont sub(QStringLiteral("WenQuanYi Micro Hei"));
  sub.setPixelSize(static_cast<int>(subtitlePx));
  p.setFont(sub);
  p.setPen(QColor(0x5b, 0x6b, 0x7d));
  const QRectF bottom(box.left(), top.bottom() + 2, box.width(), box.height() - top.height() - 2);
  p.drawText(bottom, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("批量图片水印 · 格式转换"));
  p.restore();
}

// A picture on a transparent ground, drawn by `draw`.
template <class Draw>
QImage TransparentPicture(int width, int height, Draw draw) {
  // Premultiplied ARGB filled fully transparent, so whatever the painter leaves untouched stays
  // see-through.
  QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  draw(p);
  // The painter is ended before the image is returned, so no painting is left open on it.
  p.end();
  return img;
}

}  // namespace

QFont WindowFont() {
  QFont f;
  f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                 QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
  f.setPixelSize(13);
  return f;
}

QFont TitleFont(int pixels) {
  QFont f;
  f.setFamilies({QStringLiteral("隶书"), QStringLiteral("LiSu"), QStringLiteral("AR PL UKai CN"),
                 QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")});
  f.setPixelSize(pixels);
  return f;
}

QString SkinStyleSheet() {
  // The rules are keyed to object names set on the widgets (f_main, Panel1, SpeedButton10,
  // b_output and the others) and to the radioGroup and readOnly properties, so renaming a widget
  // or dropping a property loses its styling without any error. Most rules are scoped under
  // #f_main and leave other windows alone.
  return QStringLiteral(R"(
#f_main { background: #eef1f5; }
#f_main QGroupBox {
  background: #ffffff; border: 1px solid #d5dce5; border-radius: 6px;
  margin-top: 10px; padding-top: 6px; color: #1d2b3a;
}
#f_main QGroupBox::title {
  subcontrol-origin: margin; subcontrol-position: top left; left: 10px; padding: 0 4px;
  color: #2b5d9b; font-weight: bold;
}
#f_main QGroupBox[radioGroup="true"] {
  background: transparent; border: 1px solid #e0e5ec; border-radius: 4px; margin-top: 8px;
}
#f_main QGroupBox[radioGroup="true"]::title { color: #5b6b7d; font-weight: normal; left: 6px; }
#Panel2 { border: none; border-bottom: 1px solid #c9d3df; }
#Panel4, #Panel5, #Panel6 { background: #f6f8fb; border: 1px solid #e3e8ef; border-radius: 4px; }
#Panel1 { background: #e4e9f0; border: none; border-top: 1px solid #cdd5df; color: #4a5a6c; }
#f_main QToolButton {
  border: 1px solid transparent; border-radius: 4px; padding: 2px 7px; color: #1d2b3a;
  background: transparent;
}
#f_main QToolButton:hover { background: #e4eefb; border-color: #b8cfee; }
#f_main QToolButton:pressed { background: #cfe0f6; }
#f_main QToolButton:disabled { color: #a3adb9; }
#f_main QToolButton:focus { border-color: #2f7be0; background: #eaf2fd; }
#f_main #SpeedButton12, #f_main #SpeedButton13, #f_main #b_output {
  border: 1px solid #b9c4d2;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e9eef5);
}
#f_main #SpeedButton12:hover, #f_main #SpeedButton13:hover, #f_main #b_output:hover {
  background: #e4eefb; border-color: #8fb3e6;
}
#f_main #SpeedButton12:focus, #f_main #SpeedButton13:focus, #f_main #b_output:focus { border-color: #2f7be0; }
#f_main #b_output { padding: 1px 4px; }
#f_main QCheckBox:focus, #f_main QRadioButton:focus { background: #dbe8fb; border-radius: 3px; }
#f_main #SpeedButton1, #f_main #SpeedButton2 { color: #d32f2f; font-weight: bold; padding: 3px 10px; }
#f_main #SpeedButton1:hover, #f_main #SpeedButton2:hover { background: rgba(255,255,255,0.7); border-color: #e8b4b4; }
#f_main #SpeedButton10 {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3d8bef, stop:1 #2a6fd0);
  color: #ffffff; font-weight: bold; border: 1px solid #2562b8; padding: 6px 10px;
}
#f_main #SpeedButton10:hover { background: #3a86ea; border-color: #1f56a3; }
#f_main #SpeedButton10:pressed { background: #2460b5; }
#f_main #SpeedButton10:focus { border: 2px solid #163f7a; }
#f_main QComboBox {
  background: #ffffff; border: 1px solid #c5cfdb; border-radius: 3px; padding: 1px 4px; min-height: 18px;
}
#f_main QComboBox:focus { border-color: #2f7be0; }
#f_main #SpeedButton10:disabled { background: #9db9dc; color: #eef3fa; border-color: #9db9dc; }
#f_main QLineEdit {
  background: #ffffff; border: 1px solid #c5cfdb; border-radius: 3px; padding: 1px 3px;
  min-height: 18px; selection-background-color: #2f7be0;
}
#f_main QLineEdit:focus { border-color: #2f7be0; }
#f_main QLineEdit[readOnly="true"] { background: #f4f6f9; color: #3b4a5a; }
#f_main QListWidget {
  background: #ffffff; border: 1px solid #d5dce5; border-radius: 4px; outline: none;
  alternate-background-color: #f8fafc;
}
#f_main QListWidget:focus { border-color: #2f7be0; }
#f_main QListWidget::item { padding: 1px 3px; }
#f_main QListWidget::item:selected { background: #2f7be0; color: #ffffff; }
#f_main QListWidget::item:hover:!selected { background: #eaf2fd; }
#f_main QTabWidget::pane { border: 1px solid #d5dce5; border-radius: 4px; background: #fbfcfe; top: -1px; }
#f_main QTabBar::tab {
  background: #eef2f7; border: 1px solid #d5dce5; border-bottom: none; padding: 3px 10px;
  border-top-left-radius: 4px; border-top-right-radius: 4px; color: #4a5a6c; margin-right: 2px;
}
#f_main QTabBar::tab:selected { background: #fbfcfe; color: #2b5d9b; font-weight: bold; }
#f_main QTabBar::tab:hover:!selected { background: #e4eefb; }
#f_main QTabBar::tab:focus { border-color: #2f7be0; color: #1d4f91; }
#f_main QProgressBar {
  border: 1px solid #b9c4d2; border-radius: 4px; background: #f6f8fb; text-align: center;
  color: #1d2b3a; min-height: 16px;
}
#f_main QProgressBar::chunk {
  border-radius: 3px;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d8bef, stop:1 #46b3a7);
}
#Image3 { background: #f1f3f6; }
#Image4 { background: #ffffff; border: 1px dashed #c5cfdb; }
)");
}

QImage BannerPicture(int width, int height) {
  // No alpha channel: the gradient fills every pixel first.
  QImage img(width, height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, width, height);
  sky.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
  sky.setColorAt(0.55, QColor(0xe6, 0xef, 0xfa));
  sky.setColorAt(1, QColor(0xd9, 0xe8, 0xf6));
  p.fillRect(img.rect(), sky);
  // Soft contour lines, like the guilloché of a certificate.
  for (int k = 0; k < 7; ++k) {
    QPainterPath path;
    const qreal base = height * (0.35 + 0.1 * k);
    path.moveTo(0, base);
    // A point every 8 pixels; when the width is not a multiple of 8 the line stops short of the
    // right edge, at 296 for a width of 300.
    for (int x = 0; x <= width; x += 8) {
      // A broad wave of 12% of the height, shifted for each line, plus a 1.5-pixel ripple.
      const qreal y = base + std::sin(x / 70.0 + k * 0.7) * height * 0.12 + std::sin(x / 23.0) * 1.5;
      path.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0x2f, 0x7b, 0xe0, 18 + 4 * k), 1.0));
    p.drawPath(path);
  }
  // A white highlight near the top right, fading out over a quarter of the width.
  QRadialGradient glow(width * 0.85, height * 0.2, width * 0.25);
  glow.setColorAt(0, QColor(255, 255, 255, 160));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(img.rect(), glow);
  return img;
}

QImage LogoPicture() {
  return TransparentPicture(300, 54, [](QPainter& p) {
    // Seal and wordmark side by side on a 300 x 54 ground; the wordmark box ends at x 296.
    DrawSeal(p, QRectF(4, 5, 44, 44));
    DrawWordmark(p, QRectF(58, 2, 238, 50), 28, 12);
  });
}

QImage AboutLogoPicture() {
  return TransparentPicture(196, 74, [](QPainter& p) {
    // The same layout at the About box's size: a larger seal and smaller text.
    DrawSeal(p, QRectF(4, 11, 52, 52));
    DrawWordmark(p, QRectF(64, 10, 130, 54), 25, 11);
  });
}

QIcon ProgramIcon() {
  // The resources are registered on every call, before any file below is looked up.
  InitIconResources();
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    // Six sizes from :/icons/<size>/sigilloro.png; Qt picks the closest fit for each use.
    icon.addFile(QStringLiteral(":/icons/%1/sigilloro.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace sg
