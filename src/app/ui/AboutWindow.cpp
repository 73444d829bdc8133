/*
 * Builds a fixed-size about dialog from absolutely placed labels, coloured by object name through
 * one style sheet. The contact texts and the version are filled in by FormShow, which showEvent
 * calls on every show. FormShow also widens the web and messenger row to fit its texts, and the
 * dialog is then centred on its screen. QLabel has no click signal, so left-button releases on the
 * logo and the three link labels pass through eventFilter to the click methods. Each click method
 * hands its URL to IDialogs::OpenUrl and shows an information box naming the URL when that returns
 * false.
 */
#include "app/ui/AboutWindow.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <algorithm>

#include "app/ui/Contact.h"
#include "app/ui/Dialogs.h"
#include "app/ui/Skin.h"

namespace sg {
namespace {

// The object name is what the style sheet's #Label1-style selectors match, so each label needs it.
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& box) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(box);
  return label;
}

}  // namespace

Tf_about::Tf_about(IDialogs& dialogs, QWidget* owner) : QDialog(owner), dialogs_(dialogs) {
  setObjectName(QStringLiteral("f_about"));
  setWindowTitle(QStringLiteral("关于......"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(417, 232);
  setFont(WindowFont());
  setWindowIcon(ProgramIcon());
  // The rules key on object names: renaming a widget silently drops its colour.
  setStyleSheet(
      QStringLiteral("#f_about { background: #ffffff; }"
                     "#Label1 { color: #d32f2f; }"
                     "#Label4, #Label8, #Label9 { color: #1e5bd6; }"
                     "#Label6 { color: #3b4a5a; }"
                     "#Shape1 { background: #c5cfdb; }"));

  Image1 = MakeLabel(this, "Image1", QRect(8, 8, 196, 74));
  Image1->setPixmap(QPixmap::fromImage(AboutLogoPicture()));
  Image1->setScaledContents(true);
  Image1->setCursor(Qt::PointingHandCursor);

  Label1 = MakeLabel(this, "Label1", QRect(214, 16, 195, 30));
  Label1->setFont(TitleFont(21));
  Label1->setText(QStringLiteral("Sigilloro 图片水印"));

  Label2 = MakeLabel(this, "Label2", QRect(222, 52, 180, 16));
  QFont bold = font();
  bold.setBold(true);
  Label2->setFont(bold);
  Label2->setAlignment(Qt::AlignCenter);

  Label6 = MakeLabel(this, "Label6", QRect(26, 90, 364, 52));
  Label6->setWordWrap(true);
  Label6->setText(
      QStringLiteral("免责声明: 使用本软件即表示您已同意, 因使用本软件而产生的一切风险与后果均由您自行承担, "
                     "作者不承担任何责任。"));

  Label4 = MakeLabel(this, "Label4", QRect(26, 146, 364, 16));
  Label4->setAlignment(Qt::AlignCenter);
  Label4->setCursor(Qt::PointingHandCursor);

  Shape1 = new QWidget(this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setGeometry(11, 168, 394, 1);
  // A plain QWidget paints a style-sheet background only with this attribute; without it the
  // one-pixel divider would be invisible.
  Shape1->setAttribute(Qt::WA_StyledBackground);

  Label8 = MakeLabel(this, "Label8", QRect(16, 176, 185, 16));
  QFont underlined = font();
  underlined.setUnderline(true);
  Label8->setFont(underlined);
  Label8->setAlignment(Qt::AlignCenter);
  Label8->setCursor(Qt::PointingHandCursor);

  Label9 = MakeLabel(this, "Label9", QRect(216, 176, 185, 16));
  Label9->setAlignment(Qt::AlignCenter);
  Label9->setCursor(Qt::PointingHandCursor);

  BitBtn1 = new QPushButton(QStringLiteral("退出"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(330, 200, 75, 25);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  // Installing the dialog as event filter is what makes these labels clickable.
  for (QLabel* link : {Image1, Label4, Label8, Label9}) link->installEventFilter(this);
}

QUrl Tf_about::WebUrl() { return QUrl(QStringLiteral(SIGILLORO_CONTACT_WEB)); }

QUrl Tf_about::MailUrl() { return QUrl(QStringLiteral("mailto:" SIGILLORO_CONTACT_EMAIL)); }

QUrl Tf_about::MessengerUrl() {
  return QUrl(QStringLiteral("tencent://message/?uin=" SIGILLORO_CONTACT_QQ "&Site=&Menu=yes"));
}

void Tf_about::FormShow() {
  Label8->setText(QStringLiteral(SIGILLORO_CONTACT_WEB));
  Label4->setText(QStringLiteral("EMAIL:" SIGILLORO_CONTACT_EMAIL));
  Label9->setText(QStringLiteral("QQ:" SIGILLORO_CONTACT_QQ));
  Label2->setText(QStringLiteral("(Ver1.0 2011-08-02)"));
  // An address wider than its 185-pixel box grows the box to the right; the
  // messenger label keeps the rest of the row.
  constexpr int kRowTop = 176, kLeft = 16, kGap = 8;
  // Worked numbers: address text 250 px wide gives web = 258, qqLeft = max(216, 16 + 258 + 8) =
  // 282, and a messenger width of 417 - 8 - 282 = 127. A short address keeps web = 185 and qqLeft
  // = 216, leaving 193. The row is at least 16 px tall.
  const int height = std::max(16, Label8->fontMetrics().height());
  const int web = std::max(185, Label8->fontMetrics().horizontalAdvance(Label8->text()) + 8);
  Label8->setGeometry(kLeft, kRowTop, web, height);
  const int qqLeft = std::max(216, kLeft + web + kGap);
  Label9->setGeometry(qqLeft, kRowTop, width() - kGap - qqLeft, height);
}

void Tf_about::Open(const QUrl& url) {
  if (dialogs_.OpenUrl(url)) return;
  // The box is only a fallback; a successful OpenUrl shows nothing.
  dialogs_.MessageBox(this, NoHandlerText(url.toString().toStdString()), "提示", MessageKind::Information);
}

void Tf_about::Label8Click() { Open(WebUrl()); }

void Tf_about::Label4Click() { Open(MailUrl()); }

void Tf_about::Label9Click() { Open(MessengerUrl()); }

void Tf_about::showEvent(QShowEvent* event) {
  FormShow();
  // Moves the top-left corner so that the dialog's centre lands on the centre of the screen's
  // available area; with no screen the position is left as is.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

bool Tf_about::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The logo opens the web page, the same link as Label8.
    if (watched == Image1 || watched == Label8) {
      Label8Click();
    } else if (watched == Label4) {
      Label4Click();
    } else if (watched == Label9) {
      Label9Click();
    }
  }
  // The base result is returned, so the release still reaches the label itself.
  return QDialog::eventFilter(watched, event);
}

}  // namespace sg
