#pragma once
// What the preview shows: the screen is sRGB, so pictures in a colour profile
// of their own are shown converted, while outputs keep their pixels.
#include "compose/Label.h"
#include "compose/Options.h"
#include "gfx/Bitmap.h"
#include "gfx/Picture.h"

namespace sg {

// ApplyWatermark, then the result in sRGB when the source has a profile.
void ComposePreview(const TGraphic& source, TBitmap& working, const IOptionSet& options, const LabelSource& label = {});

// A loaded picture made fit to show: a bitmap in a profile becomes sRGB.
void ShowableInSrgb(TPicture& picture);

}  // namespace sg
