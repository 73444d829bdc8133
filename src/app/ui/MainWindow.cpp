/*
 * The main window builds the three-step layout, keeps the source list (ListBox1) and the result
 * list (ListBox2), and runs every user action through On or Guard into a handler. The first show
 * restores the settings and starts Timer1, whose first tick fills the work area and renders the
 * preview; closing saves the settings. Option changes only schedule a preview on a zero-delay
 * single-shot timer, so many changes in one pass render once. Batch runs and utilities run inside
 * LongCommand, which disables the disturbing commands and defers a close until they end, and they
 * report through WindowHost.
 */
#include "app/ui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "app/AnimatedGif.h"
#include "app/Batch.h"
#include "app/KeepJpegCoding.h"
#include "app/MarkedInPlace.h"
#include "app/Settings.h"
#include "app/SourceList.h"
#include "app/ui/AboutWindow.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/Skin.h"
#include "app/ui/WindowOptions.h"
#include "app/ui/WorkArea.h"
#include "codec/Loaders.h"
#include "compose/BuiltinPictures.h"
#include "compose/Compositor.h"
#include "compose/Preview.h"
#include "frames/Utilities.h"
#include "gfx/Exception.h"
#include "gfx/Text.h"

namespace sg {
namespace {

// FormShow sets this as both the window title and the application title, which is the error box's
// caption.
const char* const kTitle = "Sigilloro ver:1.0";
const char* const kNotice = "将图片加入第1步的列表, 在第2步设置水印, 在第3步选好格式与目录后点击「开始制作」。";
// The "All" label names *.tiff while its patterns name *.tif; ParseDialogFilter adds *.tiff for
// such a label, so .tiff files are listed too.
const char* const kPictureFilter =
    "All "
    "(*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tiff;*.exif)|*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tif;*.exif"
    "|GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico"
    "|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|*.png|*.png|*.tiff|*.tif|*.exif|*.exif";

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// The multiSelect given here is not what the dialog gets: SpeedButton5Click and SpeedButton9Click
// set it on openPictureDialog1_ before each use.
const FileDialogSpec Tf_main::OpenPictureDialog1{"OpenPictureDialog1", kPictureFilter, "", true};
const FileDialogSpec Tf_main::OpenPictureDialog2{"OpenPictureDialog2", "GIF Image (*.gif)|*.gif", "gif", false};
const FileDialogSpec Tf_main::OpenPictureDialog3{
    "OpenPictureDialog3", "All (*.tiff;*.exif)|*.tif;*.exif|*.tiff|*.tif|*.exif|*.exif", "tif", false};
// The save dialogs pick a single target, and Bmp2Tif and Bmp2Gif write all the sources into it.
const FileDialogSpec Tf_main::SavePictureDialog1{"SavePictureDialog1", "*.tif|*.tif", "tif", false};
const FileDialogSpec Tf_main::SavePictureDialog2{"SavePictureDialog2", "*.gif|*.gif", "gif", false};

// Disables the commands that would disturb a long command while it runs;
// the option controls stay live.
class Tf_main::LongCommand {
 public:
  explicit LongCommand(Tf_main& w) : w_(w) {
    // The depth counter lets commands nest. Only the outermost one disables the controls, and only
    // its end, in the destructor, turns them back on.
    if (w_.longCommandDepth_++ == 0) Enable(false);
  }
  ~LongCommand() {
    if (--w_.longCommandDepth_ > 0) return;
    Enable(true);
    // The close is queued rather than called, so it runs after the ending command's handler has
    // unwound; closeEvent then finds no command running and saves the options. Example: the user
    // closes mid-batch, closeEvent sets closePending_, and the window closes when the batch
    // returns.
    if (w_.closePending_) QTimer::singleShot(0, &w_, [w = &w_] { w->close(); });
  }
  LongCommand(const LongCommand&) = delete;
  LongCommand& operator=(const LongCommand&) = delete;

