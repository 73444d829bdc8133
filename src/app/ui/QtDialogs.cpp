/*
 * Puts the dialogs of Dialogs.h onto Qt widgets: file pickers for opening and saving pictures, a
 * folder picker, font and colour choosers, message boxes and opening links. Both picture dialogs
 * pass through Prepare, which forces Qt's own dialog so AddPreview can reach into its grid layout.
 * Message boxes are widened by FitCaption before they run. Each chooser reports a cancelled dialog
 * as an empty result rather than an error.
 */
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/DialogFilter.h"
#include "app/ui/Dialogs.h"
#include "app/ui/FontDialog.h"
#include "codec/Loaders.h"
#include "gfx/Bitmap.h"
#include "gfx/Picture.h"
#include "gfx/QtBridge.h"
#include "gfx/Text.h"

namespace sg {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QStringList NameFilters(const FileDialogSpec& setup) {
  QStringList filters;
  // Each entry parsed from the spec's filter string becomes one Qt name filter, in the same order.
  for (const auto& entry : ParseDialogFilter(setup.filter)) filters << Q(QtNameFilter(entry));
  return filters;
}

void Prepare(QFileDialog& dialog, const FileDialogSpec& setup) {
  dialog.setObjectName(Q(setup.name));
  // Qt's own dialog, the same on every desktop, so the filters behave as declared.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters(NameFilters(setup));
  // Only the filter names show in the type list; their patterns still apply.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  // Qt appends this suffix to a typed name that has none.
  dialog.setDefaultSuffix(Q(setup.defaultExt));
}

QColor ToQColor(TColor c) {
  // The colour goes through ColorToRGB before its channels are split out.
  const TColor rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// A picture preview beside the file list, as the open-picture dialogs have.
void AddPreview(QFileDialog& dialog) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  // Relies on the non-native dialog laying itself out in a grid; with any other layout the dialog
  // opens without a preview.
  if (!grid) return;
  auto* preview = new QLabel(&dialog);
  preview->setObjectName(QStringLiteral("PicturePreview"));
  preview->setFixedSize(180, 180);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  // A new column right of the existing ones, spanning every row.
  grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    preview->clear();
    if (!QFileInfo(path).isFile()) return;
    try {
      TPicture picture;
      LoadSourceInto(path.toStdString(), picture);
      TBitmap bmp;
      picture.Graphic()->AssignTo(bmp);
      const QImage image = ToQImage(bmp);
      // Pictures over 176 pixels on either side shrink to fit and keep their shape, leaving room
      // for the 180-pixel label's frame; 800 x 400 becomes 176 x 88. Smaller ones show at their
      // own size.
      preview->setPixmap(QPixmap::fromImage(image.width() > 176 || image.height() > 176
                                                ? image.scaled(176, 176, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                                : image));
      // The tooltip gives the loaded bitmap's own size, not the preview's.
      preview->setToolTip(QStringLiteral("%1 x %2").arg(bmp.Width()).arg(bmp.Height()));
    } catch (...) {
      // A file that does not load simply shows no preview.
    }
  });
}

// A message box sizes itself to its text; a short text under a longer caption
// would have the window manager cut the caption. A band across the bottom of
// its grid keeps it wide enough for the caption and the title bar's buttons.
void FitCaption(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  const int titleBarButtons = 3 * 28;
  // Title width plus a fifth, three 28-pixel buttons and 40 pixels of slack: a 200-pixel title
  // asks for 240 + 84 + 40 = 364 pixels.
  const int needed = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 6 / 5 + titleBarButtons + 40;
  // The band has no height and sits in a new row below the others, spanning all columns.
  grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

// The target follows the fixed message on a line of its own.
std::string NoHandlerText(const std::string& target) { return "没有找到可以打开它的程序, 请手动打开:\n" + target; }

std::vector<std::string> QtDialogs::OpenPictures(QWidget* owner, const FileDialogSpec& setup) {
  QFileDialog dialog(owner);
  Prepare(dialog, setup);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(setup.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  AddPreview(dialog);
  // Stays empty when the dialog is cancelled.
  std::vector<std::string> chosen;
  if (dialog.exec() == QDialog::Accepted) {
    for (const QString& f : dialog.selectedFiles()) chosen.push_back(f.toStdString());
  }
  return chosen;
}

std::optional<std::string> QtDialogs::SavePicture(QWidget* owner, const FileDialogSpec& setup) {
  QFileDialog dialog(owner);
  Prepare(dialog, setup);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Existing files are replaced without asking, as every command of the window does.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Only the first selected name is returned; a cancelled or empty selection gives no value.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtDialogs::BrowseFolder(QWidget* owner, const std::string& title) {
  const QString dir = QFileDialog::getExistingDirectory(owner, Q(title), QString(),
                                                        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // Qt returns an empty string for a cancelled dialog.
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

std::optional<TFont> QtDialogs::ChooseFont(QWidget* owner, const TFont& initial) {
  TFontDialog dialog(owner, initial);
  dialog.setObjectName(QStringLiteral("FontDialog1"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

std::optional<TColor> QtDialogs::ChooseColor(QWidget* owner, TColor initial) {
  const QColor c = QColorDialog::getColor(ToQColor(initial), owner);
  // Qt returns an invalid colour for a cancelled dialog.
  if (!c.isValid()) return std::nullopt;
  return FromQColor(c);
}

void QtDialogs::MessageBox(QWidget* owner, const std::string& text, const std::string& caption, MessageKind kind) {
  // The error kind shows the critical icon; every other kind shows the information icon.
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information, Q(caption), Q(text),
                  QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("MessageBox"));
  FitCaption(box);
  box.exec();
}

int QtDialogs::ShowModal(QDialog& dialog) { return dialog.exec(); }

bool QtDialogs::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace sg
