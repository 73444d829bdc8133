#include "compose/Compositor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "compose/Overlay.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Orientation.h"
#include "gfx/Picture.h"
#include "gfx/TextMask.h"

namespace sg {

namespace {

// While a number is being typed the box may read 0 or less; a bitmap cannot
// be that small, so the box is at least one pixel.
int BoxSide(int v) { return v < 1 ? 1 : v; }

void Fit(const TGraphic& source, TBitmap& working, const IOptionSet& options) {
  // A bitmap of the working layout drawn at its own size covers every pixel:
  // a plain copy, with nothing painted first.
  const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
  if (!bitmap || !working.CopyPixelsOf(*bitmap)) {
    working.SetHeight(source.Height());
    working.SetWidth(source.Width());
    working.Canvas().Draw(0, 0, source);
  }
  switch (options.cb_cut()) {
    case kCropSize: {
      const int boxW = BoxSide(options.e_width());
      const int boxH = BoxSide(options.e_height());
      const int anchor = std::clamp(options.cb_crop_anchor(), 0, 8);
      if (anchor != 0) {
        // The kept box sits in the anchor's cell: move it to the top-left
        // first, then cut as the top-left box is cut.
        const int keptW = std::min(working.Width(), boxW);
        const int keptH = std::min(working.Height(), boxH);
        const TPoint from = PlaceOverlay(anchor, working.Width(), working.Height(), keptW, keptH, false, 0, 0);
        if (from.x != 0 || from.y != 0) {
          const TBitmap whole(working);
          working.Canvas().CopyRect(TRect{0, 0, keptW, keptH}, whole,
                                    TRect{from.x, from.y, from.x + keptW, from.y + keptH});
        }
      }
      if (working.Width() > boxW) working.SetWidth(boxW);
      if (working.Height() > boxH) working.SetHeight(boxH);
      break;
    }
    case kScaleSize: {
      // A picture that already fits may keep its size.
      if (options.ckb_shrink_only() && working.Width() <= BoxSide(options.e_width()) &&
          working.Height() <= BoxSide(options.e_height()))
        break;
      const int boxW = BoxSide(options.e_width());
      working.SetWidth(boxW);
      const int boxH = BoxSide(options.e_height());
      working.SetHeight(boxH);
      working.Canvas().StretchDraw(TRect{0, 0, boxW, boxH}, source);
      break;
    }
    default:  // keep, and any index that names no rule
      break;
  }
}

void WhitenTransparent(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* px = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, px += 4)
      if (px[3] == 0) px[0] = px[1] = px[2] = 0xFF;
  }
}

}  // namespace

TPoint PlaceOverlay(int cell, int W, int H, int w, int h, bool customOn, int customX, int customY, int margin) {
  if (customOn) return TPoint{customX, customY};
  if (cell < 0 || cell > 8) return TPoint{margin, margin};
  const int column = cell / 3;
  const int row = cell % 3;
  // Integer halves truncate toward zero: an overlay 5 pixels wider than the
  // picture goes to -2, not -3.
  const int x = column == 0 ? margin : column == 1 ? (W - w) / 2 : W - w - margin;
  const int y = row == 0 ? margin : row == 1 ? (H - h) / 2 : H - h - margin;
  return TPoint{x, y};
}

