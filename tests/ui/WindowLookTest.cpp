// How the window looks to a user at its design size (also run at scale factor
// 1.5): one face in every control, no text cut off and no control over
// another, tool tips where there is no label, a visible mark on the control
// that has focus, both position grids alike and no empty bands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <set>

#include "WindowFixture.h"
#include "app/ui/AboutWindow.h"

namespace sg::test {
namespace {

void Layout(QWidget& w) {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  if (w.layout()) w.layout()->activate();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The controls a user reads or works: what shows text or takes input.
bool IsControl(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QListWidget*>(w) || qobject_cast<const TImage*>(w) ||
         qobject_cast<const QTabWidget*>(w);
}

// A control inside another control (a spin box's line edit, a tab bar's
// scroll buttons) is part of it.
bool InsideAControl(const QWidget* w, const QWidget* root) {
  for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
    if (IsControl(p)) return true;
  }
  return false;
}

std::vector<QWidget*> VisibleControls(QWidget& root) {
  std::vector<QWidget*> found;
  for (QWidget* w : root.findChildren<QWidget*>()) {
    if (w->isVisible() && IsControl(w) && !InsideAControl(w, &root)) found.push_back(w);
  }
  return found;
}

std::string Name(const QWidget* w) {
  const QString text = qobject_cast<const QLabel*>(w)            ? static_cast<const QLabel*>(w)->text()
                       : qobject_cast<const QAbstractButton*>(w) ? static_cast<const QAbstractButton*>(w)->text()
                                                                 : QString();
  return std::string(w->metaObject()->className()) + " " + (w->objectName() + " \"" + text + "\"").toStdString();
}

// Every page of both tab controls in turn, laid out.
template <class Check>
void OnEveryPage(Tf_main& w, Check check) {
  for (int p1 = 0; p1 < w.PageControl1->count(); ++p1) {
    for (int p2 = 0; p2 < w.PageControl2->count(); ++p2) {
      w.PageControl1->setCurrentIndex(p1);
      w.PageControl2->setCurrentIndex(p2);
      Layout(w);
      SCOPED_TRACE("pages " + w.PageControl1->tabText(p1).toStdString() + " and " +
                   w.PageControl2->tabText(p2).toStdString());
      check();
    }
  }
}

// Text a control needs to show whole, beyond its frame: empty for controls
// that show no fixed text.
int TextRoomNeeded(const QWidget* c) {
  if (auto* label = qobject_cast<const QLabel*>(c)) {
    if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull()) return 0;
    return label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
  }
  if (auto* box = qobject_cast<const QComboBox*>(c)) {
    return box->fontMetrics().horizontalAdvance(box->currentText()) + 16;  // the arrow's room
  }
  if (auto* button = qobject_cast<const QAbstractButton*>(c)) {
    if (button->text().isEmpty()) return 0;
    const int indicator = qobject_cast<const QCheckBox*>(c) || qobject_cast<const QRadioButton*>(c) ? 18 : 0;
    return button->fontMetrics().horizontalAdvance(button->text()) + indicator + 6;
  }
  return 0;
}

class WindowLook : public WindowTest {
 protected:
  Tf_main& StartAtDesignSize() {
    Tf_main& w = Start();
    w.resize(928, 579);
    Layout(w);
    return w;
  }
};

TEST_F(WindowLook, EveryControlUsesTheWindowsFace) {
  Tf_main& w = Start();
  const std::string face = QFontInfo(w.font()).family().toStdString();
  // A Chinese face of the "宋体" style, not a fallback picked per script.
  EXPECT_EQ(face, "AR PL UMing CN");
  for (QWidget* c : w.findChildren<QWidget*>()) {
    if (c == w.Edt_word) continue;  // carries the watermark's font, never shown
    EXPECT_EQ(QFontInfo(c->font()).family().toStdString(), face) << Name(c);
  }
  dialogs.Modal([&](QDialog& d) {
    auto& about = dynamic_cast<Tf_about&>(d);
    for (QWidget* c : about.findChildren<QWidget*>()) {
      if (c == about.Label1) continue;
      EXPECT_EQ(QFontInfo(c->font()).family().toStdString(), face) << Name(c);
    }
    // The calligraphic title face resolves to the installed brush face.
    EXPECT_EQ(QFontInfo(about.Label1->font()).family().toStdString(), "AR PL UKai CN");
    return QDialog::Accepted;
  });
  w.SpeedButton2->click();
}

TEST_F(WindowLook, NoTextIsCutOffAndNoControlCoversAnother) {
  Tf_main& w = StartAtDesignSize();
  OnEveryPage(w, [&] {
    const std::vector<QWidget*> controls = VisibleControls(w);
    for (QWidget* c : controls) {
      EXPECT_GE(c->width(), TextRoomNeeded(c)) << Name(c) << " is cut off";
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        QWidget* a = controls[i];
        QWidget* b = controls[j];
        if (a->parentWidget() != b->parentWidget() || a == w.Image1 || b == w.Image1) continue;
        EXPECT_FALSE(a->geometry().intersects(b->geometry())) << Name(a) << " and " << Name(b) << " overlap";
      }
    }
  });
}

