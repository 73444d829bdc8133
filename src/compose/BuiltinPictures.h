#pragma once
// Pictures compiled into the program, drawn in code so they need no files:
// the default watermark and the preview's sample photograph. Both are built
// once, on first use (thread-safe), and are the same on every run.
#include "gfx/Picture.h"

namespace sg {

// 118 x 118, red artwork in at most 32 colours on pure white (the form's
// default watermark picture, Image4).
const TPicture& BuiltinWatermarkPicture();

// 600 x 401, 24 bits: a landscape that looks like a photograph (the preview's
// sample, Image3 / Image5).
const TPicture& BuiltinSamplePicture();

}  // namespace sg
