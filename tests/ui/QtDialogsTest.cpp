// The program's real dialogs, answered by a test playing the user: what they
// show, and what they hand back on OK and on cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "WindowFixture.h"
#include "app/ui/Dialogs.h"
#include "app/ui/MainWindow.h"

namespace sg::test {
namespace {

// Acts on the next modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> act, int tries = 2000) {
  // The first try is posted with no delay; each later one waits 5 ms, so up to 2000 retries give
  // roughly ten seconds. The timer fires inside the dialog's own event loop while the call under
  // test blocks.
  QTimer::singleShot(tries == 2000 ? 0 : 5, [act, tries] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      act(w);
    } else if (tries > 0) {
      WhenModal(act, tries - 1);
    } else {
      // Inside a timer callback an assertion cannot abort the test, so a non-fatal failure is
      // recorded instead.
      ADD_FAILURE() << "no modal dialog came up";
    }
  });
}

// Each test gets a fresh temporary folder, removed along with the fixture. SetUp asserts that the
// folder was made before any test uses it.
class QtDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    dir = temp_.path().toStdString();
  }
  QtDialogs dialogs;
  std::string dir;

 private:
  QTemporaryDir temp_;
};

TEST_F(QtDialogsTest, OpenPicturesShowsTheLabelsAndReturnsTheChoice) {
  // The file must exist, because the dialog's own accept checks the chosen name.
  WriteFile(dir + "/DSC_0001.JPG", "x");
  QStringList filters;
  QString name;
  bool detailsHidden = false;
  bool hasPreview = false;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    name = d->objectName();
    filters = d->nameFilters();
    detailsHidden = d->testOption(QFileDialog::HideNameFilterDetails);
    hasPreview = d->findChild<QLabel*>(QStringLiteral("PicturePreview")) != nullptr;
    d->setDirectory(QString::fromStdString(dir));
    d->selectFile(QStringLiteral("DSC_0001.JPG"));
    static_cast<QDialog*>(d)->accept();  // the dialog's own OK: checks and completes the name
  });
  const auto chosen = dialogs.OpenPictures(nullptr, Tf_main::OpenPictureDialog1);
  EXPECT_EQ(chosen, (std::vector<std::string>{dir + "/DSC_0001.JPG"}));
  EXPECT_EQ(name, "OpenPictureDialog1");
  // There are ten filters. The first gathers every extension, and the others spell each extension
  // as bracket patterns that match either case.
  ASSERT_EQ(filters.size(), 10);
  EXPECT_TRUE(filters[0].startsWith("All (*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tiff;*.exif) ("));
  EXPECT_TRUE(filters[2].contains("*.[jJ][pP][gG]"));
  EXPECT_TRUE(filters[8].contains("*.[tT][iI][fF][fF]"));
  EXPECT_TRUE(detailsHidden);
  EXPECT_TRUE(hasPreview);
}

TEST_F(QtDialogsTest, CancelledOpenReturnsNothing) {
  WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_TRUE(dialogs.OpenPictures(nullptr, Tf_main::OpenPictureDialog2).empty());
}

TEST_F(QtDialogsTest, SaveAddsTheDefaultExtension) {
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->setDirectory(QString::fromStdString(dir));
    // The name is given without an extension; the dialog completes it with ".tif".
    d->selectFile(QStringLiteral("pages"));
    static_cast<QDialog*>(d)->accept();  // the dialog's own OK: checks and completes the name
  });
  EXPECT_EQ(dialogs.SavePicture(nullptr, Tf_main::SavePictureDialog1), dir + "/pages.tif");
}

TEST_F(QtDialogsTest, ErrorBoxHasTheIconCaptionTextAndOneButton) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  int buttons = 0;
  int width = 0, captionWidth = 0;
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    width = box->width();
    captionWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
    icon = box->icon();
    title = box->windowTitle();
    text = box->text();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  dialogs.MessageBox(nullptr, "Gdiplus Error!", "Sigilloro ver:1.0", MessageKind::Error);
  // The text is shorter than the caption: the box still shows the whole
  // caption beside the title bar's three buttons.
  EXPECT_GE(width, captionWidth + 3 * 28);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(title, "Sigilloro ver:1.0");
  EXPECT_EQ(text, "Gdiplus Error!");
  EXPECT_EQ(buttons, 1);
}