 private:
  void Enable(bool on) {
    // Image4 is in this list because its double-click opens the watermark chooser. ListBox1 also
    // stops taking drops.
    for (QWidget* c : std::initializer_list<QWidget*>{
             w_.SpeedButton10, w_.SpeedButton14, w_.SpeedButton15, w_.SpeedButton16, w_.SpeedButton18, w_.SpeedButton5,
             w_.SpeedButton6, w_.SpeedButton7, w_.SpeedButton8, w_.SpeedButton9, w_.Image4}) {
      c->setEnabled(on);
    }
    w_.ListBox1->SetAcceptsDrops(on);
  }
  Tf_main& w_;
};

// dialogs_ is a reference to *setup.dialogs, so that object must outlive the window.
Tf_main::Tf_main(const MainWindowSetup& setup, QWidget* parent)
    : QWidget(parent),
      dialogs_(*setup.dialogs),
      programDir_(setup.programDir),
      fallbackOutputDir_(setup.fallbackOutputDir) {
  setObjectName(QStringLiteral("f_main"));
  setWindowTitle(QStringLiteral("f_main"));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  QPalette colors = palette();
  colors.setColor(QPalette::Highlight, QColor(0x2f, 0x7b, 0xe0));
  colors.setColor(QPalette::Button, QColor(0xf4, 0xf6, 0xf9));
  setPalette(colors);
  resize(928, 579);

  // The widgets exist before the timers, the options and the wiring that refer to them. Wire comes
  // last, so the changes made during setup run none of its handlers.
  BuildLayout();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Timer1 fires only once: FormShow starts it and its first tick stops it, so the work area is
  // filled after the window is on screen.
  Timer1->setInterval(1);
  previewTimer_ = new QTimer(this);
  previewTimer_->setSingleShot(true);
  // With zero delay and a single shot, every option change made before control returns to the
  // event loop restarts the same timer, and together they end in one RenderPreview.
  previewTimer_->setInterval(0);

  options_ = std::make_unique<WindowOptions>(*this);
  RegisterControls();
  SetToolTips();
  Wire();
}

Tf_main::~Tf_main() = default;

IOptionSet& Tf_main::Options() { return *options_; }

template <class Sender, class Signal>
void Tf_main::On(Sender* sender, Signal signal, void (Tf_main::*handler)()) {
  // The lambda takes no arguments, so the signal's values, such as a checked state or a new
  // number, are dropped. Each handler reads the controls itself, inside Guard.
  connect(sender, signal, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
}

void Tf_main::Wire() {
  connect(Timer1, &QTimer::timeout, this, [this] { Guard([this] { Timer1Timer(); }); });
  connect(previewTimer_, &QTimer::timeout, this, [this] {
    previewPending_ = false;
    Guard([this] { RenderPreview(); });
  });
  On(SpeedButton1, &QToolButton::clicked, &Tf_main::SpeedButton1Click);
  On(SpeedButton2, &QToolButton::clicked, &Tf_main::SpeedButton2Click);
  On(SpeedButton5, &QToolButton::clicked, &Tf_main::SpeedButton5Click);
  On(SpeedButton6, &QToolButton::clicked, &Tf_main::SpeedButton6Click);
  On(SpeedButton7, &QToolButton::clicked, &Tf_main::SpeedButton7Click);
  On(SpeedButton8, &QToolButton::clicked, &Tf_main::SpeedButton8Click);
  On(ListBox1, &TListBox::Click, &Tf_main::ListBox1Click);
  connect(ListBox1, &TListBox::Dropped, this,
          [this](const QStringList& paths) { Guard([&] { ListBox1Dropped(paths); }); });
  On(SpeedButton9, &QToolButton::clicked, &Tf_main::SpeedButton9Click);
  // Double-clicking the watermark picture does the same as its choose button.
  On(Image4, &TImage::DblClick, &Tf_main::SpeedButton9Click);
  for (QCheckBox* box : {ckb_image, ckb_image_xy, ckb_word, ckb_ty, ckb_word_xy, ckb_orient}) {
    // Every watermark option, whether toggled, typed or spun, leads to ckb_imageClick, which only
    // schedules a preview.
    On(box, &QCheckBox::toggled, &Tf_main::ckb_imageClick);
  }
  On(rg_image, &TRadioGroup::Click, &Tf_main::ckb_imageClick);
  On(rg_word, &TRadioGroup::Click, &Tf_main::ckb_imageClick);
  for (QSpinBox* spin : {e_image, e_image_x, e_image_y, e_word, e_word_x, e_word_y, e_width, e_height}) {
    On(spin, &QSpinBox::valueChanged, &Tf_main::ckb_imageClick);
  }
  On(ed_word, &QLineEdit::textChanged, &Tf_main::ckb_imageClick);
  for (QCheckBox* box : {ckb_image_tile, ckb_word_tile, ckb_word_outline, ckb_shrink_only}) {
    On(box, &QCheckBox::toggled, &Tf_main::ckb_imageClick);
  }
  for (QSpinBox* spin : {e_image_size, e_image_margin, e_image_gap, e_word_size, e_word_margin, e_word_gap,
                         e_word_angle, e_word_outline_width}) {
    On(spin, &QSpinBox::valueChanged, &Tf_main::ckb_imageClick);
  }
  On(cb_crop_anchor, &QComboBox::currentIndexChanged, &Tf_main::ckb_imageClick);
  On(b_outline_color, &QToolButton::clicked, &Tf_main::b_outline_colorClick);
  // Only a user's choice: setting a list's index by program runs no handler.
  On(cb_cut, &QComboBox::activated, &Tf_main::ckb_imageClick);
  On(SpeedButton13, &QToolButton::clicked, &Tf_main::SpeedButton13Click);
  On(SpeedButton12, &QToolButton::clicked, &Tf_main::SpeedButton12Click);
  On(SpeedButton10, &QToolButton::clicked, &Tf_main::SpeedButton10Click);
  On(b_output, &QToolButton::clicked, &Tf_main::b_outputClick);
  On(SpeedButton11, &QToolButton::clicked, &Tf_main::SpeedButton11Click);
  On(ListBox2, &TListBox::Click, &Tf_main::ListBox2Click);
  // The end of the output folder's path is the part users recognise; the
  // whole path is the tool tip.
  connect(e_dir, &QLineEdit::textChanged, this, [this](const QString& dir) {
    e_dir->setCursorPosition(static_cast<int>(dir.size()));
    e_dir->setToolTip(dir + Q("\n双击选择输出目录"));
  });
  On(ckb_image_Stretch, &QCheckBox::toggled, &Tf_main::ckb_image_StretchClick);
  On(SpeedButton14, &QToolButton::clicked, &Tf_main::SpeedButton14Click);
  On(SpeedButton15, &QToolButton::clicked, &Tf_main::SpeedButton15Click);
  On(SpeedButton16, &QToolButton::clicked, &Tf_main::SpeedButton16Click);
  On(SpeedButton17, &QToolButton::clicked, &Tf_main::SpeedButton17Click);
  On(SpeedButton18, &QToolButton::clicked, &Tf_main::SpeedButton18Click);
  On(ckb_jpeg_mode, &QCheckBox::toggled, &Tf_main::ckb_jpeg_modeClick);
  On(ckb_gif_palette, &QCheckBox::toggled, &Tf_main::ckb_gif_outputClick);
  On(ckb_animation, &QCheckBox::toggled, &Tf_main::ckb_gif_outputClick);
  On(cb_type, &QComboBox::activated, &Tf_main::cb_typeActivated);
}

// --- Standard error report ---

void Tf_main::ReportException(std::exception_ptr error) noexcept {
  try {
    // Rethrowing sorts the error by type. bad_alloc is caught before std::exception, from which it
    // derives, so running out of memory gets its own text.
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    ShowError("Out of memory");
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
}

void Tf_main::ShowError(const std::string& message) noexcept {
  try {
    // An exception escaping a noexcept function would end the program, so a box that fails to show
    // is swallowed below.
    dialogs_.MessageBox(this, ErrorBoxText(message), ApplicationTitle(), MessageKind::Error);
  } catch (...) {
    // Nothing sensible is left to show; the window goes on.
  }
}

// Plain notices use a fixed caption rather than the application title.
void Tf_main::Message(const std::string& text) { dialogs_.MessageBox(this, text, "提示", MessageKind::Information); }

// --- Window events ---

void Tf_main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window shown again after being hidden does not run FormShow a second time.
  if (shown_) return;
  shown_ = true;
  Guard([this] { FormShow(); });
}

void Tf_main::closeEvent(QCloseEvent* event) {
  // closePending_ makes LongCommand's destructor close the window once the command ends.
  if (LongCommandRunning()) {
    // Closing now would pull the window from under the running command:
    // close as soon as it ends.
    closePending_ = true;
    event->ignore();
    return;
  }
  Guard([this] { FormClose(); });
  event->accept();
}

bool Tf_main::eventFilter(QObject* watched, QEvent* event) {
  // Double-clicking the output folder edit opens the folder chooser; returning true keeps the edit
  // from handling the click itself.
  if (watched == e_dir && event->type() == QEvent::MouseButtonDblClick) {
    Guard([this] { b_outputClick(); });
    return true;
  }
  if (watched == Panel2 && event->type() == QEvent::Resize) {
    // Image1 fills the panel and Image2 stays centred in it.
    Image1->setGeometry(Panel2->rect());
    Image2->move((Panel2->width() - Image2->width()) / 2, (Panel2->height() - Image2->height()) / 2);
    // Fixed places from the left; on a screen narrower than the design they
    // move in just enough to stay on it.
    for (TSpeedButton* b : {SpeedButton2, SpeedButton1}) b->resize(std::max(52, b->sizeHint().width()), 26);
    const int room = Panel2->width() - 6 - SpeedButton1->width();
    // SpeedButton1 goes to kExitLeft, but never onto SpeedButton2 plus a 6-pixel gap and never
    // closer than 6 pixels to the panel's right edge. SpeedButton2 then stays at kAboutLeft unless
    // that would bring it within 6 pixels of SpeedButton1.
    SpeedButton1->move(std::min(std::max(kExitLeft, kAboutLeft + SpeedButton2->width() + 6), room), SpeedButton1->y());
    SpeedButton2->move(std::min(kAboutLeft, SpeedButton1->x() - 6 - SpeedButton2->width()), SpeedButton2->y());
  }
  return QWidget::eventFilter(watched, event);
}

// --- Start and end ---

std::string Tf_main::FallbackOutputDir() const {
  // An output folder given at setup wins; otherwise a folder under the user's Pictures location is
  // used.
  if (!fallbackOutputDir_.empty()) return fallbackOutputDir_;
  return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString() + "/Sigilloro/output/";
}

void Tf_main::FormShow() {
  setStyleSheet(QString());
  setStyleSheet(SkinStyleSheet());
  if (programDir_.empty()) programDir_ = QCoreApplication::applicationDirPath().toStdString();
  // The trailing '/' lets file names be appended to programDir_ directly.
  if (programDir_.back() != '/') programDir_ += '/';
  setWindowTitle(Q(kTitle));
  SetApplicationTitle(kTitle);
  Panel1->SetCaption(Q(kNotice));
  Image5->SetPicture(Image3->Picture());
  // RestoreOptions returns the messages for keys it could not read. FillDefaultOutputFolder runs
  // after it, so it works on the restored values.
  const std::vector<std::string> unreadable = RestoreOptions(*options_, SettingsFilePath());
  FillDefaultOutputFolder(*options_, programDir_, FallbackOutputDir());
  Timer1->stop();
  // Stopping first restarts Timer1 from zero.
  Timer1->start();
  // The restore keeps the current value of a key it cannot read and goes on;
  // the user still learns that the file held something wrong.
  if (!unreadable.empty()) ShowError(unreadable.front());
}

void Tf_main::Timer1Timer() {
  Timer1->stop();
  // The pages return to their first tabs once the work area is filled.
  FillWorkArea(*this);
  PageControl1->setCurrentIndex(0);
  PageControl2->setCurrentIndex(0);
  RenderPreview();
}

void Tf_main::FormClose() {
  setStyleSheet(QString());
  // The options are saved only when a close goes through, not when closeEvent defers it.
  SaveOptions(*options_, SettingsFilePath());
}

void Tf_main::SpeedButton1Click() { close(); }

void Tf_main::SpeedButton2Click() {
  Tf_about about(dialogs_, this);
  dialogs_.ShowModal(about);
}

// --- Preview ---

void Tf_main::SchedulePreview() {
  previewPending_ = true;
  previewTimer_->start();
}

void Tf_main::ckb_imageClick() {
  // Without a source picture there is nothing to preview. After a result file is shown, Image5 is
  // cleared, so option changes leave that file alone.
  if (!Image5->Picture().HasGraphic()) return;
  SchedulePreview();
}

void Tf_main::ckb_image_StretchClick() { Image3->SetStretch(ckb_image_Stretch->isChecked()); }

void Tf_main::RenderPreview() {
  // Stopping the timer drops any render already scheduled, since this call renders the current
  // options anyway.
  previewTimer_->stop();
  previewPending_ = false;
  // Unmark runs before the in-place pixels are read as the source.
  if (inPlace_) inPlace_->Unmark();
  const TGraphic* source = inPlace_ ? &inPlace_->Pixels() : Image5->Picture().Graphic();
  if (!source) return;
  auto working = std::make_unique<TBitmap>();
  // A JPEG that keeps its coding shows what its file will hold.
  const bool ownOutput =
      !previewSource_.empty() && (PreviewKeepingJpegCoding(previewSource_, Options(), *working, previewLabel_) ||
                                  PreviewGifOutput(previewSource_, *source, Options(), *working, previewLabel_));
  // Otherwise a bitmap source is marked on its own pixels. When Mark returns false, the preview
  // falls back to composing a marked copy into working.
  if (!ownOutput && inPlace_ && inPlace_->Mark(Options(), previewLabel_)) {
    Image3->Picture().SetGraphic(inPlace_->MarkedGraphic());
  } else {
    if (!ownOutput) ComposePreview(*source, *working, Options(), previewLabel_);
    Image3->Picture().SetGraphic(std::move(working));
  }
  Image3->PictureChanged();
  Image5->PictureChanged();
}

void Tf_main::ShowListedFile(const std::string& path) {
  TPicture loaded;
  LoadSourceInto(path, loaded);
  Image3->TakePicture(loaded);
}

void Tf_main::ListBox1Click() {
  // The current item must also be selected, so a current row with nothing selected, as after a
  // removal, does nothing.
  const QListWidgetItem* item = ListBox1->currentItem();
  if (!item || !item->isSelected()) return;
  // Applies the stretch setting to Image3 before it gets a new picture.
  ckb_image_StretchClick();
  // A file that does not load changes nothing. The loaded picture becomes
  // the kept source without a copy; the preview shows it marked, or as it
  // is when marking fails.
  TPicture loaded;
  LoadSourceInto(item->text().toStdString(), loaded);
  // The previous in-place source is dropped before the new one is built, whether or not the new
  // file is a bitmap.
  inPlace_.reset();
  if (dynamic_cast<TBitmap*>(loaded.Graphic())) {
    // A bitmap is marked on its own pixels where the marks allow.
    inPlace_ = std::make_unique<MarkedInPlace>(
        std::unique_ptr<TBitmap>(static_cast<TBitmap*>(loaded.TakeGraphic().release())));
    Image5->Picture().SetGraphic(inPlace_->SourceGraphic());
    Image5->PictureChanged();
  } else {
    Image5->TakePicture(loaded);
  }
  previewLabel_ = LabelSourceFor(item->text().toStdString(), ListBox1->row(item), Image5->Picture().Graphic());
  previewSource_ = item->text().toStdString();
  try {
    // If rendering throws, the preview shows the unmarked source and the error goes on to the
    // Guard that ran this handler.
    RenderPreview();
  } catch (...) {
    Image3->SetPicture(Image5->Picture());
    throw;
  }
}

// The preview of a JPEG source depends on whether it keeps its coding, and
// with it on, on whether the output format is ".jpg".
void Tf_main::ckb_jpeg_modeClick() { ckb_imageClick(); }

void Tf_main::cb_typeActivated() {
  // The output type changes the preview only under one of these options: keeping JPEG coding, a
  // GIF palette or animation.
  if (ckb_jpeg_mode->isChecked() || ckb_gif_palette->isChecked() || ckb_animation->isChecked()) ckb_imageClick();
}

// A GIF output shows its fitted colours and an animation its first frame.
void Tf_main::ckb_gif_outputClick() { ckb_imageClick(); }

void Tf_main::ListBox2Click() {
  const QListWidgetItem* item = ListBox2->currentItem();
  if (!item || !item->isSelected()) return;
  ckb_image_StretchClick();
  ShowListedFile(item->text().toStdString());
  // A written file is shown as it is, in the screen's colours: option changes leave it alone.
  ShowableInSrgb(Image3->Picture());
  Image3->PictureChanged();
  // Clearing Image5, the in-place source, the source path and any pending render keeps option
  // changes from redrawing over the written file.
  Image5->Clear();
  inPlace_.reset();
  previewSource_.clear();
  previewTimer_->stop();
  previewPending_ = false;
}

// --- Source list ---

std::vector<std::string> Tf_main::SourceList() const {
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(ListBox1->count()));
  // The list box is the only store of sources; this copies its rows in order.
  for (int i = 0; i < ListBox1->count(); ++i) list.push_back(ListBox1->item(i)->text().toStdString());
  return list;
}

void Tf_main::AddSourceFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> list = SourceList();
  // SourceSet adds to list, so the entries from before onward are the new ones and the only ones
  // appended to the list box.
  const std::size_t before = list.size();
  SourceSet set(list);
  for (const auto& path : paths) set.Add(path);
  AppendListItems(list, before);
}

void Tf_main::AppendSourceFolder(const std::string& folder) {
  std::vector<std::string> list = SourceList();
  const std::size_t before = list.size();
  SourceSet(list).AddFolder(folder);
  AppendListItems(list, before);
}

// One call for all new entries: the list box lays itself out once.
void Tf_main::AppendListItems(const std::vector<std::string>& list, std::size_t from) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size() - from));
  for (std::size_t i = from; i < list.size(); ++i) items.push_back(QString::fromStdString(list[i]));
  // All new rows go in with one addItems call.
  if (!items.isEmpty()) ListBox1->addItems(items);
}

