#include "compose/Compositor.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Picture.h"

namespace sg {

namespace {

// While a number is being typed the box may read 0 or less; a bitmap cannot
// be that small, so the box is at least one pixel.
int BoxSide(int v) { return v < 1 ? 1 : v; }

void Fit(const TGraphic& source, TBitmap& working, const IOptionSet& options) {
  working.SetHeight(source.Height());
  working.SetWidth(source.Width());
  working.Canvas().Draw(0, 0, source);
  switch (options.cb_cut()) {
    case kCropSize: {
      const int boxW = BoxSide(options.e_width());
      if (working.Width() > boxW) working.SetWidth(boxW);
      const int boxH = BoxSide(options.e_height());
      if (working.Height() > boxH) working.SetHeight(boxH);
      break;
    }
    case kScaleSize: {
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

TPoint PlaceOverlay(int cell, int W, int H, int w, int h, bool customOn, int customX, int customY) {
  if (customOn) return TPoint{customX, customY};
  if (cell < 0 || cell > 8) return TPoint{0, 0};
  const int column = cell / 3;
  const int row = cell % 3;
  // Integer halves truncate toward zero: an overlay 5 pixels wider than the
  // picture goes to -2, not -3.
  const int x = column == 0 ? 0 : column == 1 ? (W - w) / 2 : W - w;
  const int y = row == 0 ? 0 : row == 1 ? (H - h) / 2 : H - h;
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

void ApplyTextWatermark(TBitmap& working, const IOptionSet& options) {
  if (!options.ckb_word()) return;
  const std::string text = options.ed_word();
  if (text.empty()) return;

  const TFont font = options.Edt_word_Font();
  // Past this the font engine's metrics overflow (a glyph of 13,000 pixels
  // is already larger than most photographs).
  constexpr int kMaxTextSize = 10000;
  if (font.Size > kMaxTextSize)
    throw EInvalidGraphic("Text size " + std::to_string(font.Size) + " is too large: word/font_size takes at most " +
                          std::to_string(kMaxTextSize));
  TCanvas& canvas = working.Canvas();
  canvas.Brush.Style = TBrushStyle::bsClear;
  canvas.Font = font;
  const int tw = canvas.TextWidth(text);
  const int th = canvas.TextHeight(text);
  // Placed by the text's own extent: on the right and bottom cells the extra
  // shadow column and row fall outside and are clipped.
  const TPoint at = PlaceOverlay(options.rg_word(), working.Width(), working.Height(), tw, th,
                                 options.ckb_word_xy(), options.e_word_x(), options.e_word_y());

  if (tw >= TBitmap::kMaxSide || th >= TBitmap::kMaxSide)
    throw EInvalidGraphic("Text watermark of " + std::to_string(tw) + " x " + std::to_string(th) +
                          " pixels is too large (at most " + std::to_string(TBitmap::kMaxSide - 1) +
                          " a side): lower word/font_size, now " + std::to_string(font.Size));

  // Only the part of the text (and its shadow) that lands on the picture is
  // drawn: a huge font on a small picture costs the picture's size.
  using I = std::int64_t;
  const I x0 = std::max<I>(at.x, 0), x1 = std::min<I>(I{at.x} + tw + 1, working.Width());
  const I y0 = std::max<I>(at.y, 0), y1 = std::min<I>(I{at.y} + th + 1, working.Height());
  TBitmap overlay;
  if (x0 < x1 && y0 < y1) {
    overlay.SetWidth(static_cast<int>(x1 - x0));
    overlay.SetHeight(static_cast<int>(y1 - y0));
    const int dx = static_cast<int>(at.x - x0), dy = static_cast<int>(at.y - y0);
    TCanvas& oc = overlay.Canvas();
    oc.Brush.Style = TBrushStyle::bsClear;
    oc.Font = font;
    oc.TextOut(dx, dy, text);
    if (options.ckb_ty()) {
      // Drawn after the text, so the shadow covers it where they overlap.
      oc.Font.Color = options.SpeedButton12_Tag();
      oc.TextOut(dx + 1, dy + 1, text);
    }
  }
  // Even with nothing to draw the stage leaves the picture at 24 bits.
  BlendOverlay(working, overlay, TPoint{static_cast<int>(x0), static_cast<int>(y0)}, kWatermarkKey,
               options.e_word());
}

void ApplyImageWatermark(TBitmap& working, const IOptionSet& options) {
  if (!options.ckb_image()) return;
  TBitmap converted;
  ConvertWatermarkPicture(options.WatermarkPicture(), converted);
  const int w = converted.Width();
  const int h = converted.Height();
  const TPoint at = PlaceOverlay(options.rg_image(), working.Width(), working.Height(), w, h,
                                 options.ckb_image_xy(), options.e_image_x(), options.e_image_y());
  working.Canvas().Brush.Style = TBrushStyle::bsClear;

  TBitmap overlay;
  overlay.SetWidth(w);
  overlay.SetHeight(h);
  overlay.Canvas().Brush.Style = TBrushStyle::bsClear;
  const TRect all{0, 0, w, h};
  if (w > 0 && h > 0) overlay.Canvas().BrushCopy(all, converted, all, clWhite);
  BlendOverlay(working, overlay, at, kWatermarkKey, options.e_image());
}

void ApplyWatermarkStages(TBitmap& working, const IOptionSet& options) {
  ApplyTextWatermark(working, options);
  ApplyImageWatermark(working, options);
}

std::vector<TRect> WatermarkFootprint(int W, int H, const IOptionSet& options) {
  std::vector<TRect> rects;
  // The overlay's rectangle at `at`, clipped in 64 bits as BlendOverlay clips.
  const auto add = [&](TPoint at, int w, int h) {
    using I = std::int64_t;
    const I left = std::max<I>(0, at.x), top = std::max<I>(0, at.y);
    const I right = std::min<I>(W, I{at.x} + w), bottom = std::min<I>(H, I{at.y} + h);
    if (left < right && top < bottom)
      rects.push_back(TRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                            static_cast<int>(bottom)});
  };
  if (options.ckb_word() && !options.ed_word().empty()) {
    const std::string text = options.ed_word();
    TBitmap probe;
    TCanvas& canvas = probe.Canvas();
    canvas.Font = options.Edt_word_Font();
    const int tw = canvas.TextWidth(text);
    const int th = canvas.TextHeight(text);
    const TPoint at = PlaceOverlay(options.rg_word(), W, H, tw, th, options.ckb_word_xy(), options.e_word_x(),
                                   options.e_word_y());
    add(at, tw + 1, th + 1);  // the shadow's extra column and row
  }
  if (options.ckb_image()) {
    TBitmap converted;
    ConvertWatermarkPicture(options.WatermarkPicture(), converted);
    const int w = converted.Width();
    const int h = converted.Height();
    const TPoint at = PlaceOverlay(options.rg_image(), W, H, w, h, options.ckb_image_xy(), options.e_image_x(),
                                   options.e_image_y());
    add(at, w, h);
  }
  return rects;
}

void ApplyWatermark(const TGraphic& source, TBitmap& working, const IOptionSet& options) {
  // A stage leaves the bitmap at 24 bits. An empty bitmap converts for free,
  // so doing it first spares converting the whole fitted picture afterwards;
  // every colour is kept either way.
  const bool marking = (options.ckb_word() && !options.ed_word().empty()) || options.ckb_image();
  if (marking && (working.Width() == 0 || working.Height() == 0)) working.SetPixelFormat(TPixelFormat::pf24bit);
  Fit(source, working, options);
  ApplyWatermarkStages(working, options);
}

}  // namespace sg