void BlendOverlay(TBitmap& working, TBitmap& overlay, TPoint at, TColor key, int opacity) {
  overlay.SetPixelFormat(TPixelFormat::pf24bit);
  working.SetPixelFormat(TPixelFormat::pf24bit);

  // Clip in 64 bits: a position being typed may be near the integer limits.
  using I = std::int64_t;
  const I c0 = std::max<I>(0, -I{at.x});
  const I c1 = std::min<I>(overlay.Width(), I{working.Width()} - at.x);
  const I r0 = std::max<I>(0, -I{at.y});
  const I r1 = std::min<I>(overlay.Height(), I{working.Height()} - at.y);
  if (c0 >= c1 || r0 >= r1) return;

  // An opacity outside 0..100 extrapolates; 64-bit products keep that exact
  // for any value, and the clamp keeps each channel a byte.
  const I p = opacity;
  const I q = I{100} - p;
  const auto mix = [p, q](std::uint8_t pic, std::uint8_t ovl) -> std::uint8_t {
    const I v = (q * pic + p * ovl) / 100;  // truncates toward zero
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  const auto keyBits = static_cast<std::uint32_t>(key);
  const std::size_t count = static_cast<std::size_t>(c1 - c0);
  for (I r = r0; r < r1; ++r) {
    const std::uint8_t* src = overlay.ScanLine(static_cast<int>(r)) + 3 * c0;
    std::uint8_t* dst = working.ScanLine(static_cast<int>(at.y + r)) + 3 * (at.x + c0);
    for (std::size_t c = 0; c < count; ++c, src += 3, dst += 3) {
      const std::uint32_t color = src[2] | (std::uint32_t{src[1]} << 8) | (std::uint32_t{src[0]} << 16);
      if (color == keyBits) continue;
      dst[0] = mix(dst[0], src[0]);
      dst[1] = mix(dst[1], src[1]);
      dst[2] = mix(dst[2], src[2]);
    }
  }
}

void ConvertWatermarkPicture(const TPicture& picture, TBitmap& converted) {
  const TGraphic* g = picture.Graphic();
  if (!g) return;
  const std::string kind = g->ClassName();
  if (kind == "TIcon" || kind == "TMetafile") {
    // Drawn onto a fresh (white) bitmap: what the icon's mask or the
    // metafile leaves unpainted stays white and is keyed out.
    converted.SetHeight(g->Height());
    converted.SetWidth(g->Width());
    converted.Canvas().Draw(0, 0, *g);
    return;
  }
  converted.Assign(g);
  // Colours under full transparency are flattened to black; white keys them out.
  const auto* bmp = dynamic_cast<const TBitmap*>(g);
  const bool alpha = converted.AlphaValid() || (bmp && bmp->AlphaValid());
  if (alpha && converted.PixelFormat() == TPixelFormat::pf32bit) WhitenTransparent(converted);
}

namespace {

using I64 = std::int64_t;

// A fitted picture, or the part of one that a region bitmap holds.
struct Target {
  TBitmap& bmp;
  TPoint origin;  // the picture pixel at the bitmap's (0, 0)
  int W;          // the whole picture's size
  int H;
};

// Where the copies of one watermark go.
struct Layout {
  int boxW = 0;  // the size the grid cell places
  int boxH = 0;
  TRect overlay;              // the overlay, relative to the box's top-left
  std::vector<TPoint> boxes;  // every copy's box, top-left in picture pixels
};

I64 FloorDiv(I64 a, I64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
I64 CeilDiv(I64 a, I64 b) { return -FloorDiv(-a, b); }

// The one box at `at`, or with tiling every box a whole number of steps
// (box plus gap) away from it whose overlay still shows on the picture,
// row by row from the top-left.
void PlaceCopies(Layout& l, TPoint at, int W, int H, bool tile, int gap) {
  l.boxes.clear();
  if (!tile) {
    l.boxes.push_back(at);
    return;
  }
  const I64 stepX = std::max<I64>(1, I64{l.boxW} + gap);
  const I64 stepY = std::max<I64>(1, I64{l.boxH} + gap);
  // Copy k shows when at + k * step + overlay spans part of [0, W).
  const I64 kx0 = CeilDiv(I64{1} - at.x - l.overlay.right, stepX);
  const I64 kx1 = FloorDiv(I64{W} - 1 - at.x - l.overlay.left, stepX);
  const I64 ky0 = CeilDiv(I64{1} - at.y - l.overlay.bottom, stepY);
  const I64 ky1 = FloorDiv(I64{H} - 1 - at.y - l.overlay.top, stepY);
  for (I64 ky = ky0; ky <= ky1; ++ky)
    for (I64 kx = kx0; kx <= kx1; ++kx)
      l.boxes.push_back(TPoint{static_cast<int>(at.x + kx * stepX), static_cast<int>(at.y + ky * stepY)});
}

// Blends every copy of `l` into the target. `make` renders a window of the
// overlay (box-relative). Copies share one rendering of the whole overlay,
// so a region is marked exactly as the whole picture; only an overlay too
// large to hold is rendered per copy, as much of it as shows.
void DrawCopies(Target& t, const Layout& l, int opacity, const std::function<CoverageOverlay(const TRect&)>& make) {
  constexpr I64 kWholeOverlayLimit = I64{1} << 24;  // pixels
  const I64 ow = l.overlay.Width();
  const I64 oh = l.overlay.Height();
  if (ow <= 0 || oh <= 0) return;
  const I64 rx0 = t.origin.x, ry0 = t.origin.y;
  const I64 rx1 = rx0 + t.bmp.Width(), ry1 = ry0 + t.bmp.Height();
  const bool shared = ow * oh <= kWholeOverlayLimit;
  CoverageOverlay whole;
  bool rendered = false;
  for (const TPoint& box : l.boxes) {
    const I64 x0 = I64{box.x} + l.overlay.left, y0 = I64{box.y} + l.overlay.top;
    const I64 vx0 = std::max(x0, rx0), vy0 = std::max(y0, ry0);
    const I64 vx1 = std::min(x0 + ow, rx1), vy1 = std::min(y0 + oh, ry1);
    if (vx0 >= vx1 || vy0 >= vy1) continue;
    if (shared) {
      if (!rendered) whole = make(l.overlay), rendered = true;
      BlendCoverage(t.bmp, whole, TPoint{static_cast<int>(x0 - rx0), static_cast<int>(y0 - ry0)}, opacity);
      continue;
    }
    const TRect window{static_cast<int>(vx0 - box.x), static_cast<int>(vy0 - box.y), static_cast<int>(vx1 - box.x),
                       static_cast<int>(vy1 - box.y)};
    BlendCoverage(t.bmp, make(window), TPoint{static_cast<int>(vx0 - rx0), static_cast<int>(vy0 - ry0)}, opacity);
  }
}

// ---- Text

bool TextStageOn(const IOptionSet& options) { return options.ckb_word() && !options.ed_word().empty(); }

struct TextPlan {
  TextBlock block;
  int pad = 0;  // outline width, 0 without an outline
  bool shadow = false;
  double angle = 0;
  Layout layout;
};

// Past this the font engine's metrics overflow (a glyph of 13,000 pixels is
// already larger than most photographs); the error names the option rather
// than blaming the picture.
constexpr int kMaxTextSize = 10000;

TextPlan PlanText(const IOptionSet& options, int W, int H, const LabelSource& label) {
  const TFont font = options.Edt_word_Font();
  if (font.Size > kMaxTextSize)
    throw EInvalidGraphic("Text size " + std::to_string(font.Size) + " is too large: word/font_size takes at most " +
                          std::to_string(kMaxTextSize));
  int pixelSize = 0;
  if (const int percent = std::clamp(options.e_word_size(), 0, 100); percent > 0)
    pixelSize = PixelSizeForLineHeight(font, std::max(1, static_cast<int>(std::lround(H * (percent / 100.0)))));
  TextPlan plan{TextBlock(font, ExpandLabel(options.ed_word(), label, W, H), pixelSize), 0, false, 0, {}};
  plan.pad = options.ckb_word_outline() ? std::clamp(options.e_word_outline_width(), 1, 20) : 0;
  plan.shadow = options.ckb_ty();
  plan.angle = std::clamp(options.e_word_angle(), -180, 180);
  const int tw = plan.block.Width();
  const int th = plan.block.Height();
  const int pad = plan.pad;
  Layout& l = plan.layout;
  if (plan.angle == 0) {
    // Placed by the text's own extent: on the right and bottom cells the
    // extra shadow column and row fall outside and are clipped.
    l.boxW = tw;
    l.boxH = th;
    l.overlay = TRect{-pad, -pad, tw + 1 + pad, th + 1 + pad};
  } else {
    // The cell places the turned text's bounding box; the overlay bounds
    // the turned field of glyphs, shadow and outline about the same centre.
    const double rad = plan.angle * std::numbers::pi / 180;
    const double c = std::cos(rad), s = std::sin(rad);
    const auto extent = [](double v) { return static_cast<int>(std::ceil(v - 1e-6)); };
    l.boxW = extent(tw * std::abs(c) + th * std::abs(s));
    l.boxH = extent(tw * std::abs(s) + th * std::abs(c));
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const double fx : {-pad - tw / 2.0, tw / 2.0 + 1 + pad})
      for (const double fy : {-pad - th / 2.0, th / 2.0 + 1 + pad}) {
        // Counter-clockwise on a surface whose y grows downward.
        const double x = l.boxW / 2.0 + fx * c + fy * s;
        const double y = l.boxH / 2.0 - fx * s + fy * c;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    l.overlay = TRect{static_cast<int>(std::floor(minX)), static_cast<int>(std::floor(minY)),
                      static_cast<int>(std::ceil(maxX)), static_cast<int>(std::ceil(maxY))};
  }
  const TPoint at = PlaceOverlay(options.rg_word(), W, H, l.boxW, l.boxH, options.ckb_word_xy(), options.e_word_x(),
                                 options.e_word_y(), std::clamp(options.e_word_margin(), 0, 2000));
  PlaceCopies(l, at, W, H, options.ckb_word_tile(), std::clamp(options.e_word_gap(), 0, 2000));
  return plan;
}

// The text, its shadow and its outline as one overlay: the outline lowest,
// then the text, then the shadow, which covers the text where they meet.
CoverageOverlay RenderText(const TextPlan& plan, const TRect& window, TColor text, TColor shadow, TColor outline) {
  const int w = window.Width(), h = window.Height();
  TextPose pose;
  if (plan.angle == 0) {
    pose.x = -window.left;
    pose.y = -window.top;
  } else {
    pose.cx = plan.layout.boxW / 2.0 - window.left;
    pose.cy = plan.layout.boxH / 2.0 - window.top;
    pose.x = pose.cx - plan.block.Width() / 2.0;
    pose.y = pose.cy - plan.block.Height() / 2.0;
    pose.angle = plan.angle;
  }
  TextPose shifted = pose;
  shifted.x += 1;
  shifted.y += 1;

  struct Layer {
    CoverageMask mask;
    TRGBQuad color;
  };
  std::vector<Layer> layers;
  if (plan.pad > 0) {
    Layer& l = layers.emplace_back(Layer{CoverageMask(w, h), QuadOf(ColorToRGB(outline))});
    plan.block.Render(l.mask, pose, plan.pad);
    if (plan.shadow) plan.block.Render(l.mask, shifted, plan.pad);
  }
  plan.block.Render(layers.emplace_back(Layer{CoverageMask(w, h), QuadOf(ColorToRGB(text))}).mask, pose);
  if (plan.shadow)
    plan.block.Render(layers.emplace_back(Layer{CoverageMask(w, h), QuadOf(ColorToRGB(shadow))}).mask, shifted);

  CoverageOverlay out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Layers stacked with "over"; a fully covering top layer leaves its
      // own colour exactly.
      double a = 0, b = 0, g = 0, r = 0;
      for (const Layer& layer : layers) {
        const double f = layer.mask.At(x, y) / 255.0;
        if (f == 0) continue;
        b = b * (1 - f) + layer.color.rgbBlue * f;
        g = g * (1 - f) + layer.color.rgbGreen * f;
        r = r * (1 - f) + layer.color.rgbRed * f;
        a = a * (1 - f) + f;
      }
      const long coverage = std::lround(a * 255);
      if (coverage == 0) continue;
      const auto channel = [a](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v / a), 0L, 255L));
      };
      out.At(x, y) = TRGBQuad{channel(b), channel(g), channel(r), static_cast<std::uint8_t>(coverage)};
    }
  return out;
}