void Tf_main::SpeedButton5Click() {
  // The watermark chooser shares this dialog and switches multi-select off.
  openPictureDialog1_.multiSelect = true;
  AddSourceFiles(dialogs_.OpenPictures(this, openPictureDialog1_));
}

void Tf_main::SpeedButton6Click() {
  const auto folder = dialogs_.BrowseFolder(this, "请选择目录");
  if (!folder) return;
  AppendSourceFolder(*folder);
}

void Tf_main::SpeedButton7Click() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (!item || !item->isSelected()) return;
  // takeItem removes the row and hands it over, and delete frees it. Clearing the current row and
  // the selection leaves nothing for SpeedButton7Click or ListBox1Click to act on next.
  delete ListBox1->takeItem(ListBox1->row(item));
  ListBox1->setCurrentRow(-1);
  ListBox1->clearSelection();
}

void Tf_main::SpeedButton8Click() { ListBox1->clear(); }

void Tf_main::ListBox1Dropped(const QStringList& paths) {
  // Drops during a long command are ignored, and LongCommand also turns drops off.
  if (LongCommandRunning()) return;
  std::vector<std::string> list = SourceList();
  const std::size_t before = list.size();
  SourceSet set(list);
  for (const QString& path : paths) {
    // Folders go through AddFolder; files are added one by one.
    if (QFileInfo(path).isDir())
      set.AddFolder(path.toStdString());
    else
      set.Add(path.toStdString());
  }
  AppendListItems(list, before);
}

