#pragma once
// A picture marked on its own pixels, with the pixels under the marks kept
// aside: the window shows a photograph marked without copying it, and an
// option change puts back and redraws only the parts the marks covered.
// The source and the marked picture are two graphics sharing the pixels.
#include <memory>

#include "compose/Label.h"
#include "compose/Options.h"
#include "gfx/Bitmap.h"

namespace sg {

class MarkedInPlace {
 public:
  explicit MarkedInPlace(std::unique_ptr<TBitmap> source);

  // Marks the pixels as ApplyWatermark marks a copy of the source, after
  // putting back what earlier marks covered. False, with the pixels left as
  // the source, when the result would not be the source marked where it
  // lies: another size or layout, a turn, a colour profile the preview
  // converts, or marks covering more than half of the picture (then a copy
  // costs less than keeping the covered parts aside).
  bool Mark(const IOptionSet& options, const LabelSource& label = {});
  // The pixels back to the source's.
  void Unmark();

  // The source's pixels, marked while marked.
  const TBitmap& Pixels() const;
  // The picture as marked now, and the source; both follow later changes.
  std::unique_ptr<TGraphic> MarkedGraphic() const;
  std::unique_ptr<TGraphic> SourceGraphic() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sg
