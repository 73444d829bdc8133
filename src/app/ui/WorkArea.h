#pragma once
// The start-up step's placement: the whole window, title bar and borders
// included, over the work area of its screen (the screen less the panels).
class QWidget;

namespace sg {

// Fits `window`'s frame to its screen's work area. An X11 window manager adds
// the frame some time after the window is shown, and only then are its
// extents known: until then the frame's corner is put at the work area's
// corner, and once they arrive the size is fitted again.
void FillWorkArea(QWidget& window);

}  // namespace sg