void TextStage(Target& t, const IOptionSet& options, const LabelSource& label) {
  if (!TextStageOn(options)) return;
  const TFont font = options.Edt_word_Font();
  TCanvas& canvas = t.bmp.Canvas();
  canvas.Brush.Style = TBrushStyle::bsClear;
  canvas.Font = font;
  t.bmp.SetPixelFormat(TPixelFormat::pf24bit);
  const TextPlan plan = PlanText(options, t.W, t.H, label);
  if (plan.block.Blank()) return;
  const TColor shadow = options.SpeedButton12_Tag();
  const TColor outline = options.b_outline_color();
  DrawCopies(t, plan.layout, options.e_word(),
             [&](const TRect& window) { return RenderText(plan, window, font.Color, shadow, outline); });
}

// ---- Image

struct ImagePlan {
  int ownW = 0;  // the converted picture
  int ownH = 0;
  Layout layout;  // boxW x boxH: the size drawn
};

ImagePlan PlanImage(const IOptionSet& options, int W, int H) {
  ImagePlan plan;
  if (const TGraphic* g = options.WatermarkPicture().Graphic()) {
    plan.ownW = g->Width();
    plan.ownH = g->Height();
    // The picture stands upright as a source does.
    if (options.ckb_orient() && SwapsSides(OrientationOf(*g))) std::swap(plan.ownW, plan.ownH);
  }
  Layout& l = plan.layout;
  l.boxW = plan.ownW;
  l.boxH = plan.ownH;
  const int percent = std::clamp(options.e_image_size(), 0, 100);
  if (percent > 0 && plan.ownW > 0 && plan.ownH > 0) {
    // Far beyond any picture, but never past what int arithmetic holds.
    constexpr I64 kLimit = I64{1} << 24;
    const I64 w = std::clamp<I64>(std::llround(W * (percent / 100.0)), 1, kLimit);
    l.boxW = static_cast<int>(w);
    l.boxH = static_cast<int>(std::clamp<I64>(std::llround(static_cast<double>(plan.ownH) * w / plan.ownW), 1, kLimit));
  }
  l.overlay = TRect{0, 0, l.boxW, l.boxH};
  const TPoint at = PlaceOverlay(options.rg_image(), W, H, l.boxW, l.boxH, options.ckb_image_xy(), options.e_image_x(),
                                 options.e_image_y(), std::clamp(options.e_image_margin(), 0, 2000));
  PlaceCopies(l, at, W, H, options.ckb_image_tile(), std::clamp(options.e_image_gap(), 0, 2000));
  return plan;
}