// The added pages hold more rows than the original ones: nothing of them
// may fall off the page or leave an empty band.
TEST_F(WindowLook, AddedPagesShowTheirRowsWhole) {
  Tf_main& w = StartAtDesignSize();
  w.PageControl1->setCurrentWidget(w.TabSheet6);
  w.PageControl2->setCurrentWidget(w.TabSheet5);
  Layout(w);
  auto* hint = w.findChild<QLabel*>(QStringLiteral("Label_placeholders"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(w.TabSheet6->rect().contains(hint->geometry())) << "the hint leaves the page";
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << "the hint's last line is cut";
  // The hint follows the last row, the room left goes below it.
  EXPECT_LE(hint->geometry().top() - w.e_word_outline_width->geometry().bottom(), 8);
  // Every row of "输出选项" reachable, none on another.
  auto* rows = w.findChild<QWidget*>(QStringLiteral("Panel7"));
  ASSERT_NE(rows, nullptr);
  for (QWidget* c : {static_cast<QWidget*>(w.ckb_shrink_only), static_cast<QWidget*>(w.ckb_jpeg_mode),
                     static_cast<QWidget*>(w.ckb_orient), static_cast<QWidget*>(w.cb_metadata),
                     static_cast<QWidget*>(w.ckb_gif_palette), static_cast<QWidget*>(w.ckb_animation)}) {
    EXPECT_TRUE(rows->rect().contains(c->geometry())) << Name(c);
    EXPECT_GE(c->width(), TextRoomNeeded(c)) << Name(c) << " is cut off";
  }
  EXPECT_LE(w.cb_metadata->geometry().bottom(), w.ckb_gif_palette->geometry().top());
}

TEST_F(WindowLook, AboutWindowShowsItsWholeAddress) {
  Tf_main& w = StartAtDesignSize();
  dialogs.Modal([&](QDialog& d) {
    auto& about = dynamic_cast<Tf_about&>(d);
    Layout(about);
    for (QLabel* label : about.findChildren<QLabel*>()) {
      EXPECT_GE(label->width(), TextRoomNeeded(label)) << Name(label) << " is cut off";
      EXPECT_TRUE(about.rect().contains(label->geometry())) << Name(label) << " leaves the window";
    }
    EXPECT_FALSE(about.Label8->geometry().intersects(about.Label9->geometry()));
    return QDialog::Accepted;
  });
  w.SpeedButton2->click();
}

TEST_F(WindowLook, OutputFolderShowsTheEndOfItsPathAndAllOfItAsToolTip) {
  Tf_main& w = StartAtDesignSize();
  const QString path = QStringLiteral("/home/someone/Pictures/holiday 2011/for the web/output/");
  w.e_dir->setText(path);
  Layout(w);
  EXPECT_TRUE(w.e_dir->toolTip().contains(path));
  EXPECT_EQ(w.e_dir->cursorPosition(), path.size());
  // Room for the part users recognise: the last two folder names.
  EXPECT_GE(w.e_dir->contentsRect().width(),
            w.e_dir->fontMetrics().horizontalAdvance(QStringLiteral("for the web/output/")));
}

TEST_F(WindowLook, ControlsWithoutALabelHaveToolTips) {
  Tf_main& w = Start();
  std::vector<QWidget*> unlabelled = {w.SpeedButton14, w.SpeedButton15, w.SpeedButton16, w.SpeedButton17,
                                      w.SpeedButton18, w.b_output,      w.ed_word,       w.cb_cut,
                                      w.e_dir,         w.Image4,        w.ListBox1,      w.ListBox2};
  for (int i = 0; i < 9; ++i) {
    unlabelled.push_back(w.rg_image->Cell(i));
    unlabelled.push_back(w.rg_word->Cell(i));
  }
  for (QWidget* c : unlabelled) EXPECT_FALSE(c->toolTip().isEmpty()) << Name(c);
}

TEST_F(WindowLook, TheControlWithFocusShowsIt) {
  Tf_main& w = StartAtDesignSize();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  OnEveryPage(w, [&] {
    for (QWidget* c : w.findChildren<QWidget*>()) {
      if (!c->isVisible() || !c->isEnabled() || !(c->focusPolicy() & Qt::TabFocus) || InsideAControl(c, &w)) continue;
      w.setFocus();
      Layout(w);
      const QImage before = c->grab().toImage();
      c->setFocus(Qt::TabFocusReason);
      Layout(w);
      ASSERT_TRUE(c->hasFocus()) << Name(c);
      EXPECT_NE(c->grab().toImage(), before) << Name(c) << " shows no focus";
    }
  });
}

TEST_F(WindowLook, FontAndShadowColourLookLikeButtons) {
  Tf_main& w = StartAtDesignSize();
  w.PageControl1->setCurrentWidget(w.TabSheet2);
  Layout(w);
  const QImage page = w.TabSheet2->grab().toImage();
  const qreal ratio = page.devicePixelRatio();
  const auto at = [&](int x, int y) { return page.pixel(qRound(x * ratio), qRound(y * ratio)); };
  for (TSpeedButton* b : {w.SpeedButton13, w.SpeedButton12}) {
    // A button's edge stands out from the page around it, without the mouse over it.
    const QRect r = b->geometry();
    const int y = r.center().y();
    EXPECT_NE(at(r.left(), y), at(r.left() - 2, y)) << Name(b);
    EXPECT_NE(at(r.center().x(), r.top()), at(r.center().x(), r.top() - 2)) << Name(b);
  }
}

// Cell centres' steps across and down, and the cells' gap.
struct GridSteps {
  int across, down, gap;
};

GridSteps StepsOf(const TRadioGroup& group) {
  const QRect first = group.Cell(0)->geometry();
  const QRect below = group.Cell(1)->geometry();
  const QRect right = group.Cell(3)->geometry();
  return {right.center().x() - first.center().x(), below.center().y() - first.center().y(),
          below.top() - first.bottom() - 1};
}

TEST_F(WindowLook, BothPositionGridsAreLaidOutAlike) {
  Tf_main& w = StartAtDesignSize();
  w.PageControl1->setCurrentWidget(w.TabSheet1);
  Layout(w);
  const GridSteps image = StepsOf(*w.rg_image);
  const QSize imageSize = w.rg_image->size();
  w.PageControl1->setCurrentWidget(w.TabSheet2);
  Layout(w);
  const GridSteps word = StepsOf(*w.rg_word);
  EXPECT_EQ(word.across, image.across);
  EXPECT_EQ(word.down, image.down);
  EXPECT_EQ(w.rg_word->size(), imageSize);
  EXPECT_GE(word.gap, 2) << "the cells touch";
}

// The largest height inside `group` that no control covers, between its first
// control and its last.
int LargestEmptyBand(QWidget& group) {
  std::vector<std::pair<int, int>> spans;
  for (QWidget* c : VisibleControls(group)) {
    const QRect r(c->mapTo(&group, QPoint(0, 0)), c->size());
    spans.emplace_back(r.top(), r.bottom());
  }
  std::sort(spans.begin(), spans.end());
  int band = 0;
  int reached = spans.empty() ? 0 : spans.front().second;
  for (const auto& [top, bottom] : spans) {
    band = std::max(band, top - reached - 1);
    reached = std::max(reached, bottom);
  }
  return band;
}

TEST_F(WindowLook, StepsTwoAndThreeHaveNoEmptyBands) {
  Tf_main& w = StartAtDesignSize();
  OnEveryPage(w, [&] {
    for (QWidget* box : {w.GroupBox2, w.GroupBox3, w.PageControl1->currentWidget(), w.PageControl2->currentWidget()}) {
      // Pages added beyond the four designed ones lay themselves out.
      if (box != w.GroupBox2 && box != w.GroupBox3 &&
          !std::set<QWidget*>{w.TabSheet1, w.TabSheet2, w.TabSheet3, w.TabSheet4}.count(box)) {
        continue;
      }
      EXPECT_LE(LargestEmptyBand(*box), 16) << box->objectName().toStdString();
    }
  });
}

}  // namespace
}  // namespace sg::test