void Tf_main::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  if (LongCommandRunning()) {
    // While a command runs, the paths are retried every 200 ms. They are captured by value, so
    // they outlive the caller's list.
    QTimer::singleShot(200, this, [this, paths] { OpenFiles(paths); });
    return;
  }
  Guard([&] { ListBox1Dropped(paths); });
}

// --- Watermark picture, font and shadow colour ---

void Tf_main::SpeedButton9Click() {
  openPictureDialog1_.multiSelect = false;
  const auto chosen = dialogs_.OpenPictures(this, openPictureDialog1_);
  if (chosen.empty()) return;
  TPicture loaded;
  // Only the first chosen file is used, since multi-select is off for this dialog.
  LoadWatermarkInto(chosen.front(), loaded);
  Image4->SetPicture(loaded);
  ckb_imageClick();
}

void Tf_main::SpeedButton13Click() {
  const auto font = dialogs_.ChooseFont(this, Edt_wordFont);
  if (!font) return;
  // The chosen font is stored through the options under Edt_word_Font; Edt_wordFont is only the
  // initial value shown.
  Options().SetFont(Control::Edt_word_Font, *font);
  ckb_imageClick();
}

void Tf_main::b_outline_colorClick() {
  const auto color = dialogs_.ChooseColor(this, b_outline_color->Tag);
  if (!color) return;
  // The chosen colour is kept in the button's Tag, which is also the dialog's next starting
  // colour.
  b_outline_color->Tag = *color;
  ckb_imageClick();
}