bool HasRealAlpha(const TPicture& picture, const TBitmap& converted) {
  const auto* bmp = dynamic_cast<const TBitmap*>(picture.Graphic());
  return converted.PixelFormat() == TPixelFormat::pf32bit && (converted.AlphaValid() || (bmp && bmp->AlphaValid()));
}

void ImageStage(Target& t, const IOptionSet& options) {
  if (!options.ckb_image()) return;
  t.bmp.Canvas().Brush.Style = TBrushStyle::bsClear;
  t.bmp.SetPixelFormat(TPixelFormat::pf24bit);
  const ImagePlan plan = PlanImage(options, t.W, t.H);
  if (plan.ownW <= 0 || plan.ownH <= 0) return;
  TBitmap converted;
  const TPicture& picture = options.WatermarkPicture();
  ConvertWatermarkPicture(picture, converted);
  if (options.ckb_orient()) TurnUpright(converted, OrientationOf(converted));
  // White is transparent before any resampling, so no white fringe mixes in.
  const CoverageOverlay own = OverlayOfBitmap(converted, kWatermarkKey, HasRealAlpha(picture, converted));
  const Layout& l = plan.layout;
  const bool resized = l.boxW != plan.ownW || l.boxH != plan.ownH;
  DrawCopies(t, l, options.e_image(), [&](const TRect& window) {
    if (resized) return ResampledOverlay(own, l.boxW, l.boxH, window);
    CoverageOverlay part(window.Width(), window.Height());
    for (int y = 0; y < part.height; ++y) std::copy_n(&own.At(window.left, window.top + y), part.width, &part.At(0, y));
    return part;
  });
}

}  // namespace

