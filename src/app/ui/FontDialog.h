#pragma once
// The watermark font dialog: face, style, size, effects and colour, as the
// Windows font dialog offers them. It opens on the font in use under its own
// name, even a face this machine does not have (a settings file made on
// Windows names "宋体"), and OK without a change gives that font back as it was.
#include <QDialog>

#include "gfx/Canvas.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sg {

class TFontDialog : public QDialog {
  Q_OBJECT
 public:
  TFontDialog(QWidget* owner, const TFont& initial);

  // The font as the dialog shows it now.
  TFont Chosen() const;

 private:
  void BuildLists();
  void ShowSample();
  void ShowColor();

  TFont font_;
  QLineEdit* familyEdit_ = nullptr;
  QListWidget* families_ = nullptr;
  QListWidget* styles_ = nullptr;
  QLineEdit* sizeEdit_ = nullptr;
  QListWidget* sizes_ = nullptr;
  QCheckBox* strikeOut_ = nullptr;
  QCheckBox* underline_ = nullptr;
  QPushButton* color_ = nullptr;
  QLabel* sample_ = nullptr;
};

}  // namespace sg
