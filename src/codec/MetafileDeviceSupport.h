#pragma once
// Helpers shared by the parts of the metafile device (one file per record
// family); internal to them.
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codec/MetafileDevice.h"

namespace sg::mf::device {

// Beyond this many target pixels from the origin a primitive is not drawn:
// the rasteriser's fixed-point arithmetic is not safe there, and no sound
// picture needs it.
constexpr double kMaxDeviceCoord = 4.0e6;
// GDI saves contexts without bound; a file cannot need more than this.
constexpr std::size_t kMaxSavedDc = 4096;

inline bool Finite(const QTransform& t) {
  return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22()) &&
         std::isfinite(t.dx()) && std::isfinite(t.dy());
}

inline int RoundToInt(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -kMaxDeviceCoord, kMaxDeviceCoord);
  return static_cast<int>(std::floor(v + 0.5));
}

inline bool AxisAligned(const QTransform& t) { return t.m12() == 0 && t.m21() == 0; }

inline QRgb Opaque(QRgb c) { return c | 0xFF000000u; }

// Ternary raster operation: bit i of `code` gives the result for pattern,
// source and destination bits (i = P*4 + S*2 + D).
inline std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0x55: return ~d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x5A: return p ^ d;
    default: break;
  }
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// Target-pixel region of a logical rectangle (right and bottom edges excluded).
// A region of a polygon in target pixels, cut first to a margin around the
// area drawn on (as wide as that area, for clips moved later): Qt's region of
// a polygon taller than about 2^17 rows leaks its buffers, and a huge region
// costs time for nothing that can show.
inline QRegion PolygonRegion(const QPolygonF& poly, const QRect& universe, Qt::FillRule rule = Qt::OddEvenFill) {
  const int margin = std::min(16384, std::max(universe.width(), universe.height()));
  const QRectF limit(universe.adjusted(-margin, -margin, margin, margin));
  if (limit.contains(poly.boundingRect())) return QRegion(poly.toPolygon(), rule);
  QPainterPath path;
  path.addPolygon(poly);
  path.setFillRule(rule);
  QPainterPath box;
  box.addRect(limit);
  const QPainterPath cut = path.intersected(box);
  return QRegion(cut.toFillPolygon().toPolygon(), cut.fillRule());
}

inline QRegion DeviceRectRegion(const QTransform& t, const LRect& r, const QRect& universe) {
  if (!Finite(t)) return {};
  if (AxisAligned(t)) {
    QPointF a = t.map(QPointF(r.left, r.top));
    QPointF b = t.map(QPointF(r.right, r.bottom));
    int x0 = RoundToInt(a.x()), x1 = RoundToInt(b.x()), y0 = RoundToInt(a.y()), y1 = RoundToInt(b.y());
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    return QRegion(QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)));
  }
  QPolygonF poly;
  poly << t.map(QPointF(r.left, r.top)) << t.map(QPointF(r.right, r.top)) << t.map(QPointF(r.right, r.bottom))
       << t.map(QPointF(r.left, r.bottom));
  QRectF br = poly.boundingRect();
  if (std::fabs(br.left()) > kMaxDeviceCoord || std::fabs(br.right()) > kMaxDeviceCoord ||
      std::fabs(br.top()) > kMaxDeviceCoord || std::fabs(br.bottom()) > kMaxDeviceCoord)
    return {};
  return PolygonRegion(poly, universe);
}

}  // namespace sg::mf::device
