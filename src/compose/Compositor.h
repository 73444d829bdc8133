#pragma once
// ApplyWatermark turns a source graphic into the picture the batch run writes
// and the preview shows: fit by the size rule, then the text watermark, then
// the image watermark (so the image lies over the text). Options are read
// from `options` during the call. Calls on different working bitmaps may run
// on different threads at once.
#include <cstdint>
#include <vector>

#include "compose/Label.h"
#include "compose/Options.h"
#include "gfx/Bitmap.h"
#include "gfx/Graphic.h"

namespace sg {

// One pixel of a 24-bit row.
struct TRGBTriple {
  std::uint8_t rgbtBlue = 0;
  std::uint8_t rgbtGreen = 0;
  std::uint8_t rgbtRed = 0;
};

// Key colour of both watermark stages: overlay pixels of exactly this colour
// are left out.
constexpr TColor kWatermarkKey = clWhite;

// Size rules of cb_cut.
enum SizeRule : int { kKeepSize = 0, kCropSize = 1, kScaleSize = 2 };

// The working bitmap keeps its state from the previous call (a clear brush
// paints nothing new when it grows), as a batch reusing one bitmap expects.
// Sizes in e_width / e_height below 1 count as 1. `label` is the picture the
// text's placeholders are filled from (the default: the built-in sample).
void ApplyWatermark(const TGraphic& source, TBitmap& working, const IOptionSet& options, const LabelSource& label = {});

// Whether ApplyWatermark of `source` would give a copy of it marked in
// place: the keep-size rule, a 24-bit source that is not to be turned, and
// a stage that blends (which makes the working bitmap 24 bits too). Then the
// stages may run on the source's own pixels, sparing a copy of a photograph.
bool MarksSourceAsItIs(const TBitmap& source, const IOptionSet& options);

// Top-left of a w x h overlay on a W x H picture: grid cell 0..8 (columns of
// three, top to bottom; -1 or anything else: top left), or the custom point.
// The edge cells keep `margin` pixels from the picture's edges; the centre
// cells keep their centre on that axis.
TPoint PlaceOverlay(int cell, int W, int H, int w, int h, bool customOn, int customX, int customY, int margin = 0);

// The two watermark stages on part of a fitted W x H picture: `region`
// holds its pixels from `origin` on, and comes out exactly as those pixels
// of the whole picture would (the stages change each pixel on its own).
void MarkRegion(TBitmap& region, TPoint origin, int W, int H, const IOptionSet& options, const LabelSource& label = {});

// Blends `overlay` into `working` with its top-left at `at`: pixels of exactly
// `key` are skipped, others mix per channel as ((100 - p) * pic + p * ovl) / 100
// truncated toward zero and clamped to 0..255; parts outside are clipped.
// Converts both bitmaps to 24 bits.
void BlendOverlay(TBitmap& working, TBitmap& overlay, TPoint at, TColor key, int opacity);

constexpr std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

constexpr TColor PixelToColor(const TRGBTriple& p) {
  return static_cast<TColor>(p.rgbtRed | (p.rgbtGreen << 8) | (p.rgbtBlue << 16));
}

// The two watermark stages, as ApplyWatermark runs them (each checks its own
// switch: ckb_word with a non-empty ed_word, ckb_image).
void ApplyTextWatermark(TBitmap& working, const IOptionSet& options, const LabelSource& label = {});
void ApplyImageWatermark(TBitmap& working, const IOptionSet& options);

// The stages after fitting: the text watermark, then the image watermark.
// ApplyWatermark is Fit followed by this.
void ApplyWatermarkStages(TBitmap& working, const IOptionSet& options, const LabelSource& label = {});

// Rectangles, clipped to a W x H fitted picture, outside of which
// ApplyWatermarkStages changes no pixel (it may leave pixels inside them
// unchanged too): one per watermark copy drawn, tiles and turned text
// included, the text's copies first. Empty when no stage would draw. Whoever
// changes where a stage draws changes this with it: writers that re-code
// only the marked part of a picture rely on it.
std::vector<TRect> WatermarkFootprint(int W, int H, const IOptionSet& options, const LabelSource& label = {});

// The watermark picture converted as the image stage does it: icons and
// metafiles drawn onto white, anything else by its own conversion; pixels of
// a bitmap with a real alpha channel that are fully transparent become white.
void ConvertWatermarkPicture(const TPicture& picture, TBitmap& converted);

}  // namespace sg