void ApplyTextWatermark(TBitmap& working, const IOptionSet& options, const LabelSource& label) {
  Target t{working, TPoint{0, 0}, working.Width(), working.Height()};
  TextStage(t, options, label);
}

void ApplyImageWatermark(TBitmap& working, const IOptionSet& options) {
  Target t{working, TPoint{0, 0}, working.Width(), working.Height()};
  ImageStage(t, options);
}

void ApplyWatermarkStages(TBitmap& working, const IOptionSet& options, const LabelSource& label) {
  Target t{working, TPoint{0, 0}, working.Width(), working.Height()};
  TextStage(t, options, label);
  ImageStage(t, options);
}

void MarkRegion(TBitmap& region, TPoint origin, int W, int H, const IOptionSet& options, const LabelSource& label) {
  Target t{region, origin, W, H};
  TextStage(t, options, label);
  ImageStage(t, options);
}

std::vector<TRect> WatermarkFootprint(int W, int H, const IOptionSet& options, const LabelSource& label) {
  std::vector<TRect> rects;
  const auto add = [&](const Layout& l) {
    for (const TPoint& box : l.boxes) {
      const I64 x0 = std::max<I64>(0, I64{box.x} + l.overlay.left), y0 = std::max<I64>(0, I64{box.y} + l.overlay.top);
      const I64 x1 = std::min<I64>(W, I64{box.x} + l.overlay.right),
                y1 = std::min<I64>(H, I64{box.y} + l.overlay.bottom);
      if (x0 < x1 && y0 < y1)
        rects.push_back(TRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)});
    }
  };
  if (TextStageOn(options)) {
    const TextPlan plan = PlanText(options, W, H, label);
    if (!plan.block.Blank()) add(plan.layout);
  }
  if (options.ckb_image()) {
    const ImagePlan plan = PlanImage(options, W, H);
    if (plan.ownW > 0 && plan.ownH > 0) add(plan.layout);
  }
  return rects;
}

