/*
 * Reads and writes options straight on the main window's controls, found in w_.controls_ at the
 * Control value's index. Every accessor goes through As, which casts the stored widget to the kind
 * it expects and throws when it is another kind. Spin edits are read and written as decimal text.
 * An item index goes to a drop-down list whenever one is stored there, and otherwise by the
 * control's spec to a radio group or a combo box. The font ignores which control is named: there
 * is one, kept in Edt_wordFont and shown on Edt_word.
 */
#include "app/ui/WindowOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "app/ui/MainWindow.h"
#include "gfx/Exception.h"
#include "gfx/Text.h"

namespace sg {

template <class T>
T* WindowOptions::As(Control c) const {
  auto* control = dynamic_cast<T*>(w_.controls_[static_cast<std::size_t>(c)]);
  // dynamic_cast gives null for a widget of another kind, so a wrong Control or kind becomes an
  // Exception naming the control from its spec, not a null dereference.
  if (!control) throw Exception(std::string("Control ") + SpecOf(c).name + " is not of the kind asked for");
  return control;
}

const TPicture& WindowOptions::WatermarkPicture() const { return w_.Image4->Picture(); }

bool WindowOptions::GetChecked(Control c) const { return As<QCheckBox>(c)->isChecked(); }

void WindowOptions::PutChecked(Control c, bool on) { As<QCheckBox>(c)->setChecked(on); }

std::string WindowOptions::GetText(Control c) const {
  // A spin edit's value becomes its decimal text, e.g. 40 gives "40".
  if (SpecOf(c).kind == ControlKind::kSpinEdit) return std::to_string(As<QSpinBox>(c)->value());
  return As<QLineEdit>(c)->text().toStdString();
}

void WindowOptions::PutText(Control c, const std::string& text) {
  if (SpecOf(c).kind == ControlKind::kSpinEdit) {
    auto* spin = As<QSpinBox>(c);
    int value = 0;
    // Text that ParseInteger rejects, such as "abc", sets the spin box's minimum instead.
    spin->setValue(ParseInteger(text, value) ? value : spin->minimum());
    return;
  }
  As<QLineEdit>(c)->setText(QString::fromStdString(text));
}

// A grid cell may also be offered as a drop-down list of the nine cells.
int WindowOptions::GetItemIndex(Control c) const {
  // Checked before the spec's kind, so a cell offered as a drop-down list is read by its list
  // index even where the spec says radio group.
  if (auto* list = qobject_cast<QComboBox*>(w_.controls_[static_cast<std::size_t>(c)])) return list->currentIndex();
  if (SpecOf(c).kind == ControlKind::kRadioGroup) return As<TRadioGroup>(c)->ItemIndex();
  return As<QComboBox>(c)->currentIndex();
}

void WindowOptions::PutItemIndex(Control c, int index) {
  if (auto* list = qobject_cast<QComboBox*>(w_.controls_[static_cast<std::size_t>(c)])) {
    list->setCurrentIndex(index);
    return;
  }
  if (SpecOf(c).kind == ControlKind::kRadioGroup) {
    As<TRadioGroup>(c)->SetItemIndex(index);
    return;
  }
  As<QComboBox>(c)->setCurrentIndex(index);
}

int WindowOptions::GetTag(Control c) const { return As<TSpeedButton>(c)->Tag; }

void WindowOptions::PutTag(Control c, int value) { As<TSpeedButton>(c)->Tag = value; }

// The Control argument is unused: every control shares the one word font.
TFont WindowOptions::GetFont(Control) const { return w_.Edt_wordFont; }

void WindowOptions::PutFont(Control, const TFont& font) {
  w_.Edt_wordFont = font;
  w_.Edt_word->setFont(ToQFont(font));
}

}  // namespace sg
