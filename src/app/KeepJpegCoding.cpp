#include "app/KeepJpegCoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/Batch.h"
#include "codec/Colour.h"
#include "codec/Exif.h"
#include "codec/JpegCoefficients.h"
#include "codec/OutputMetadata.h"
#include "compose/Compositor.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"

namespace sg {

namespace {

int FloorTo(int v, int unit) { return v / unit * unit; }
int CeilTo(int v, int unit) { return (v + unit - 1) / unit * unit; }

bool Overlap(const TRect& a, const TRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The areas to decode: each footprint rectangle widened to whole MCUs and
// then by one MCU on every side (the decoder smooths chroma across block
// edges, so only pixels that far inside are exactly the full decode's),
// within the picture; overlapping areas are joined, so no area's inexact
// rim is written over another's exact pixels.
std::vector<TRect> DecodeAreas(const std::vector<TRect>& footprint, int mcuW, int mcuH, int W, int H) {
  std::vector<TRect> areas;
  for (const TRect& r : footprint) {
    areas.push_back(TRect{std::max(0, FloorTo(r.left, mcuW) - mcuW), std::max(0, FloorTo(r.top, mcuH) - mcuH),
                          std::min(W, CeilTo(r.right, mcuW) + mcuW), std::min(H, CeilTo(r.bottom, mcuH) + mcuH)});
  }
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < areas.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < areas.size() && !joined; ++j) {
        if (!Overlap(areas[i], areas[j])) continue;
        const TRect& a = areas[i];
        const TRect& b = areas[j];
        areas[i] = TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                         std::max(a.bottom, b.bottom)};
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
      }
    }
  }
  return areas;
}

// Blue-green-red of pixel x of a decoded row (24-bit, or 8-bit grey).
const std::uint8_t* PixelAt(const TBitmap& bmp, int y, int x, std::uint8_t grey[3]) {
  if (bmp.BitsPerPixel() == 24) return bmp.ScanLine(y) + 3 * x;
  grey[0] = grey[1] = grey[2] = bmp.ScanLine(y)[x];
  return grey;
}

}  // namespace

bool WantsKeptJpegCoding(const std::string& source, std::string_view extension, const IOptionSet& options) {
  if (extension != ".jpg" || !options.ckb_jpeg_mode()) return false;
  const std::string ext = GetFileExt(source);
  return ext == ".jpg" || ext == ".jpeg";
}

bool PreviewKeepingJpegCoding(const std::string& source, const IOptionSet& options, TBitmap& out,
                              const LabelSource& label) {
  if (!options.ckb_jpeg_mode()) return false;
  const int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
  if (row < 0 || !WantsKeptJpegCoding(source, FormatTable()[static_cast<std::size_t>(row)], options)) return false;
  std::string reason;
  auto bytes = MarkKeepingJpegCoding(source, options, reason, label);
  if (!bytes) return false;
  out = DecodeJpegFile(*bytes);
  // Shown in the screen's colours, as every other preview is.
  if (const PictureMetadata m = codec::ReadMetadata(*bytes); !m.icc.empty()) codec::ConvertToSrgb(out, m.icc);
  return true;
}

std::string KeptJpegFallbackNote(const std::string& reason) {
  return "re-encoded: output/jpeg_mode=1 cannot keep this JPEG's coding: " + reason;
}

