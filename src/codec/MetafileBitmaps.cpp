// The metafile device: bit blocks, gradients, and the images and text of EMF+.
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "codec/MetafileDevice.h"
#include "codec/MetafileDeviceSupport.h"

namespace sg::mf {

using namespace device;

// ---------------------------------------------------------------- bit blocks

QRgb Device::PatternAt(const QImage* tex, QRgb solid, int x, int y) const {
  // Tiles the brush texture from anchor_ plus the brush origin. The double modulo keeps the index
  // in [0, w) for negative offsets; with w 8 and x - ox = -3, (-3 % 8 + 8) % 8 = 5.
  if (!tex) return solid;
  int ox = RoundToInt(anchor_.x() + state_.brushOrg.x()), oy = RoundToInt(anchor_.y() + state_.brushOrg.y());
  int w = tex->width(), h = tex->height();
  int tx = ((x - ox) % w + w) % w, ty = ((y - oy) % h + h) % h;
  return tex->pixel(tx, ty);
}

// Decides from the ternary raster code whether source and pattern matter. A rotated or sheared
// transform draws through QPainter. An axis-aligned one writes pixels directly through the
// effective clip.
void Device::Blit(const QRectF& dest, const QImage* src, const QRectF& srcRect, std::uint32_t rop, BlitMode mode,
                  std::uint32_t extra) {
  if (inPath_) return;
  const std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
  // The code is a truth table. Shifting by 2 lines up the entries where the source bit is set with
  // those where it is clear, so equal halves mean the source is ignored. For 0xF0, both sides are
  // 0x30, so no source is used; for 0xCC, 0x33 and 0x00 differ, so it is used. The pattern test
  // compares the high and low nibbles the same way: for 0xCC they are equal, so no pattern is
  // used.
  const bool usesSrc = mode != BlitMode::Rop || ((code >> 2) & 0x33) != (code & 0x33);
  const bool usesPat = mode == BlitMode::Rop && ((code >> 4) & 0x0F) != (code & 0x0F);
  // A raster code that needs a source but has none draws nothing.
  if (usesSrc && (!src || src->isNull())) return;
  QTransform t = Total();
  if (!Finite(t)) return;

  // On this path the raster code is not combined per pixel. A source is drawn as an image, and a
  // pattern-only code or 0 or 0xFF fills the outline. Any other code draws nothing.
  if (!AxisAligned(t)) {
    QPolygonF poly = t.map(QPolygonF(QRectF(dest)));
    QPainterPath path;
    path.addPolygon(poly);
    if (!SaneDevice(path) || !Charge(path.controlPointRect())) return;
    QPainter& p = P();
    if (usesSrc) {
      p.setTransform(t);
      p.drawImage(dest, *src, srcRect);
    } else if (usesPat || code == 0 || code == 0xFF) {
      // Code 0 fills black and 0xFF fills white; any other code gets an invalid color and falls
      // back to the current brush.
      QColor c = code == 0 ? QColor(Qt::black) : code == 0xFF ? QColor(Qt::white) : QColor();
      p.fillPath(path, c.isValid() ? QBrush(c) : MakeBrush(state_.brush));
    }
    return;
  }

  QPointF p0 = t.map(dest.topLeft()), p1 = t.map(dest.bottomRight());
  for (double c : {p0.x(), p0.y(), p1.x(), p1.y()})
    if (!std::isfinite(c) || std::fabs(c) > kMaxDeviceCoord) return;
  const int X0 = RoundToInt(p0.x()), X1 = RoundToInt(p1.x()), Y0 = RoundToInt(p0.y()), Y1 = RoundToInt(p1.y());
  if (X0 == X1 || Y0 == Y1) return;
  // Right and bottom are exclusive, and min/max handle flipped mappings: X0 10 and X1 4 give
  // columns 4 to 9.
  QRect span(QPoint(std::min(X0, X1), std::min(Y0, Y1)), QPoint(std::max(X0, X1) - 1, std::max(Y0, Y1) - 1));
  QRegion region = EffectiveClip() & span;
  if (region.isEmpty()) return;
  QRect box = region.boundingRect();
  if (!Charge(box)) return;

  // Source column and row for each target column and row of the box.
  std::vector<int> sxs, sys;
  // Each target pixel centre is mapped back to its nearest source column or row, and -1 marks one
  // outside the image. With X0 0, X1 4 and a source 2 wide, column 2 gives u 0.625 and source 1.
  // With X0 10 and X1 4, column 9 gives u 0.083, so the image is mirrored.
  if (usesSrc) {
    sxs.resize(static_cast<std::size_t>(box.width()));
    sys.resize(static_cast<std::size_t>(box.height()));
    for (int x = box.left(); x <= box.right(); ++x) {
      double u = (x + 0.5 - X0) / static_cast<double>(X1 - X0);
      double s = std::floor(srcRect.x() + u * srcRect.width());
      sxs[static_cast<std::size_t>(x - box.left())] = (s >= 0 && s < src->width()) ? static_cast<int>(s) : -1;
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
      double v = (y + 0.5 - Y0) / static_cast<double>(Y1 - Y0);
      double s = std::floor(srcRect.y() + v * srcRect.height());
      sys[static_cast<std::size_t>(y - box.top())] = (s >= 0 && s < src->height()) ? static_cast<int>(s) : -1;
    }
  }
  QImage tex;
  QRgb solid = Opaque(state_.brush.color);
  // A null brush makes the pattern black. A non-solid brush becomes a texture, and a solid brush
  // uses its colour.
  if (usesPat) {
    if (state_.brush.Null())
      solid = 0xFF000000u;
    else if (state_.brush.style != kBsSolid)
      tex = BrushTexture(state_.brush).convertToFormat(QImage::Format_ARGB32);
  }
  const QImage* texp = tex.isNull() ? nullptr : &tex;

  // The parameter is read both ways: the low 24 bits are the transparent colour for Transparent
  // mode, and bits 16 to 23 are the constant alpha for AlphaBlend. Each mode uses only its own
  // reading.
  const std::uint32_t transparent = extra & 0xFFFFFF;
  const int constAlpha = (extra >> 16) & 0xFF;
  const bool srcAlpha = (extra >> 24) & kAcSrcAlpha;
  // The painter is ended before scanlines are written directly, so its pending drawing is flushed
  // first and no open painter holds the image.
  EndPainter();
  for (const QRect& r : region) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(target_.scanLine(y));
      int sy = usesSrc ? sys[static_cast<std::size_t>(y - box.top())] : 0;
      // Rows whose source row falls outside the image keep the destination.
      if (sy < 0) continue;
      const QRgb* srow = usesSrc ? reinterpret_cast<const QRgb*>(src->constScanLine(sy)) : nullptr;
      for (int x = r.left(); x <= r.right(); ++x) {
        QRgb s = 0;
        if (usesSrc) {
          int sx = sxs[static_cast<std::size_t>(x - box.left())];
          if (sx < 0) continue;
          s = srow[sx];
        }
        QRgb& d = row[x];
        switch (mode) {
          case BlitMode::Transparent:
            // The source is packed in COLORREF byte order (red lowest) to match the transparent
            // colour.
            if (static_cast<std::uint32_t>(qRed(s) | (qGreen(s) << 8) | (qBlue(s) << 16)) != transparent) d = Opaque(s);
            break;
          case BlitMode::AlphaBlend: {
            // Without source alpha, a constant alpha of 128 blends red 255 over 0 to 255 * 128 /
            // 255 = 128. With it, the source is taken as premultiplied, so its colour is scaled
            // only by the constant alpha.
            int a = srcAlpha ? qAlpha(s) * constAlpha / 255 : constAlpha;
            int sa = constAlpha;  // premultiplied source scaled by the constant alpha
            auto mix = [&](int sc, int dc) {
              int v = srcAlpha ? (sc * sa + dc * (255 - a)) / 255 : (sc * a + dc * (255 - a)) / 255;
              return std::clamp(v, 0, 255);
            };
            d = qRgb(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)), mix(qBlue(s), qBlue(d)));
            break;
          }
          case BlitMode::Rop: {
            QRgb pv = usesPat ? PatternAt(texp, solid, x, y) : 0;
            d = Opaque(Rop3(code, pv, s, d));
            break;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------- gradients

void Device::GradientRect(const LRect& r, QRgb c0, QRgb c1, bool vertical) {
  // Only axis-aligned transforms are drawn. The fraction runs from the rectangle's first corner,
  // so a reversed rectangle reverses the gradient. Pixel centres are sampled, so with x0 0 and x1
  // 4 the fractions run from 0.125 to 0.875.
  if (inPath_) return;
  QTransform t = Total();
  if (!Finite(t) || !AxisAligned(t)) return;
  QPointF a = t.map(QPointF(r.left, r.top)), b = t.map(QPointF(r.right, r.bottom));
  for (double v : {a.x(), a.y(), b.x(), b.y()})
    if (std::fabs(v) > kMaxDeviceCoord) return;
  int x0 = RoundToInt(a.x()), x1 = RoundToInt(b.x()), y0 = RoundToInt(a.y()), y1 = RoundToInt(b.y());
  if (x0 == x1 || y0 == y1) return;
  QRect span(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1) - 1, std::max(y0, y1) - 1));
  QRegion region = EffectiveClip() & span;
  if (region.isEmpty() || !Charge(region.boundingRect())) return;
  EndPainter();
  const double from = vertical ? y0 : x0, length = vertical ? y1 - y0 : x1 - x0;
  auto mix = [](int p, int q, double f) { return std::clamp(static_cast<int>(p + (q - p) * f + 0.5), 0, 255); };
  for (const QRect& rr : region)
    for (int y = rr.top(); y <= rr.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(target_.scanLine(y));
      for (int x = rr.left(); x <= rr.right(); ++x) {
        double f = std::clamp(((vertical ? y : x) + 0.5 - from) / length, 0.0, 1.0);
        row[x] = qRgb(mix(qRed(c0), qRed(c1), f), mix(qGreen(c0), qGreen(c1), f), mix(qBlue(c0), qBlue(c1), f));
      }
    }
}

void Device::GradientTriangle(const QPointF (&p)[3], const QRgb (&c)[3]) {
  if (inPath_) return;
  QTransform t = Total();
  if (!Finite(t)) return;
  QPointF d[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = t.map(p[i]);
    if (!std::isfinite(d[i].x()) || !std::isfinite(d[i].y()) || std::fabs(d[i].x()) > kMaxDeviceCoord ||
        std::fabs(d[i].y()) > kMaxDeviceCoord)
      return;
  }
  // Twice the signed area; zero means the points are collinear and nothing is drawn.
  const double area = (d[1].x() - d[0].x()) * (d[2].y() - d[0].y()) - (d[2].x() - d[0].x()) * (d[1].y() - d[0].y());
  if (area == 0) return;
  QPolygonF poly;
  poly << d[0] << d[1] << d[2];
  // The clip is cut to the triangle's bounding box, and the weight test below trims it to the
  // triangle.
  QRegion region = EffectiveClip() & poly.boundingRect().toAlignedRect();
  if (region.isEmpty() || !Charge(region.boundingRect())) return;
  EndPainter();
  for (const QRect& rr : region)
    for (int y = rr.top(); y <= rr.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(target_.scanLine(y));
      for (int x = rr.left(); x <= rr.right(); ++x) {
        double px = x + 0.5, py = y + 0.5;
        // Barycentric weights at the pixel centre. Dividing by the signed area makes them
        // non-negative inside for either winding, and pixels exactly on an edge are kept.
        double w0 = ((d[1].x() - px) * (d[2].y() - py) - (d[2].x() - px) * (d[1].y() - py)) / area;
        double w1 = ((d[2].x() - px) * (d[0].y() - py) - (d[0].x() - px) * (d[2].y() - py)) / area;
        double w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        auto ch = [&](int (*get)(QRgb)) {
          return std::clamp(static_cast<int>(get(c[0]) * w0 + get(c[1]) * w1 + get(c[2]) * w2 + 0.5), 0, 255);
        };
        row[x] = qRgb(ch(qRed), ch(qGreen), ch(qBlue));
      }
    }
}

// ---------------------------------------------------------------- EMF+ images and text

void Device::DrawTargetImage(const QTransform& toTarget, const QRectF& dest, const QImage& image, const QRectF& src) {
  if (image.isNull() || !Finite(toTarget)) return;
  QPainterPath outline;
  outline.addPolygon(toTarget.map(QPolygonF(dest)));
  // The outline is used only for the sanity check and the budget charge; the image itself is drawn
  // through the transform.
  if (!SaneDevice(outline) || !Charge(outline.controlPointRect())) return;
  QPainter& p = P();
  p.setTransform(toTarget);
  p.drawImage(dest, image, src);
}

void Device::DrawTargetText(const QTransform& toTarget, const QPointF& at, const QFont& font, QRgb color,
                            const QString& text) {
  if (text.isEmpty() || !Finite(toTarget)) return;
  const QFontMetricsF fm(font);
  // This box, from ascent, advance and height, serves only to charge the budget. The text is drawn
  // at its baseline point.
  const QRectF box(at.x(), at.y() - fm.ascent(), fm.horizontalAdvance(text), fm.height());
  QPainterPath outline;
  outline.addPolygon(toTarget.map(QPolygonF(box)));
  if (!SaneDevice(outline) || !Charge(outline.controlPointRect())) return;
  QPainter& p = P();
  p.setTransform(toTarget);
  p.setFont(font);
  p.setPen(QColor::fromRgba(color));
  p.drawText(at, text);
}
}  // namespace sg::mf
