#pragma once
// Tf_main, the main window: the controls and their wiring. Handlers are thin:
// they read the controls, call the engine and show what it returns. Every
// handler runs inside one guard that shows whatever escapes it in the
// standard error box, so no exception reaches Qt's event loop.
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/Controls.h"
#include "app/ui/Dialogs.h"
#include "compose/Label.h"
#include "compose/Options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace sg {

class MarkedInPlace;
class RunHost;
class WindowOptions;

// Where the window finds its surroundings; tests point these elsewhere.
struct MainWindowSetup {
  IDialogs* dialogs = nullptr;  // required
  // The program's folder, with a trailing '/'. Empty: the executable's folder.
  std::string programDir;
  // The folder the default output folder falls back to when the program's
  // folder cannot be written. Empty: the user's pictures folder + "/Sigilloro/output/".
  std::string fallbackOutputDir;
};

class Tf_main : public QWidget {
  Q_OBJECT
 public:
  explicit Tf_main(const MainWindowSetup& setup, QWidget* parent = nullptr);
  ~Tf_main() override;

  // The option set over the live controls.
  IOptionSet& Options();
  // Whether a long command (batch run, utilities) is running.
  bool LongCommandRunning() const { return longCommandDepth_ > 0; }
  // Whether a preview render is waiting for the event loop.
  bool PreviewPending() const { return previewPending_; }

  // --- Handlers, named after control and event ---
  void FormShow();
  void FormClose();
  void Timer1Timer();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void SpeedButton7Click();
  void SpeedButton8Click();
  void ListBox1Click();
  void ListBox2Click();
  void SpeedButton9Click();
  void ckb_imageClick();
  void ckb_image_StretchClick();
  void SpeedButton13Click();
  void SpeedButton12Click();
  void SpeedButton10Click();
  void b_outputClick();
  void SpeedButton11Click();
  void SpeedButton14Click();
  void SpeedButton15Click();
  void SpeedButton16Click();
  void SpeedButton17Click();
  void SpeedButton18Click();
  void b_outline_colorClick();
  void ListBox1Dropped(const QStringList& paths);

  // Files and folders from outside the window (its command line, a later
  // start) join the source list as dropped ones do; during a long command
  // they wait until it ends.
  void OpenFiles(const QStringList& paths);

  // Runs `handler` as an event handler: whatever it throws is shown once in
  // the standard error box and goes no further.
  template <class F>
  void Guard(F&& handler) noexcept {
    try {
      handler();
    } catch (...) {
      ReportException(std::current_exception());
    }
  }

  // The standard error report for one error text.
  void ShowError(const std::string& message) noexcept;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class WindowOptions;
  class LongCommand;

  // The banner buttons' places from the left edge, near the design's right end.
  static constexpr int kAboutLeft = 800;
  static constexpr int kExitLeft = 858;
  void BuildLayout();  // every control in its place (MainWindowLayout.cpp)
  void BuildBanner();
  QWidget* BuildStep1();
  QWidget* BuildStep2();
  QWidget* BuildStep3();
  void BuildMorePage();
  void BuildOutputOptions();
  void AddFitRows(QWidget* page, QVBoxLayout* rows);
  QWidget* BuildResults();
  QWidget* BuildPreview();
  void BuildStatusBar();
  void RegisterControls();  // the option controls, found by the option table's names
  void SetToolTips();
  void Wire();
  template <class Sender, class Signal>
  void On(Sender* sender, Signal signal, void (Tf_main::*handler)());

  void ReportException(std::exception_ptr error) noexcept;
  void Message(const std::string& text);  // the system's own box, caption "提示"
  // Runs a utility as a long command, its progress on the bar and its messages in the box.
  template <class Utility>
  void RunUtility(Utility&& run);
  void RenderPreview();  // Image5 marked into Image3
  void ckb_jpeg_modeClick();
  void cb_typeActivated();
  void ckb_gif_outputClick();
  void SchedulePreview();
  void ShowListedFile(const std::string& path);  // a listed file into Image3
  void AddSourceFiles(const std::vector<std::string>& paths);
  void AppendSourceFolder(const std::string& folder);
  void AppendListItems(const std::vector<std::string>& list, std::size_t from);
  std::vector<std::string> SourceList() const;
  // Where the output goes when the program's own folder cannot take it.
  std::string FallbackOutputDir() const;

 public:
  // --- Controls, named as the window's design names them ---
  TPanel* Panel2 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  TSpeedButton* SpeedButton2 = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;

  QWidget* Panel3 = nullptr;
  QWidget* GroupBox1 = nullptr;
  TPanel* Panel4 = nullptr;
  TSpeedButton* SpeedButton5 = nullptr;
  TSpeedButton* SpeedButton6 = nullptr;
  TSpeedButton* SpeedButton7 = nullptr;
  TSpeedButton* SpeedButton8 = nullptr;
  TListBox* ListBox1 = nullptr;

