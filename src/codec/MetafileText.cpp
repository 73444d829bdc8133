// The metafile device: text.
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <numbers>

#include "codec/MetafileDevice.h"
#include "codec/MetafileDeviceSupport.h"
#include "gfx/Canvas.h"
#include "gfx/Text.h"

namespace sg::mf {

using namespace device;

// ---------------------------------------------------------------- text

void Device::TextOut(const QPointF& at, const QString& text, std::uint32_t options, const LRect* rect,
                     const std::vector<double>& dx) {
  // Text met while a path is being recorded is dropped whole: it adds nothing to the path and
  // draws nothing, not even the opaque rectangle.
  if (inPath_) return;
  QTransform t = Total();
  if (!Finite(t)) return;
  const bool useCp = state_.textAlign & kTaUpdateCp;
  // When the update-current-position bit is set, the stored current position is the anchor and
  // `at` is ignored. Either point goes through the total transform into device space.
  QPointF ref = t.map(useCp ? state_.curPos : at);
  // sx and sy are the lengths of the transform's x and y basis vectors, so they hold the scale
  // even under rotation; for example m11 = 0.6 and m12 = 0.8 give sx = 1.
  double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
  // A non-finite or out-of-range anchor stops everything, including the opaque rectangle below.
  if (!std::isfinite(ref.x()) || !std::isfinite(ref.y()) || std::fabs(ref.x()) > kMaxDeviceCoord ||
      std::fabs(ref.y()) > kMaxDeviceCoord)
    return;

  // The rectangle is filled before the empty-text and glyph-index checks, so a call with no
  // drawable text still paints it.
  if (rect && (options & kEtoOpaque)) {
    QRegion r = DeviceRectRegion(t, *rect, universe_) & EffectiveClip();
    if (!r.isEmpty()) {
      QPainter& p = P();
      p.setClipRegion(r);
      p.fillRect(r.boundingRect(), QColor::fromRgb(Opaque(state_.bkColor)));
    }
  }
  if (text.isEmpty() || (options & kEtoGlyphIndex)) return;

  const Font& lf = state_.font;
  TFont tf;
  tf.Name = lf.face.isEmpty() ? std::string("Arial") : lf.face.toStdString();
  QFont font = ToQFont(tf);
  // A negative height is the em height in logical units, scaled by sy: -12 with sy = 2 gives 24
  // pixels. Zero means 16 device pixels. A positive height is a cell height and is corrected just
  // below.
  double em = lf.height < 0 ? -static_cast<double>(lf.height) * sy : (lf.height == 0 ? 16.0 : lf.height * sy);
  if (!std::isfinite(em) || em > 4096) return;
  font.setPixelSize(std::max(1, RoundToInt(em)));
  if (lf.height > 0) {
    // A positive height is the cell height: ascent plus descent.
    QFontMetricsF fm(font);
    double cell = fm.ascent() + fm.descent();
    // The size is rescaled so that ascent plus descent comes close to the requested cell. For
    // example, em 20 with a measured cell of 23 gives round(400 / 23) = 17 pixels.
    if (cell > 0) font.setPixelSize(std::max(1, RoundToInt(em * em / cell)));
  }
  // A weight of 0 means 400. Other weights are clamped to 100..900, the same scale QFont::Weight
  // uses.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.weight == 0 ? 400 : lf.weight, 100, 900)));
  font.setItalic(lf.italic);
  font.setUnderline(lf.underline);
  font.setStrikeOut(lf.strikeOut);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setKerning(false);
  QFontMetricsF fm(font);
  // The rectangle is a generous box: text-length ems on each side of the anchor and two ems above
  // and below. A false return draws nothing.
  if (!Charge(QRectF(ref.x() - em * text.size(), ref.y() - em * 2, em * text.size() * 2, em * 4))) return;

  std::vector<double> adv;
  double total = 0;
  if (!dx.empty()) {
    adv.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
      // Each dx entry is a per-code-unit advance in logical units, scaled by sx. Units past the
      // end of dx, and non-finite entries, advance by 0.
      double a = i < static_cast<qsizetype>(dx.size()) ? dx[static_cast<std::size_t>(i)] * sx : 0;
      if (!std::isfinite(a)) a = 0;
      adv.push_back(a);
      total += a;
    }
  } else {
    // Without dx, the width is Qt's advance plus the extra character spacing, added once per code
    // unit.
    total = fm.horizontalAdvance(text) + state_.textCharExtra * sx * text.size();
  }
  double xoff = 0;
  std::uint32_t h = state_.textAlign & kTaHorizontalMask;
  // Centred text starts half the width left of the anchor, and right-aligned text ends at it; for
  // example, a total of 80 with centre alignment gives xoff = -40.
  if (h == kTaCenter)
    xoff = -total / 2;
  else if (h == kTaRight)
    xoff = -total;
  double yoff = 0;
  std::uint32_t v = state_.textAlign & kTaVerticalMask;
  // The baseline sits on the anchor for baseline alignment and is raised by the descent for bottom
  // alignment. Any other vertical value is treated as top, which lowers the baseline by the
  // ascent.
  if (v == kTaBaseline)
    yoff = 0;
  else if (v == kTaBottom)
    yoff = -fm.descent();
  else
    yoff = fm.ascent();

  QPainter& p = P();
  if (rect && (options & kEtoClipped)) p.setClipRegion(DeviceRectRegion(t, *rect, universe_) & EffectiveClip());
  // First the painter moves to the anchor. Then it rotates by the transform's own angle, and last
  // by the escapement, which is in tenths of a degree: 900 rotates by -90.
  p.translate(ref);
  // A turning transform turns the text with it, not only its anchor.
  if (!AxisAligned(t)) p.rotate(std::atan2(t.m12(), t.m11()) * 180 / std::numbers::pi);
  if (lf.escapement != 0) p.rotate(-lf.escapement / 10.0);
  // The background box is skipped when ETO_OPAQUE has already filled the rectangle. It spans the
  // full advance and ascent plus descent, measured from the baseline.
  if (state_.bkMode == kBkOpaque && !(options & kEtoOpaque)) {
    p.fillRect(QRectF(xoff, yoff - fm.ascent(), total, fm.ascent() + fm.descent()),
               QColor::fromRgb(Opaque(state_.bkColor)));
  }
  p.setFont(font);
  p.setPen(QColor::fromRgb(Opaque(state_.textColor)));
  if (adv.empty()) {
    // With no extra spacing, Qt lays out the whole run in one call. Otherwise each code unit is
    // drawn alone, and the extra is added after it.
    if (state_.textCharExtra == 0) {
      p.drawText(QPointF(xoff, yoff), text);
    } else {
      double x = xoff;
      for (qsizetype i = 0; i < text.size(); ++i) {
        QString ch(text[i]);
        p.drawText(QPointF(x, yoff), ch);
        x += fm.horizontalAdvance(ch) + state_.textCharExtra * sx;
      }
    }
  } else {
    double x = xoff;
    for (qsizetype i = 0; i < text.size(); ++i) {
      // A surrogate pair is drawn as one string, and its advance is the sum of both dx entries.
      // Each start x is rounded to a whole pixel.
      qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
      p.drawText(QPointF(RoundToInt(x), yoff), text.mid(i, n));
      for (qsizetype k = 0; k < n; ++k) x += adv[static_cast<std::size_t>(i + k)];
      i += n - 1;
    }
  }
  // The current position advances in logical units: 60 device pixels with sx = 2 moves it 30. Only
  // x changes.
  if (useCp && sx > 0) state_.curPos.rx() += total / sx;
}

}  // namespace sg::mf
