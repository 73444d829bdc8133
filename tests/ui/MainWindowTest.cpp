// The main window's shell: first start, restore, save on close by either
// path, the standard error report, the wiring and the about window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "WindowFixture.h"
#include "app/ui/AboutWindow.h"
#include "app/ui/ErrorReport.h"
#include "compose/Options.h"
#include "gfx/Exception.h"

namespace sg::test {
namespace {

const std::string kTitle = "Sigilloro ver:1.0";

// Walks the INI text line by line and records every key as "section/key" in file order. Section
// headers set the current section, and lines that are neither a header nor contain '=' are
// ignored. For example, "[word]\nx=5" yields "word/x".
std::vector<std::string> KeysInOrder(const std::string& ini) {
  std::vector<std::string> keys;
  std::istringstream in(ini);
  std::string line, section;
  while (std::getline(in, line)) {
    // Dropping a trailing carriage return lets a file with CRLF line ends parse the same as one
    // with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      // For "[image]" find returns 6, so a length of 5 gives "image"; a header without ']' keeps
      // the rest of the line as its name.
      section = line.substr(1, line.find(']') - 1);
    } else if (auto eq = line.find('='); eq != std::string::npos) {
      keys.push_back(section + "/" + line.substr(0, eq));
    }
  }
  return keys;
}

// Returns the text after the first '=' of the first line whose "section/key" matches. The
// "<absent>" result tells a missing key apart from one saved with an empty value.
std::string ValueOf(const std::string& ini, const std::string& sectionKey) {
  std::istringstream in(ini);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      section = line.substr(1, line.find(']') - 1);
    } else if (auto eq = line.find('='); eq != std::string::npos) {
      if (section + "/" + line.substr(0, eq) == sectionKey) return line.substr(eq + 1);
    }
  }
  return "<absent>";
}

TEST_F(WindowTest, FirstStartWithoutSettingsFile) {
  Tf_main& w = Start();
  EXPECT_EQ(w.objectName(), "f_main");
  EXPECT_EQ(w.windowTitle().toStdString(), kTitle);
  EXPECT_TRUE(w.ckb_image->isChecked());
  EXPECT_TRUE(w.ckb_word->isChecked());
  EXPECT_EQ(w.ed_word->text().toStdString(), "版权所有:Orlinde");
  // The default choices of the two position groups on a first start.
  EXPECT_EQ(w.rg_image->ItemIndex(), 6);
  EXPECT_EQ(w.rg_word->ItemIndex(), 4);
  EXPECT_EQ(w.e_dir->text().toStdString(), programDir + "output/");
  EXPECT_TRUE(QDir(QString::fromStdString(programDir + "output")).exists());
  EXPECT_EQ(w.SpeedButton12->Tag, clGrayText);
  EXPECT_FALSE(w.Panel1->Caption().isEmpty());
  EXPECT_FALSE(w.ProgressBar1->isVisible());
  // The start-up step: the work area, the first page of both tab controls.
  EXPECT_EQ(w.frameGeometry(), w.screen()->availableGeometry());
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  EXPECT_EQ(w.PageControl2->currentWidget(), w.TabSheet3);
  // The sample is kept as the preview's source.
  EXPECT_EQ(w.Image5->Picture().Width(), 600);
  EXPECT_EQ(w.Image5->Picture().Height(), 401);
}