  QWidget* GroupBox2 = nullptr;
  TSpeedButton* SpeedButton9 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  TImage* Image4 = nullptr;
  QCheckBox* ckb_image = nullptr;
  QSpinBox* e_image = nullptr;
  TRadioGroup* rg_image = nullptr;
  QCheckBox* ckb_image_xy = nullptr;
  QSpinBox* e_image_x = nullptr;
  QSpinBox* e_image_y = nullptr;
  QCheckBox* ckb_word = nullptr;
  QLineEdit* ed_word = nullptr;
  TSpeedButton* SpeedButton13 = nullptr;
  QSpinBox* e_word = nullptr;
  QCheckBox* ckb_ty = nullptr;
  TSpeedButton* SpeedButton12 = nullptr;
  TRadioGroup* rg_word = nullptr;
  QCheckBox* ckb_word_xy = nullptr;
  QSpinBox* e_word_x = nullptr;
  QSpinBox* e_word_y = nullptr;
  QLineEdit* Edt_word = nullptr;
  TFont Edt_wordFont;  // the watermark font the hidden edit carries
  // "更多": options of both watermarks beyond the original design.
  QWidget* TabSheet6 = nullptr;
  QSpinBox* e_image_size = nullptr;
  QSpinBox* e_image_margin = nullptr;
  QCheckBox* ckb_image_tile = nullptr;
  QSpinBox* e_image_gap = nullptr;
  QSpinBox* e_word_size = nullptr;
  QSpinBox* e_word_margin = nullptr;
  QCheckBox* ckb_word_tile = nullptr;
  QSpinBox* e_word_gap = nullptr;
  QSpinBox* e_word_angle = nullptr;
  QCheckBox* ckb_word_outline = nullptr;
  TSpeedButton* b_outline_color = nullptr;
  QSpinBox* e_word_outline_width = nullptr;
  QLabel* Label_placeholders = nullptr;

  QWidget* GroupBox3 = nullptr;
  TSpeedButton* SpeedButton10 = nullptr;
  QComboBox* cb_type = nullptr;
  QLineEdit* e_dir = nullptr;
  TSpeedButton* b_output = nullptr;
  QComboBox* cb_cut = nullptr;
  QSpinBox* e_width = nullptr;
  QSpinBox* e_height = nullptr;
  TImage* Image6 = nullptr;
  QTabWidget* PageControl2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet4 = nullptr;
  TSpeedButton* SpeedButton14 = nullptr;
  TSpeedButton* SpeedButton15 = nullptr;
  TSpeedButton* SpeedButton16 = nullptr;
  TSpeedButton* SpeedButton17 = nullptr;
  QCheckBox* ckb_gif = nullptr;
  QSpinBox* e_gif = nullptr;
  TSpeedButton* SpeedButton18 = nullptr;
  // "输出选项": options beyond the original design, one row each.
  QWidget* TabSheet5 = nullptr;
  QCheckBox* ckb_shrink_only = nullptr;
  QComboBox* cb_crop_anchor = nullptr;
  QCheckBox* ckb_jpeg_mode = nullptr;
  QCheckBox* ckb_orient = nullptr;
  QComboBox* cb_metadata = nullptr;
  QCheckBox* ckb_gif_palette = nullptr;
  QCheckBox* ckb_animation = nullptr;

  QWidget* GroupBox4 = nullptr;
  TPanel* Panel5 = nullptr;
  TSpeedButton* SpeedButton11 = nullptr;
  TListBox* ListBox2 = nullptr;

  QWidget* GroupBox5 = nullptr;
  TPanel* Panel6 = nullptr;
  QCheckBox* ckb_image_Stretch = nullptr;
  TImage* Image3 = nullptr;
  TImage* Image5 = nullptr;

  TPanel* Panel1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QTimer* Timer1 = nullptr;

  // The window's file dialogs, as declared for IDialogs.
  static const FileDialogSpec OpenPictureDialog1;
  static const FileDialogSpec OpenPictureDialog2;
  static const FileDialogSpec OpenPictureDialog3;
  static const FileDialogSpec SavePictureDialog1;
  static const FileDialogSpec SavePictureDialog2;

 private:
  IDialogs& dialogs_;
  std::string programDir_;
  std::string fallbackOutputDir_;
  std::unique_ptr<WindowOptions> options_;
  LabelSource previewLabel_;  // what the preview fills the text's placeholders from
  std::array<QWidget*, kControlCount> controls_{};
  FileDialogSpec openPictureDialog1_ = OpenPictureDialog1;  // its multi-select switch changes
  QTimer* previewTimer_ = nullptr;
  bool shown_ = false;
  bool previewPending_ = false;
  std::string previewSource_;  // the selected source file of the preview; empty for the sample
  // A selected bitmap source: Image5 shows its pixels unmarked and Image3,
  // when the marks allow, the same pixels marked.
  std::unique_ptr<MarkedInPlace> inPlace_;
  bool closePending_ = false;
  int longCommandDepth_ = 0;
};

}  // namespace sg