bool MarksSourceAsItIs(const TBitmap& source, const IOptionSet& options) {
  const int rule = options.cb_cut();
  const bool marking = TextStageOn(options) || options.ckb_image();
  const bool upright = !options.ckb_orient() || OrientationOf(source) == 1;
  return marking && upright && rule != kCropSize && rule != kScaleSize && source.PixelFormat() == TPixelFormat::pf24bit;
}

void ApplyWatermark(const TGraphic& source, TBitmap& working, const IOptionSet& options, const LabelSource& label) {
  // A stage leaves the bitmap at 24 bits. An empty bitmap converts for free,
  // so doing it first spares converting the whole fitted picture afterwards;
  // every colour is kept either way.
  const bool marking = TextStageOn(options) || options.ckb_image();
  if (marking && (working.Width() == 0 || working.Height() == 0)) working.SetPixelFormat(TPixelFormat::pf24bit);
  // The size rule, the grid and the custom points all go by the upright picture.
  const auto* stored = dynamic_cast<const TBitmap*>(&source);
  if (stored && options.ckb_orient() && OrientationOf(source) != 1) {
    Fit(UprightCopy(*stored, OrientationOf(source)), working, options);
  } else {
    Fit(source, working, options);
  }
  ApplyWatermarkStages(working, options, label);
}

}  // namespace sg