void Tf_main::SpeedButton12Click() {
  const auto color = dialogs_.ChooseColor(this, SpeedButton12->Tag);
  if (!color) return;
  SpeedButton12->Tag = *color;
  ckb_imageClick();
}

// --- Batch run and output folder ---

namespace {

// The bar of both long-running hosts, shown empty for `maximum` steps.
void StartProgress(QProgressBar* bar, int maximum) {
  bar->setRange(0, maximum);
  bar->setValue(0);
  bar->show();
}

// The batch as the window shows it: the result list, the progress bar, the
// message box, and pending events let through once per file.
class WindowHost : public RunHost {
 public:
  WindowHost(Tf_main& w, std::function<void(const std::string&)> message) : w_(w), message_(std::move(message)) {}
  void ResultsCleared() override { w_.ListBox2->clear(); }
  void ProgressStarted(int maximum) override { StartProgress(w_.ProgressBar1, maximum); }
  void ProgressAdvanced(int position) override {
    w_.ProgressBar1->setValue(position);
    reached_ = position;
  }
  // The bar's last position: in a batch, the number of sources started.
  int Reached() const { return reached_; }
  // Lets repaints, clicks and a close request through between files; closeEvent then defers the
  // close.
  void PumpEvents() override { QCoreApplication::processEvents(); }
  void ResultAdded(const std::string& path) override { w_.ListBox2->addItem(QString::fromStdString(path)); }
  void ProgressEnded() override { w_.ProgressBar1->hide(); }
  void ShowMessage(const std::string& text) override { message_(text); }

