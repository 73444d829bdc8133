#include "app/KeepJpegCoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/Batch.h"
#include "app/Paths.h"
#include "codec/JpegCoefficients.h"
#include "compose/Compositor.h"
#include "gfx/Canvas.h"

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

bool PreviewKeepingJpegCoding(const std::string& source, const IOptionSet& options, TBitmap& out) {
  if (!options.ckb_jpeg_mode()) return false;
  const int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
  if (row < 0 || !WantsKeptJpegCoding(source, FormatTable()[static_cast<std::size_t>(row)], options)) return false;
  std::string reason;
  auto bytes = MarkKeepingJpegCoding(source, options, reason);
  if (!bytes) return false;
  out = DecodeJpegFile(*bytes);
  return true;
}

std::string KeptJpegFallbackNote(const std::string& reason) {
  return "re-encoded: output/jpeg_mode=1 cannot keep this JPEG's coding: " + reason;
}

std::optional<std::vector<std::uint8_t>> MarkKeepingJpegCoding(const std::string& source, const IOptionSet& options,
                                                               std::string& reason) {
  const int rule = options.cb_cut();
  if (rule == kScaleSize) {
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
  const int W = jpeg->Width(), H = jpeg->Height();
  const int mcuW = jpeg->McuWidth(), mcuH = jpeg->McuHeight();
  int outW = W, outH = H;
  if (rule == kCropSize) {
    outW = std::min(W, std::max(1, options.e_width()));
    outH = std::min(H, std::max(1, options.e_height()));
    if ((outW != W && outW % mcuW != 0) || (outH != H && outH % mcuH != 0)) {
      reason = "the crop box " + std::to_string(outW) + " x " + std::to_string(outH) + " does not end on the " +
               std::to_string(mcuW) + " x " + std::to_string(mcuH) + " MCUs";
      return std::nullopt;
    }
    jpeg->Crop(outW, outH);
  }

  const std::vector<TRect> areas = DecodeAreas(WatermarkFootprint(outW, outH, options), mcuW, mcuH, W, H);
  if (!areas.empty()) {
    // The stages place their overlays by the picture's size, so they draw on
    // a bitmap of that size of which only the areas hold pixels; with a clear
    // brush nothing else of it is painted.
    TBitmap working;
    working.Canvas().Brush.Style = TBrushStyle::bsClear;
    working.SetPixelFormat(TPixelFormat::pf24bit);
    working.SetSize(outW, outH);
    std::vector<TBitmap> decoded;
    decoded.reserve(areas.size());
    std::uint8_t grey[3];
    for (const TRect& area : areas) {
      decoded.push_back(jpeg->DecodeArea(area));
      const TBitmap& pixels = decoded.back();
      for (int y = area.top; y < std::min(area.bottom, outH); ++y) {
        std::uint8_t* row = working.ScanLine(y);
        for (int x = area.left; x < std::min(area.right, outW); ++x)
          std::memcpy(row + 3 * x, PixelAt(pixels, y - area.top, x - area.left, grey), 3);
      }
    }
    ApplyWatermarkStages(working, options);
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const TRect area{areas[i].left, areas[i].top, std::min(areas[i].right, outW), std::min(areas[i].bottom, outH)};
      TBitmap marked(area.Width(), area.Height(), TPixelFormat::pf24bit);
      std::vector<std::uint8_t> changed(static_cast<std::size_t>(area.Width()) * area.Height(), 0);
      for (int y = 0; y < area.Height(); ++y) {
        const std::uint8_t* from = working.ScanLine(area.top + y) + 3 * area.left;
        std::memcpy(marked.ScanLine(y), from, static_cast<std::size_t>(3) * area.Width());
        for (int x = 0; x < area.Width(); ++x)
          changed[static_cast<std::size_t>(y) * area.Width() + x] =
              std::memcmp(from + 3 * x, PixelAt(decoded[i], y, x, grey), 3) != 0;
      }
      jpeg->Recode(area, marked, changed);
    }
  }
  return jpeg->Encode({}, true);
}

}  // namespace sg