TEST_F(WindowTest, ControlsCarryTheirDesignedNamesAndRanges) {
  Tf_main& w = Start();
  for (const char* name :
       {"Panel1",        "Panel2",        "Panel3",        "Panel4",        "Panel5",        "Panel6",
        "Image1",        "Image2",        "Image3",        "Image4",        "Image5",        "Image6",
        "SpeedButton1",  "SpeedButton2",  "SpeedButton5",  "SpeedButton6",  "SpeedButton7",  "SpeedButton8",
        "SpeedButton9",  "SpeedButton10", "SpeedButton11", "SpeedButton12", "SpeedButton13", "SpeedButton14",
        "SpeedButton15", "SpeedButton16", "SpeedButton17", "SpeedButton18", "ListBox1",      "ListBox2",
        "PageControl1",  "PageControl2",  "TabSheet1",     "TabSheet2",     "TabSheet3",     "TabSheet4",
        "ProgressBar1",  "Timer1",        "b_output",      "Edt_word"}) {
    EXPECT_NE(w.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
  }
  for (const ControlSpec& entry : ControlTable()) {
    // The button tag and word font entries are skipped before the object lookup; only the
    // remaining entries must name a child of the window.
    if (entry.id == Control::SpeedButton12_Tag || entry.id == Control::Edt_word_Font) continue;
    QObject* control = w.findChild<QObject*>(QString::fromLatin1(entry.name));
    ASSERT_NE(control, nullptr) << entry.name;
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      EXPECT_EQ(spin->minimum(), entry.min) << entry.name;
      EXPECT_EQ(spin->maximum(), entry.max) << entry.name;
    }
    if (auto* list = qobject_cast<QComboBox*>(control)) {
      // The counts are asserted first, so a list shorter than the table stops the test rather than
      // reading past entry.items.
      ASSERT_EQ(list->count(), static_cast<int>(entry.items.size())) << entry.name;
      for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->itemText(i).toStdString(), entry.items[i]);
    }
  }
  EXPECT_TRUE(w.e_dir->isReadOnly());
  EXPECT_FALSE(w.Edt_word->isVisible());
  EXPECT_FALSE(w.Image5->isVisible());
  EXPECT_FALSE(w.Image6->isVisible());
  EXPECT_EQ(w.Panel2->height(), 65);
  EXPECT_EQ(w.Panel1->height(), 29);
  EXPECT_EQ(w.GroupBox2->width(), 246);
  EXPECT_EQ(w.GroupBox3->width(), 239);
  EXPECT_EQ(w.GroupBox5->width(), 486);
}

TEST_F(WindowTest, RadioCellsIndexColumnByColumn) {
  Tf_main& w = Start();
  // Cell 7 is the middle of the right column: below cell 6, right of cell 4.
  const QPoint c6 = w.rg_image->Cell(6)->geometry().center();
  const QPoint c7 = w.rg_image->Cell(7)->geometry().center();
  const QPoint c4 = w.rg_image->Cell(4)->geometry().center();
  EXPECT_EQ(c6.x(), c7.x());
  EXPECT_GT(c7.y(), c6.y());
  EXPECT_EQ(c4.y(), c7.y());
  EXPECT_GT(c7.x(), c4.x());
  // The click must reach both the group's own index and the option set the window exposes.
  QTest::mouseClick(w.rg_image->Cell(7), Qt::LeftButton);
  EXPECT_EQ(w.rg_image->ItemIndex(), 7);
  EXPECT_EQ(w.Options().rg_image(), 7);
}

// The name becomes the test's suffix through the lambda passed at instantiation. The ini text is
// written verbatim as the settings file, and check inspects the window that starts from it.
struct RestoreCase {
  const char* name;
  const char* ini;
  std::function<void(Tf_main&)> check;
};

class RestoreTest : public WindowTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, PreparedFileRestoresControls) {
  // The file is written before Start, so the window finds it while it starts.
  WriteFile(SettingsPath(), GetParam().ini);
  GetParam().check(Start());
}

