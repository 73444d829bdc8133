#pragma once
// The option set over the main window's live controls: every read asks the
// control, every write goes to the control, whose change handler then runs
// exactly as for a user's change (a drop-down list's index runs none).
#include "compose/Options.h"

namespace sg {

class Tf_main;

class WindowOptions : public IOptionSet {
 public:
  explicit WindowOptions(Tf_main& window) : w_(window) {}

  const TPicture& WatermarkPicture() const override;

 protected:
  bool GetChecked(Control c) const override;
  void PutChecked(Control c, bool on) override;
  std::string GetText(Control c) const override;
  void PutText(Control c, const std::string& text) override;
  int GetItemIndex(Control c) const override;
  void PutItemIndex(Control c, int index) override;
  int GetTag(Control c) const override;
  void PutTag(Control c, int value) override;
  TFont GetFont(Control c) const override;
  void PutFont(Control c, const TFont& font) override;

 private:
  template <class T>
  T* As(Control c) const;

  Tf_main& w_;
};

}  // namespace sg
