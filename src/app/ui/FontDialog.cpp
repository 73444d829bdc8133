/*
 * A font dialog for the watermark text, with lists of faces, styles and sizes, an edit above the
 * face and size lists, effect check boxes, a colour button and a live sample. font_ holds the
 * starting font and the colour picked. Chosen builds the current font from font_ and the widgets,
 * and ShowSample redraws from that font on every change. BuildLists fills the lists before any
 * signal is connected, so filling them runs no handler.
 */
#include "app/ui/FontDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "gfx/Color.h"
#include "gfx/Text.h"

namespace sg {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Style list rows, in the Windows dialog's order.
constexpr std::array<unsigned, 4> kStyles = {0, fsItalic, fsBold, fsBold | fsItalic};
// kStyles and kStyleNames are parallel: row n of the style list means kStyles[n], so both must
// keep the same order and length.
const char* const kStyleNames[] = {"常规", "斜体", "粗体", "粗斜体"};
// Only bold and italic come from the style list; strike-out and underline come from the check
// boxes.
constexpr unsigned kStyleMask = fsBold | fsItalic;
// These are the size list rows; BuildLists adds the current size when it is not among them.
constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

QColor ToQColor(TColor c) {
  // The colour goes through ColorToRGB before its red, green and blue channels are split out.
  const TColor rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Selects the row whose text is `text`, if any, and scrolls it into view.
void SelectText(QListWidget* list, const QString& text) {
  // MatchFixedString without MatchCaseSensitive compares whole texts ignoring case, so typing
  // "arial" selects "Arial". When nothing matches, the current row is cleared, so the list never
  // shows a stale pick.
  const auto found = list->findItems(text, Qt::MatchFixedString);
  if (found.isEmpty()) {
    list->setCurrentRow(-1);
    return;
  }
  list->setCurrentItem(found.front());
  list->scrollToItem(found.front());
}

QListWidget* List(const char* name, QWidget* parent) {
  auto* list = new QListWidget(parent);
  // The object name identifies the widget for lookups such as findChild.
  list->setObjectName(QString::fromLatin1(name));
  return list;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace

TFontDialog::TFontDialog(QWidget* owner, const TFont& initial) : QDialog(owner), font_(initial) {
  setWindowTitle(Q("字体"));
  familyEdit_ = Edit("FontFamily", this);
  families_ = List("FontFamilies", this);
  styles_ = List("FontStyles", this);
  sizeEdit_ = Edit("FontSize", this);
  // Sizes typed by hand are limited to the validator's range of 1 to 1638.
  sizeEdit_->setValidator(new QIntValidator(1, 1638, sizeEdit_));
  sizes_ = List("FontSizes", this);
  // BuildLists runs before the connections below, so the setText and setCurrentRow calls it makes
  // reach no handler.
  BuildLists();

  auto* lists = new QGridLayout;
  auto caption = [this](const char* text, QWidget* buddy) {
    auto* label = new QLabel(Q(text), this);
    label->setBuddy(buddy);
    return label;
  };
  lists->addWidget(caption("字体(&F):", familyEdit_), 0, 0);
  lists->addWidget(caption("字形(&Y):", styles_), 0, 1);
  lists->addWidget(caption("大小(&S):", sizeEdit_), 0, 2);
  lists->addWidget(familyEdit_, 1, 0);
  lists->addWidget(sizeEdit_, 1, 2);
  lists->addWidget(families_, 2, 0);
  // The style list spans rows 1 and 2, because the style column has no edit above its list.
  lists->addWidget(styles_, 1, 1, 2, 1);
  lists->addWidget(sizes_, 2, 2);
  lists->setColumnStretch(0, 3);
  lists->setColumnStretch(1, 2);
  lists->setColumnStretch(2, 1);

  auto* effects = new QGroupBox(Q("效果"), this);
  strikeOut_ = new QCheckBox(Q("删除线(&K)"), effects);
  strikeOut_->setObjectName(QStringLiteral("FontStrikeOut"));
  strikeOut_->setChecked((initial.Style & fsStrikeOut) != 0);
  underline_ = new QCheckBox(Q("下划线(&U)"), effects);
  underline_->setObjectName(QStringLiteral("FontUnderline"));
  underline_->setChecked((initial.Style & fsUnderline) != 0);
  color_ = new QPushButton(effects);
  color_->setObjectName(QStringLiteral("FontColor"));
  color_->setToolTip(Q("选择文字颜色"));
  auto* colorRow = new QHBoxLayout;
  colorRow->addWidget(caption("颜色(&C):", color_));
  colorRow->addWidget(color_);
  colorRow->addStretch();
  auto* effectsLayout = new QVBoxLayout(effects);
  effectsLayout->addWidget(strikeOut_);
  effectsLayout->addWidget(underline_);
  effectsLayout->addLayout(colorRow);

  auto* sampleBox = new QGroupBox(Q("示例"), this);
  sample_ = new QLabel(sampleBox);
  sample_->setObjectName(QStringLiteral("FontSample"));
  sample_->setAlignment(Qt::AlignCenter);
  sample_->setMinimumSize(200, 64);
  auto* sampleLayout = new QVBoxLayout(sampleBox);
  sampleLayout->addWidget(sample_);

  auto* lower = new QHBoxLayout;
  lower->addWidget(effects);
  lower->addWidget(sampleBox, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists, 1);
  layout->addLayout(lower);
  layout->addWidget(buttons);
  resize(460, 400);

  // A pick in a list fills its edit; typing in an edit selects the matching row.
  connect(families_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    // The edit is set only when its text differs, which keeps the pick and the edit from feeding
    // each other. setText emits textChanged, which redraws the sample, but not textEdited, which
    // would reselect the row.
    if (!text.isEmpty() && familyEdit_->text() != text) familyEdit_->setText(text);
  });
  // textEdited comes only from typing, so a typed name selects its row or clears the selection.
  connect(familyEdit_, &QLineEdit::textEdited, this, [this](const QString& text) { SelectText(families_, text); });
  connect(familyEdit_, &QLineEdit::textChanged, this, [this] { ShowSample(); });
  connect(sizes_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    if (!text.isEmpty() && sizeEdit_->text() != text) sizeEdit_->setText(text);
  });
  connect(sizeEdit_, &QLineEdit::textEdited, this, [this](const QString& text) { SelectText(sizes_, text); });
  connect(sizeEdit_, &QLineEdit::textChanged, this, [this] { ShowSample(); });
  connect(styles_, &QListWidget::currentRowChanged, this, [this] { ShowSample(); });
  for (QCheckBox* box : {strikeOut_, underline_}) connect(box, &QCheckBox::toggled, this, [this] { ShowSample(); });
  connect(color_, &QPushButton::clicked, this, [this] {
    // getColor returns an invalid colour on cancel, which leaves font_ unchanged. The colour is
    // kept only in font_, and Chosen takes it from there.
    const QColor c = QColorDialog::getColor(ToQColor(font_.Color), this, Q("颜色"));
    if (!c.isValid()) return;
    font_.Color = RGB(c.red(), c.green(), c.blue());
    ShowColor();
    ShowSample();
  });
  // Paints the colour button and the sample for the starting font.
  ShowColor();
  ShowSample();
}

void TFontDialog::BuildLists() {
  const QString name = QString::fromStdString(font_.Name);
  QStringList names = QFontDatabase::families();
  // The face in use heads the list when this machine does not have it by that name.
  if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive)) names.prepend(name);
  families_->addItems(names);
  familyEdit_->setText(name);
  SelectText(families_, name);

  for (const char* style : kStyleNames) styles_->addItem(Q(style));
  // Example: Style fsBold|fsUnderline masks to fsBold, which selects row 2.
  const auto style = std::find(kStyles.begin(), kStyles.end(), font_.Style & kStyleMask);
  styles_->setCurrentRow(static_cast<int>(style - kStyles.begin()));

  std::vector<int> sizes(std::begin(kSizes), std::end(kSizes));
  // A size missing from the list goes in its sorted place, so 13 lands between 12 and 14. A zero
  // or negative size is not added, though the edit still shows it.
  if (std::find(sizes.begin(), sizes.end(), font_.Size) == sizes.end() && font_.Size > 0) {
    sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), font_.Size), font_.Size);
  }
  for (int size : sizes) sizes_->addItem(QString::number(size));
  sizeEdit_->setText(QString::number(font_.Size));
  // Selecting by the edit's text makes the selected row match exactly what the edit shows.
  SelectText(sizes_, sizeEdit_->text());
}

