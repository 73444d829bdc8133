/*
 * Shows pictures that carry an ICC profile converted to sRGB, watermarking the preview first.
 */
#include "compose/Preview.h"

#include "codec/Colour.h"
#include "compose/Compositor.h"
#include "gfx/PictureMetadata.h"

namespace sg {

void ComposePreview(const TGraphic& source, TBitmap& working, const IOptionSet& options, const LabelSource& label) {
  ApplyWatermark(source, working, options, label);
  // The watermark is drawn on the source's pixels before the conversion.
  if (const PictureMetadata* m = source.Metadata(); m && !m->icc.empty()) codec::ConvertToSrgb(working, m->icc);
}

void ShowableInSrgb(TPicture& picture) {
  auto* bmp = dynamic_cast<TBitmap*>(picture.Graphic());
  // Graphics that are not bitmaps stay as loaded.
  if (!bmp) return;
  if (const PictureMetadata* m = bmp->Metadata(); m && !m->icc.empty()) codec::ConvertToSrgb(*bmp, m->icc);
}

}  // namespace sg