 private:
  Tf_main& w_;
  std::function<void(const std::string&)> message_;
  int reached_ = 0;
};

// The bottom bar's caption after a batch: no dialog, just what happened.
std::string BatchSummary(std::size_t written, std::size_t failed, std::size_t notRun) {
  // Example: BatchSummary(3, 1, 6) gives "制作中止: 已写入 3 个文件, 失败 1 个, 其余 6 个未处理。". With failed 0 it
  // opens with "制作完成", and with notRun 0 the last clause is left out.
  std::string text = std::string(failed > 0 ? "制作中止" : "制作完成") + ": 已写入 " + std::to_string(written) +
                     " 个文件, 失败 " + std::to_string(failed) + " 个";
  if (notRun > 0) text += ", 其余 " + std::to_string(notRun) + " 个未处理";
  return text + "。";
}

}  // namespace

void Tf_main::SpeedButton10Click() {
  LongCommand running(*this);
  WindowHost host(*this, [this](const std::string& text) { Message(text); });
  // The sources are read from the list box once, before the run, and the catch below counts
  // against this list.
  const std::vector<std::string> sources = SourceList();
  try {
    const BatchResult result = RunBatch(sources, Options(), host);
    // Only a run that started replaces the caption.
    if (result.started) Panel1->SetCaption(Q(BatchSummary(result.written.size(), 0, 0).c_str()));
  } catch (...) {
    // The run ends at the failing file: what came before it stays written.
    if (const int started = host.Reached(); started > 0) {
      Panel1->SetCaption(Q(BatchSummary(static_cast<std::size_t>(ListBox2->count()), 1,
                                        sources.size() - static_cast<std::size_t>(started))
                               .c_str()));
    }
    throw;
  }
}