// AllKinds sets one value in every section. Its output dir points below a folder that does not
// exist, and the check confirms that restoring it creates nothing there.
const RestoreCase kRestoreCases[] = {
    {"AllKinds",
     "[Water]\nimage=0\nword=1\n[image]\nTransparent=40\nPosition=2\nStretch=1\nxy=1\nx=12\ny=34\n"
     "[word]\nTransparent=70\nPosition=8\nty=1\nty_color=255\nlabel=Hello\nfont_name=Arial\nfont_size=20\n"
     "font_color=65280\nfont_charset=0\nfont_bold=1\nfont_Italic=0\nfont_Underline=1\nfont_StrikeOut=0\n"
     "xy=1\nx=5\ny=6\n[output]\ntype=4\ndir=/nonexistent-sigilloro/somewhere/\ncut=2\nwidth=640\nheight=480\n"
     "[bmp2gif]\ntm=1\ndelay=120\n",
     [](Tf_main& w) {
       EXPECT_FALSE(w.ckb_image->isChecked());
       EXPECT_EQ(w.e_image->value(), 40);
       EXPECT_EQ(w.rg_image->ItemIndex(), 2);
       EXPECT_TRUE(w.ckb_image_Stretch->isChecked());
       EXPECT_TRUE(w.Image3->Stretch());
       EXPECT_TRUE(w.ckb_image_xy->isChecked());
       EXPECT_EQ(w.e_image_x->value(), 12);
       EXPECT_EQ(w.e_image_y->value(), 34);
       EXPECT_EQ(w.e_word->value(), 70);
       EXPECT_EQ(w.rg_word->ItemIndex(), 8);
       EXPECT_TRUE(w.ckb_ty->isChecked());
       EXPECT_EQ(w.SpeedButton12->Tag, 255);
       EXPECT_EQ(w.ed_word->text(), "Hello");
       EXPECT_EQ(w.Edt_wordFont.Name, "Arial");
       EXPECT_EQ(w.Edt_wordFont.Size, 20);
       EXPECT_EQ(w.Edt_wordFont.Color, 65280);
       EXPECT_EQ(w.Edt_wordFont.Charset, 0);
       EXPECT_EQ(w.Edt_wordFont.Style, static_cast<unsigned>(fsBold | fsUnderline));
       EXPECT_EQ(w.cb_type->currentIndex(), 4);
       EXPECT_EQ(w.e_dir->text(), "/nonexistent-sigilloro/somewhere/");
       EXPECT_FALSE(QDir("/nonexistent-sigilloro").exists());
       EXPECT_EQ(w.cb_cut->currentIndex(), 2);
       EXPECT_EQ(w.e_width->value(), 640);
       EXPECT_EQ(w.e_height->value(), 480);
       EXPECT_TRUE(w.ckb_word_xy->isChecked());
       EXPECT_EQ(w.e_word_x->value(), 5);
       EXPECT_EQ(w.e_word_y->value(), 6);
       EXPECT_TRUE(w.ckb_gif->isChecked());
       EXPECT_EQ(w.e_gif->value(), 120);
     }},
    {"ValueRules",
     "[Water]\nimage=true\nword=\n[image]\nPosition=12\n[word]\nPosition=-5\n"
     "[output]\ntype=15\nwidth=0\nheight=0x1F\n[bmp2gif]\ndelay=abc\n",
     [](Tf_main& w) {
       // Neither "true" nor an empty value counts as checked.
       EXPECT_FALSE(w.ckb_image->isChecked());
       EXPECT_FALSE(w.ckb_word->isChecked());
       // A position above the last cell is clamped to 8, and one below zero leaves no cell chosen,
       // which gives -1.
       EXPECT_EQ(w.rg_image->ItemIndex(), 8);
       EXPECT_EQ(w.rg_word->ItemIndex(), -1);
       // An out-of-range type selects no entry at all and shows empty text.
       EXPECT_EQ(w.cb_type->currentIndex(), -1);
       EXPECT_EQ(w.cb_type->currentText(), "");
       // A width of 0 is raised to 1, and "0x1F" is read as hexadecimal, so it gives 31.
       EXPECT_EQ(w.e_width->value(), 1);
       EXPECT_EQ(w.e_height->value(), 31);
       // An unreadable delay gives 500.
       EXPECT_EQ(w.e_gif->value(), 500);
     }},
};