std::optional<std::vector<std::uint8_t>> MarkKeepingJpegCoding(const std::string& source, const IOptionSet& options,
                                                               std::string& reason, const LabelSource& label) {
  const int rule = options.cb_cut();
  if (rule == kScaleSize && !options.ckb_shrink_only()) {
    reason = "the size rule scales the picture";
    return std::nullopt;
  }
  std::unique_ptr<JpegCoefficients> jpeg;
  try {
    jpeg = JpegCoefficients::ReadFile(source);
  } catch (const std::exception& e) {
    reason = std::string("it cannot be decoded (") + e.what() + ")";
    return std::nullopt;
  }
  if (!jpeg->Unsupported().empty()) {
    reason = jpeg->Unsupported();
    return std::nullopt;
  }
  // The coefficients are read as they are needed; data libjpeg cannot read
  // leaves the file to the re-encode, which reports it.
  try {
    const PictureMetadata metadata = codec::ReadMetadata(jpeg->File());
    // The picture stands upright before the size rule and the marks, as on a
    // full decode; whole MCUs turn without loss.
    const int orientation = metadata.orientation;
    const bool upright = options.ckb_orient() && orientation >= 2 && orientation <= 8;
    if (upright && !jpeg->TurnUpright(orientation)) {
      reason = "its EXIF orientation (" + std::to_string(orientation) + ") cannot turn " +
               std::to_string(jpeg->Width()) + " x " + std::to_string(jpeg->Height()) + " pixels in whole " +
               std::to_string(jpeg->McuWidth()) + " x " + std::to_string(jpeg->McuHeight()) + " MCUs";
      return std::nullopt;
    }
    // Labels read the source's EXIF tags as they do on a full decode.
    LabelSource labelWithExif = label;
    if (!labelWithExif.exifTag && !metadata.exif.empty()) {
      labelWithExif.exifTag = [exif = metadata.exif](std::string_view name) -> std::optional<std::string> {
        const std::optional<codec::Exif> parsed = codec::Exif::Parse(exif);
        return parsed ? parsed->Text(name) : std::nullopt;
      };
    }
    const int W = jpeg->Width(), H = jpeg->Height();
    const int mcuW = jpeg->McuWidth(), mcuH = jpeg->McuHeight();
    int outW = W, outH = H;
    if (rule == kScaleSize && !(W <= std::max(1, options.e_width()) && H <= std::max(1, options.e_height()))) {
      reason = "the size rule scales the picture";
      return std::nullopt;
    }
    if (rule == kCropSize) {
      outW = std::min(W, std::max(1, options.e_width()));
      outH = std::min(H, std::max(1, options.e_height()));
      const TPoint from = PlaceOverlay(std::clamp(options.cb_crop_anchor(), 0, 8), W, H, outW, outH, false, 0, 0);
      if (from.x != 0 || from.y != 0) {
        reason = "the crop box does not start at the top-left corner";
        return std::nullopt;
      }
      if ((outW != W && outW % mcuW != 0) || (outH != H && outH % mcuH != 0)) {
        reason = "the crop box " + std::to_string(outW) + " x " + std::to_string(outH) + " does not end on the " +
                 std::to_string(mcuW) + " x " + std::to_string(mcuH) + " MCUs";
        return std::nullopt;
      }
      jpeg->Crop(outW, outH);
    }

    const std::vector<TRect> areas =
        DecodeAreas(WatermarkFootprint(outW, outH, options, labelWithExif), mcuW, mcuH, W, H);
    jpeg->Prepare(areas);
    // All areas decode from the source's coefficients before any is coded again.
    std::vector<TBitmap> decodedAreas;
    decodedAreas.reserve(areas.size());
    for (const TRect& whole : areas) decodedAreas.push_back(jpeg->DecodeArea(whole));
    std::uint8_t grey[3];
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const TRect& whole = areas[i];
      const TBitmap& decoded = decodedAreas[i];
      // Pixels past a crop only gave the decoder its context.
      const TRect area{whole.left, whole.top, std::min(whole.right, outW), std::min(whole.bottom, outH)};
      TBitmap marked(area.Width(), area.Height(), TPixelFormat::pf24bit);
      for (int y = 0; y < area.Height(); ++y) {
        std::uint8_t* row = marked.ScanLine(y);
        for (int x = 0; x < area.Width(); ++x) std::memcpy(row + 3 * x, PixelAt(decoded, y, x, grey), 3);
      }
      MarkRegion(marked, TPoint{area.left, area.top}, outW, outH, options, labelWithExif);
      std::vector<std::uint8_t> changed(static_cast<std::size_t>(area.Width()) * area.Height(), 0);
      for (int y = 0; y < area.Height(); ++y) {
        const std::uint8_t* row = marked.ScanLine(y);
        for (int x = 0; x < area.Width(); ++x)
          changed[static_cast<std::size_t>(y) * area.Width() + x] =
              std::memcmp(row + 3 * x, PixelAt(decoded, y, x, grey), 3) != 0;
      }
      jpeg->Recode(area, marked, changed);
    }
    // The metadata the re-encode would write. The profile stays even when the
    // rest is stripped: the re-encode then converts the pixels to sRGB, which
    // the kept coding cannot do without a generation of loss, and pixels left
    // in another space without their profile would look wrong.
    PictureMetadata kept = MetadataForOutput(&metadata, options.Metadata(), upright, outW, outH);
    if (kept.icc.empty()) kept.icc = metadata.icc;
    return jpeg->Encode(JpegMetadataSegments(kept), true);
  } catch (const EInvalidGraphic& e) {
    reason = std::string("it cannot be decoded (") + e.what() + ")";
    return std::nullopt;
  }
}

}  // namespace sg