void Tf_main::b_outputClick() {
  const auto folder = dialogs_.BrowseFolder(this, "请选择输出目录");
  if (!folder) return;
  std::string dir = *folder;
  // The trailing '/' lets files be named by appending; the edit's textChanged handler then updates
  // its cursor and tool tip.
  if (dir.empty() || dir.back() != '/') dir += '/';
  e_dir->setText(QString::fromStdString(dir));
}

void Tf_main::SpeedButton11Click() {
  const QString dir = e_dir->text();
  // Empty text, or text that is not an existing folder, gets a notice instead of a desktop
  // hand-off.
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    Message("输出路径不存在!");
    return;
  }
  // When the desktop has no handler, the notice names the folder so the user can open it by hand.
  if (!dialogs_.OpenUrl(QUrl::fromLocalFile(dir))) Message(NoHandlerText(dir.toStdString()));
}

// --- Utilities ---

template <class Utility>
void Tf_main::RunUtility(Utility&& run) {
  // LongCommand and the host live for the whole run, and the host shows messages as information
  // boxes.
  LongCommand running(*this);
  WindowHost host(*this, [this](const std::string& text) { Message(text); });
  run(host);
}

void Tf_main::SpeedButton14Click() {
  const auto chosen = dialogs_.OpenPictures(this, OpenPictureDialog2);
  if (chosen.empty()) return;
  // Runs Gif2Bmp on the single chosen file, with the output folder taken from e_dir as typed.
  RunUtility([&](RunHost& host) { Gif2Bmp(chosen.front(), e_dir->text().toStdString(), host); });
}

void Tf_main::SpeedButton15Click() {
  const auto chosen = dialogs_.OpenPictures(this, OpenPictureDialog3);
  if (chosen.empty()) return;
  RunUtility([&](RunHost& host) { Tif2Bmp(chosen.front(), e_dir->text().toStdString(), host); });
}

void Tf_main::SpeedButton16Click() {
  // With no sources there is nothing to combine, so no save dialog opens.
  if (ListBox1->count() == 0) return;
  const auto target = dialogs_.SavePicture(this, SavePictureDialog1);
  if (!target) return;
  RunUtility([&](RunHost& host) { Bmp2Tif(SourceList(), *target, host); });
}

void Tf_main::SpeedButton17Click() { PageControl2->setCurrentWidget(TabSheet4); }
void Tf_main::SpeedButton18Click() {
  if (ListBox1->count() == 0) return;
  const auto target = dialogs_.SavePicture(this, SavePictureDialog2);
  if (!target) return;
  // Unlike Bmp2Tif, Bmp2Gif also gets the options.
  RunUtility([&](RunHost& host) { Bmp2Gif(SourceList(), *target, Options(), host); });
}

}  // namespace sg