// Names each instance after its case, so a failure reads as
// Settings/RestoreTest.PreparedFileRestoresControls/AllKinds.
INSTANTIATE_TEST_SUITE_P(Settings, RestoreTest, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A font size that is no number: the error is shown once, and (mended) the
// restore goes on with the keys after it.
TEST_F(WindowTest, UnreadableFontSizeIsReportedAndRestoreGoesOn) {
  WriteFile(SettingsPath(), "[word]\nfont_size=abc\n[output]\ncut=1\n[bmp2gif]\ntm=1\n");
  // The expected box is queued before Start, because the report comes while the window restores
  // its settings.
  dialogs.Message("'abc' is not a valid integer value.", kTitle, MessageKind::Error);
  Tf_main& w = Start();
  // The unreadable size leaves 10. The keys after it (cut, tm) still apply, and the start-up steps
  // for the folder and geometry still run.
  EXPECT_EQ(w.Edt_wordFont.Size, 10);
  EXPECT_EQ(w.cb_cut->currentIndex(), 1);
  EXPECT_TRUE(w.ckb_gif->isChecked());
  EXPECT_EQ(w.e_dir->text().toStdString(), programDir + "output/");
  EXPECT_EQ(w.frameGeometry(), w.screen()->availableGeometry());
}

TEST_F(WindowTest, ProgramFolderNotWritableFallsBackToPictures) {
  // A program folder below a plain file can never be written, whoever runs the test.
  WriteFile(root + "/file", "x");
  // This folder cannot be made, because its parent is a plain file.
  programDir = root + "/file/program/";
  Tf_main& w = Start();
  // With the program folder unusable, the output folder becomes picturesOutput and is created.
  EXPECT_EQ(w.e_dir->text().toStdString(), picturesOutput);
  EXPECT_TRUE(QDir(QString::fromStdString(picturesOutput)).exists());
}

// Listed in the order the window writes them. SectionOrder regroups the list to match how the
// saved file lays the keys out.
const std::vector<std::string> kSavedKeys = {
    "Water/image", "image/Transparent", "image/Position", "Water/word", "word/Transparent", "word/Position", "word/ty",
    "word/ty_color", "word/label", "word/font_name", "word/font_size", "word/font_color", "word/font_charset",
    "word/font_bold", "word/font_Italic", "word/font_Underline", "word/font_StrikeOut", "image/Stretch", "output/type",
    "output/dir", "output/cut", "output/width", "output/height", "image/xy", "image/x", "image/y", "word/xy", "word/x",
    "word/y", "bmp2gif/tm", "bmp2gif/delay",
    // Later keys, after the 31.
    "image/size", "word/size", "image/margin", "word/margin", "image/tile", "word/tile", "image/tile_gap",
    "word/tile_gap", "word/angle", "word/outline", "word/outline_color", "word/outline_width", "output/shrink_only",
    "output/crop_anchor", "output/jpeg_mode", "output/orient", "output/metadata", "output/gif_palette",
    "output/animation"};

// The file groups keys by section, each section in the order its first key
// was written, each key in the order written.
std::vector<std::string> SectionOrder(const std::vector<std::string>& keys) {
  std::vector<std::string> sections;
  // The first pass collects the section names in first-seen order, with no duplicates.
  for (const auto& k : keys) {
    const std::string s = k.substr(0, k.find('/'));
    if (std::find(sections.begin(), sections.end(), s) == sections.end()) sections.push_back(s);
  }
  std::vector<std::string> ordered;
  // The second pass emits the keys section by section and keeps their relative order. For example,
  // {"Water/image", "image/Transparent", "Water/word"} becomes Water/image, Water/word,
  // image/Transparent.
  for (const auto& s : sections) {
    for (const auto& k : keys) {
      if (k.substr(0, k.find('/')) == s) ordered.push_back(k);
    }
  }
  return ordered;
}

struct CloseCase {
  const char* name;
  std::function<void(Tf_main&)> close;
};

class SaveOnCloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SaveOnCloseTest, WritesThe31KeysInOrderThenTheLaterOnes) {
  Tf_main& w = Start();
  // Four controls of different kinds are changed, so the saved values show that each kind is
  // written from its current state.
  w.e_image->setValue(55);
  w.rg_word->SetItemIndex(0);
  w.ed_word->setText(QStringLiteral("水印"));
  w.cb_type->setCurrentIndex(2);
  GetParam().close(w);
  // Either close path must hide the window and save the settings.
  EXPECT_FALSE(w.isVisible());
  const std::string ini = ReadFile(SettingsPath());
  EXPECT_EQ(KeysInOrder(ini), SectionOrder(kSavedKeys));
  EXPECT_EQ(ValueOf(ini, "image/Transparent"), "55");
  EXPECT_EQ(ValueOf(ini, "word/Position"), "0");
  EXPECT_EQ(ValueOf(ini, "word/label"), "水印");
  EXPECT_EQ(ValueOf(ini, "output/type"), "2");
  EXPECT_EQ(ValueOf(ini, "word/ty_color"), "-16777199");
  EXPECT_EQ(ValueOf(ini, "word/font_color"), "-16777208");
  // The output folder chosen on the first start is saved as is.
  EXPECT_EQ(ValueOf(ini, "output/dir"), programDir + "output/");
}