TEST_F(QtDialogsTest, FontDialogKeepsStyleAndCharsetOnOk) {
  // Accepting untouched must hand back the size, style, colour and charset it opened with.
  WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
  const TFont initial{"DejaVu Sans", 14, RGB(1, 2, 3), 134, fsBold | fsItalic};
  const auto chosen = dialogs.ChooseFont(nullptr, initial);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Size, 14);
  EXPECT_EQ(chosen->Style, static_cast<unsigned>(fsBold | fsItalic));
  EXPECT_EQ(chosen->Color, RGB(1, 2, 3));
  EXPECT_EQ(chosen->Charset, 134);
  WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  // Cancel yields no value rather than the initial font.
  EXPECT_FALSE(dialogs.ChooseFont(nullptr, initial).has_value());
}

TEST_F(QtDialogsTest, FontDialogOpensOnAFaceThisMachineLacksAndOkChangesNothing) {
  // A face this machine lacks must still appear in the family field and be current in the list,
  // and OK must return the font unchanged.
  const TFont initial{"宋体", 10, RGB(200, 10, 10), 134, fsUnderline};
  QString family, listed, size;
  WhenModal([&](QWidget* w) {
    family = w->findChild<QLineEdit*>(QStringLiteral("FontFamily"))->text();
    const QListWidgetItem* current = w->findChild<QListWidget*>(QStringLiteral("FontFamilies"))->currentItem();
    listed = current ? current->text() : QString();
    size = w->findChild<QLineEdit*>(QStringLiteral("FontSize"))->text();
    qobject_cast<QDialog*>(w)->accept();
  });
  const auto chosen = dialogs.ChooseFont(nullptr, initial);
  EXPECT_EQ(family, "宋体");
  EXPECT_EQ(listed, "宋体");
  EXPECT_EQ(size, "10");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, initial);
}

TEST_F(QtDialogsTest, FontDialogGivesBackWhatWasPicked) {
  const TFont initial{"宋体", 10, RGB(0, 0, 0), 134, 0};
  WhenModal([&](QWidget* w) {
    auto* families = w->findChild<QListWidget*>(QStringLiteral("FontFamilies"));
    const auto found = families->findItems(QStringLiteral("DejaVu Sans"), Qt::MatchFixedString);
    ASSERT_FALSE(found.isEmpty());
    families->setCurrentItem(found.front());
    // Row 3 of the style list adds both bold and italic, and the strike-out box adds the third
    // style flag.
    w->findChild<QListWidget*>(QStringLiteral("FontStyles"))->setCurrentRow(3);  // 粗斜体
    auto* sizes = w->findChild<QListWidget*>(QStringLiteral("FontSizes"));
    sizes->setCurrentItem(sizes->findItems(QStringLiteral("24"), Qt::MatchFixedString).front());
    w->findChild<QCheckBox*>(QStringLiteral("FontStrikeOut"))->setChecked(true);
    qobject_cast<QDialog*>(w)->accept();
  });
  const auto chosen = dialogs.ChooseFont(nullptr, initial);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Name, "DejaVu Sans");
  EXPECT_EQ(chosen->Size, 24);
  EXPECT_EQ(chosen->Style, static_cast<unsigned>(fsBold | fsItalic | fsStrikeOut));
  // The charset is carried over from the initial font.
  EXPECT_EQ(chosen->Charset, 134);
}

TEST_F(QtDialogsTest, QtsOwnDialogTextsAreChinese) {
  QString lookIn, accept;
  WhenModal([&](QWidget* w) {
    // Each lookup is guarded, so a dialog without these children leaves the strings empty and
    // fails the checks below rather than crashing.
    if (auto* label = w->findChild<QLabel*>(QStringLiteral("lookInLabel"))) lookIn = label->text();
    if (auto* box = w->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
      if (QPushButton* b = box->button(QDialogButtonBox::Open)) accept = b->text();
    }
    qobject_cast<QDialog*>(w)->reject();
  });
  dialogs.OpenPictures(nullptr, Tf_main::OpenPictureDialog2);
  EXPECT_EQ(lookIn, QString::fromUtf8("查找范围："));
  EXPECT_FALSE(accept.isEmpty());
  // The Open button must show a translated text, not Qt's English default.
  EXPECT_FALSE(accept.contains(QStringLiteral("Open"))) << accept.toStdString();
}

}  // namespace
}  // namespace sg::test
