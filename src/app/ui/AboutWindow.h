#pragma once
// Tf_about: the program's name, version, a disclaimer and three contact links.
#include <QDialog>

class QLabel;
class QPushButton;
class QUrl;

namespace sg {

class IDialogs;

class Tf_about : public QDialog {
  Q_OBJECT
 public:
  // Links go to the desktop's default handler through `dialogs`.
  Tf_about(IDialogs& dialogs, QWidget* owner);

  void FormShow();
  void Label8Click();  // also the logo's click: the web page
  void Label4Click();  // a new mail to the contact address
  void Label9Click();  // a chat with the messenger contact

  // The links as handed to the desktop.
  static QUrl WebUrl();
  static QUrl MailUrl();
  static QUrl MessengerUrl();

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label4 = nullptr;
  QWidget* Shape1 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QPushButton* BitBtn1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Hands `url` to the desktop, or names it in a box when nothing opens it.
  void Open(const QUrl& url);

  IDialogs& dialogs_;
};

}  // namespace sg