INSTANTIATE_TEST_SUITE_P(Close, SaveOnCloseTest,
                         ::testing::Values(CloseCase{"ExitButton", [](Tf_main& w) { w.SpeedButton1->click(); }},
                                           CloseCase{"CloseBox", [](Tf_main& w) { w.close(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, SettingsSurviveARestart) {
  Tf_main& first = Start();
  first.e_word_x->setValue(321);
  first.ckb_ty->setChecked(true);
  // Set through Options rather than a dialog, so the font takes its value without user input.
  first.Options().SetFont(Control::Edt_word_Font, TFont{"DejaVu Sans", 14, RGB(1, 2, 3), 0, fsItalic});
  first.close();
  // Destroying the first window makes Start build a fresh one that reads only the saved file.
  window.reset();
  Tf_main& second = Start();
  EXPECT_EQ(second.e_word_x->value(), 321);
  EXPECT_TRUE(second.ckb_ty->isChecked());
  EXPECT_EQ(second.Edt_wordFont, (TFont{"DejaVu Sans", 14, RGB(1, 2, 3), 0, fsItalic}));
}

// raise throws the exception, and shown is the text expected in the box. A full stop is added when
// the message ends in a letter or a Chinese character, or when it comes from a std::runtime_error.
// Messages ending in '!', '.' or ')' are shown unchanged.
struct ErrorCase {
  const char* name;
  std::function<void()> raise;
  const char* shown;
};

class ErrorReportTest : public WindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorReportTest, ShowsOneBoxAndTheWindowGoesOn) {
  Tf_main& w = Start();
  dialogs.Message(GetParam().shown, kTitle, MessageKind::Error);
  bool after = false;
  // Guard runs the lambda. The throw must end it before after is set, and the report must not
  // close the window.
  w.Guard([&] {
    GetParam().raise();
    after = true;
  });
  EXPECT_FALSE(after) << "the handler must not resume";
  EXPECT_TRUE(dialogs.Done());
  EXPECT_TRUE(w.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorReportTest,
    ::testing::Values(
        ErrorCase{"EndsInBang", [] { throw Exception("Gdiplus Error!"); }, "Gdiplus Error!"},
        ErrorCase{"EndsInDot", [] { throw Exception("Stopped."); }, "Stopped."},
        ErrorCase{"EndsInParenthesis", [] { throw EInvalidGraphic("Unknown picture file extension (.xyz)"); },
                  "Unknown picture file extension (.xyz)"},
        ErrorCase{"EndsInLetter", [] { throw EFileError("Unable to write to x.ini"); }, "Unable to write to x.ini."},
        ErrorCase{"EndsInChinese", [] { throw Exception("输出路径不存在"); }, "输出路径不存在."},
        ErrorCase{"NotOurs", [] { throw std::runtime_error("boom"); }, "boom."}),
    [](const auto& info) { return std::string(info.param.name); });

// A real handler that fails inside Qt's signal delivery: the save on close
// into a settings folder that cannot be made.
TEST_F(WindowTest, FailingSaveShowsTheErrorBoxOnce) {
  Tf_main& w = Start();
  // A plain file at blocker keeps the config folder below it from being made. XDG_CONFIG_HOME is
  // set after Start, so only the save on close meets the unusable folder.
  WriteFile(root + "/blocker", "x");
  setenv("XDG_CONFIG_HOME", (root + "/blocker/config").c_str(), 1);
  // The report adds a full stop, as it does for any message ending in a letter.
  dialogs.Message("Unable to write to " + root + "/blocker/config/VaZuraravev.ini.", kTitle, MessageKind::Error);
  w.SpeedButton1->click();
  EXPECT_TRUE(dialogs.Done());
}

TEST_F(WindowTest, SettingAControlByProgramRunsItsHandler) {
  Tf_main& w = Start();
  ASSERT_FALSE(w.PreviewPending());
  // A value changed by program marks the preview for rebuilding just as a user edit would.
  w.Options().SetValue(Control::e_image, 30);
  EXPECT_TRUE(w.PreviewPending());
  Settle();
  // The preview starts stretched whatever the unchanged check box says.
  EXPECT_TRUE(w.Image3->Stretch());
  w.Options().SetChecked(Control::ckb_image_Stretch, true);
  // Only the change runs the handler, so Stretch follows the final unchecked state.
  w.Options().SetChecked(Control::ckb_image_Stretch, false);
  EXPECT_FALSE(w.Image3->Stretch());
  // A list's index set by program runs nothing; the user's choice does.
  w.Options().SetItemIndex(Control::cb_cut, 2);
  EXPECT_FALSE(w.PreviewPending());
  // Emitting activated stands in for the user's pick and does run the handler.
  emit w.cb_cut->activated(1);
  EXPECT_TRUE(w.PreviewPending());
  Settle();
  // Setting the value a control already holds is no change.
  w.Options().SetValue(Control::e_image, 30);
  EXPECT_FALSE(w.PreviewPending());
}

TEST_F(WindowTest, Bmp2gifButtonShowsItsPage) {
  Tf_main& w = Start();
  w.SpeedButton17->click();
  EXPECT_EQ(w.PageControl2->currentWidget(), w.TabSheet4);
}

TEST_F(WindowTest, OutputOptionsPageFollowsBmp2gifAndSavesItsChoices) {
  Tf_main& w = Start();
  ASSERT_EQ(w.PageControl2->count(), 3);
  EXPECT_EQ(w.PageControl2->widget(2), w.TabSheet5);
  EXPECT_EQ(w.PageControl2->tabText(2), "输出选项");
  EXPECT_EQ(w.ckb_orient->text(), "按拍摄方向旋转");
  EXPECT_TRUE(w.TabSheet5->isAncestorOf(w.ckb_orient));
  EXPECT_TRUE(w.TabSheet5->isAncestorOf(w.cb_metadata));
  EXPECT_TRUE(w.ckb_orient->isChecked());
  EXPECT_EQ(w.cb_metadata->currentIndex(), 1);
  // Settling first clears the pending preview, so the check after the click reflects the click
  // alone.
  Settle();
  // The orientation changes what the preview shows.
  w.ckb_orient->click();
  EXPECT_TRUE(w.PreviewPending());
  Settle();
  w.cb_metadata->setCurrentIndex(2);
  w.close();
  const std::string saved = ReadFile(SettingsPath());
  // The five later output keys must appear together in this order. orient is 0 because of the
  // click, and metadata is 2 from the list.
  EXPECT_NE(saved.find("jpeg_mode=0\norient=0\nmetadata=2\ngif_palette=0\nanimation=0\n"), std::string::npos) << saved;
}

TEST_F(WindowTest, AboutWindowShowsItsTextsAndOpensLinks) {
  Tf_main& w = Start();
  // The handler runs when the about window is shown modally, and its return value becomes the
  // dialog's result.
  dialogs.Modal([](QDialog& d) {
    auto& about = dynamic_cast<Tf_about&>(d);
    EXPECT_EQ(about.windowTitle(), "关于......");
    EXPECT_EQ(about.size(), QSize(417, 232));
    EXPECT_EQ(about.Label2->text(), "(Ver1.0 2011-08-02)");
    EXPECT_TRUE(about.Label4->text().startsWith("EMAIL:"));
    EXPECT_TRUE(about.Label9->text().startsWith("QQ:"));
    EXPECT_EQ(about.Label8->text(), Tf_about::WebUrl().toString());
    EXPECT_FALSE(about.Label6->text().isEmpty());
    // Clicking the address label and the image both open the web address. The two contact labels
    // open their own addresses, and BitBtn1 closes the window.
    QTest::mouseClick(about.Label8, Qt::LeftButton);
    QTest::mouseClick(about.Image1, Qt::LeftButton);
    QTest::mouseClick(about.Label4, Qt::LeftButton);
    QTest::mouseClick(about.Label9, Qt::LeftButton);
    QTest::mouseClick(about.BitBtn1, Qt::LeftButton);
    return about.result();
  });
  w.SpeedButton2->click();
  // Each click records its URL in dialogs.opened in click order, so the four entries line up with
  // the four link clicks.
  ASSERT_EQ(dialogs.opened.size(), 4u);
  EXPECT_EQ(dialogs.opened[0], Tf_about::WebUrl());
  EXPECT_EQ(dialogs.opened[1], Tf_about::WebUrl());
  EXPECT_EQ(dialogs.opened[2].scheme(), "mailto");
  EXPECT_EQ(dialogs.opened[2], Tf_about::MailUrl());
  EXPECT_EQ(dialogs.opened[3], Tf_about::MessengerUrl());
  // The about window is gone once closed: nothing of it is left on the main window.
  EXPECT_EQ(w.findChild<Tf_about*>(), nullptr);
}

TEST_F(WindowTest, AboutLinksWithoutAHandlerNameTheAddress) {
  Tf_main& w = Start();
  dialogs.desktopHasHandler = false;
  dialogs.Modal([this](QDialog& d) {
    auto& about = dynamic_cast<Tf_about&>(d);
    // Each information box is queued just before the click that should show it.
    dialogs.Message(NoHandlerText(Tf_about::WebUrl().toString().toStdString()), "提示", MessageKind::Information);
    QTest::mouseClick(about.Label8, Qt::LeftButton);
    dialogs.Message(NoHandlerText(Tf_about::MailUrl().toString().toStdString()), "提示", MessageKind::Information);
    QTest::mouseClick(about.Label4, Qt::LeftButton);
    return QDialog::Accepted;
  });
  w.SpeedButton2->click();
  // Both attempts are still recorded even though no handler opens them.
  EXPECT_EQ(dialogs.opened.size(), 2u);
}

TEST_F(WindowTest, CaptionsCarryNoApplicationNameSuffix) {
  Start();
  // Qt appends a set display name to every window's caption ("提示 — Sigilloro ver:1.0").
  EXPECT_NE(QGuiApplication::applicationDisplayName().toStdString(), kTitle);
  // The caption comes from ApplicationTitle rather than the display name.
  EXPECT_EQ(ApplicationTitle(), kTitle);
  dialogs.Message("x.", kTitle, MessageKind::Error);
  // The queued box expects "x.", so ShowError adds the full stop here as well.
  window->ShowError("x");
}

}  // namespace
}  // namespace sg::test