TFont TFontDialog::Chosen() const {
  // Starting from font_ keeps every field the dialog does not show. An empty face, or a size that
  // is not a positive number, leaves the old value.
  TFont out = font_;
  const QString family = familyEdit_->text().trimmed();
  if (!family.isEmpty()) out.Name = family.toStdString();
  bool ok = false;
  const int size = sizeEdit_->text().toInt(&ok);
  if (ok && size > 0) out.Size = size;
  const int row = styles_->currentRow();
  // With no row selected, the starting bold and italic are kept.
  unsigned style = row >= 0 && row < static_cast<int>(kStyles.size()) ? kStyles[static_cast<std::size_t>(row)]
                                                                      : (font_.Style & kStyleMask);
  if (strikeOut_->isChecked()) style |= fsStrikeOut;
  if (underline_->isChecked()) style |= fsUnderline;
  // Bits other than bold, italic, strike-out and underline pass through from font_. Example:
  // font_.Style fsBold|fsUnderline, with the italic row selected, underline unchecked and
  // strike-out checked, gives fsItalic|fsStrikeOut.
  out.Style = (font_.Style & ~(kStyleMask | fsStrikeOut | fsUnderline)) | style;
  return out;
}

void TFontDialog::ShowSample() {
  // Returns while the sample label is not yet built.
  if (!sample_) return;
  TFont shown = Chosen();
  sample_->setFont(ToQFont(shown));
  sample_->setText(Q("AaBbYyZz 微软中文"));
  QPalette colors = sample_->palette();
  colors.setColor(QPalette::WindowText, ToQColor(shown.Color));
  sample_->setPalette(colors);
}

void TFontDialog::ShowColor() {
  color_->setText(ToQColor(font_.Color).name());
  // Shows the colour's #rrggbb name on its own background. The text is white when lightness is
  // under 128 and black otherwise, so the name stays legible.
  color_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; min-width: 64px; }")
                            .arg(ToQColor(font_.Color).name(), ToQColor(font_.Color).lightness() < 128
                                                                   ? QStringLiteral("#ffffff")
                                                                   : QStringLiteral("#000000")));
}

}  // namespace sg
