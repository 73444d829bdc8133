#pragma once
// GIF output beyond the one-frame picture: an animated GIF source written as
// ".gif" with every frame marked (output/animation), and the preview of a
// GIF output whose palette is fitted to the picture (output/gif_palette).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/Label.h"
#include "compose/Options.h"
#include "gfx/Bitmap.h"
#include "gfx/Graphic.h"

namespace sg {

// The file an animated GIF `source` becomes when the options keep its
// animation and `extension` is ".gif": every frame as the logical screen
// shows it, fitted and marked like a picture, each written whole at (0, 0)
// with the source frame's delay and disposal, the source's loop count and a
// local colour table from the options' reduction. A frame shown on a cleared
// screen has pure white transparent, as the one-frame output; a frame drawn
// over an earlier one stays opaque, or that frame would show through.
// Nothing (the one-frame path applies) when the option is off, the output
// is no GIF, the source is no GIF or has a single frame, or cannot be read
// (the one-frame path reports that). EInvalidGraphic when there is more to
// mark than kMaxAnimationPixels.
std::optional<std::vector<std::uint8_t>> MarkAnimatedGif(const std::string& source, std::string_view extension,
                                                         const IOptionSet& options, const LabelSource& label);

// Frames times screen pixels an animated output may mark.
inline constexpr std::uint64_t kMaxAnimationPixels = std::uint64_t{1} << 31;

// What the preview shows of a source written as ".gif" when an option of
// the GIF output changes it: the first frame as the animation shows it, and
// with a fitted palette the colours the file will hold. False when neither
// applies; the caller then composes as usual.
bool PreviewGifOutput(const std::string& source, const TGraphic& loaded, const IOptionSet& options, TBitmap& out,
                      const LabelSource& label);

}  // namespace sg
