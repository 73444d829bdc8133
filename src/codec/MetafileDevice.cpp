#include "codec/MetafileDevice.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPolygon>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/Canvas.h"
#include "gfx/Text.h"

namespace sg::mf {

namespace {

// Beyond this many target pixels from the origin a primitive is not drawn:
// the rasteriser's fixed-point arithmetic is not safe there, and no sound
// picture needs it.
constexpr double kMaxDeviceCoord = 4.0e6;
// GDI saves contexts without bound; a file cannot need more than this.
constexpr std::size_t kMaxSavedDc = 4096;

bool Finite(const QTransform& t) {
  return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22()) &&
         std::isfinite(t.dx()) && std::isfinite(t.dy());
}

int RoundToInt(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -kMaxDeviceCoord, kMaxDeviceCoord);
  return static_cast<int>(std::floor(v + 0.5));
}

bool AxisAligned(const QTransform& t) { return t.m12() == 0 && t.m21() == 0; }

QRgb Opaque(QRgb c) { return c | 0xFF000000u; }

// Ternary raster operation: bit i of `code` gives the result for pattern,
// source and destination bits (i = P*4 + S*2 + D).
std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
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

}  // namespace

Device::Device(const Target& target)
    : target_(target.image),
      universe_(target.bounds),
      bounds_(target.bounds & target.image.rect()),
      anchor_(target.bounds.topLeft()),
      budget_(target.budget) {}

bool Device::Charge(const QPainterPath& devicePath, bool fill) {
  budget_.left -= devicePath.elementCount();
  const QRectF box = devicePath.controlPointRect();
  if (fill) return Charge(box);
  // A stroke touches about its length times its width, however big its box:
  // a long thin diagonal line is cheap.
  double length = 0;
  for (int i = 1; i < devicePath.elementCount(); ++i) {
    const QPainterPath::Element a = devicePath.elementAt(i - 1), b = devicePath.elementAt(i);
    length += std::hypot(b.x - a.x, b.y - a.y);
  }
  double w = 1;
  MakePen(&w);
  const QRectF clipped = box.normalized().adjusted(-w, -w, w, w) & QRectF(bounds_);
  const double area = clipped.isValid() ? clipped.width() * clipped.height() : 0;
  budget_.left -= 16 + std::min(area, length * (w + 2));
  return budget_.left > 0;
}

bool Device::Charge(const QRectF& deviceBox) {
  QRectF box = deviceBox.normalized().adjusted(-1, -1, 1, 1) & QRectF(bounds_);
  budget_.left -= 16 + (box.isValid() ? box.width() * box.height() : 0);
  return budget_.left > 0;
}

Device::~Device() { EndPainter(); }

QPainter& Device::P() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&target_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  QPainter& p = *painter_;
  p.resetTransform();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setOpacity(1.0);
  ApplyClip(p);
  return p;
}

void Device::EndPainter() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

QRegion Device::EffectiveClip() const {
  QRegion r(bounds_);
  if (state_.clip) r &= *state_.clip;
  return r;
}

void Device::ApplyClip(QPainter& p) { p.setClipRegion(EffectiveClip()); }

void Device::LockViewport(const QPointF& org, const QPointF& ext) {
  viewportLocked_ = true;
  state_.vpOrg = org;
  state_.vpExt = ext;
  state_.mapMode = kMmAnisotropic;
}

QTransform Device::Total() const {
  const DcState& s = state_;
  double sx = 1, sy = 1;
  int mode = viewportLocked_ ? kMmAnisotropic : s.mapMode;
  double mmPerUnit = 0;
  switch (mode) {
    case kMmLoMetric: mmPerUnit = 0.1; break;
    case kMmHiMetric: mmPerUnit = 0.01; break;
    case kMmLoEnglish: mmPerUnit = 0.254; break;
    case kMmHiEnglish: mmPerUnit = 0.0254; break;
    case kMmTwips: mmPerUnit = 25.4 / 1440; break;
    case kMmIsotropic:
    case kMmAnisotropic:
      sx = s.vpExt.x() / s.winExt.x();
      sy = s.vpExt.y() / s.winExt.y();
      if (mode == kMmIsotropic && std::fabs(sx) != std::fabs(sy)) {
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  if (mmPerUnit > 0) {
    sx = mmPerUnit * pxPerMmX_;
    sy = -mmPerUnit * pxPerMmY_;
  }
  QTransform page(sx, 0, 0, sy, s.vpOrg.x() - s.winOrg.x() * sx, s.vpOrg.y() - s.winOrg.y() * sy);
  return s.world * page * playback_;
}

double Device::ScaleOf() const {
  QTransform t = Total();
  double det = std::fabs(t.m11() * t.m22() - t.m12() * t.m21());
  return std::isfinite(det) ? std::sqrt(det) : 0;
}

void Device::SaveDc() {
  if (saved_.size() < kMaxSavedDc) saved_.push_back(state_);
}

void Device::RestoreDc(int relative) {
  std::int64_t n = static_cast<std::int64_t>(saved_.size());
  std::int64_t index = relative < 0 ? n + relative : static_cast<std::int64_t>(relative) - 1;
  if (index < 0 || index >= n) return;
  state_ = saved_[static_cast<std::size_t>(index)];
  saved_.resize(static_cast<std::size_t>(index));
}

void Device::SetMapMode(int mode) {
  if (mode < kMmText || mode > kMmAnisotropic) return;
  if (viewportLocked_) return;
  state_.mapMode = mode;
}

void Device::SetWindowExt(const QPointF& e) {
  if (e.x() == 0 || e.y() == 0 || !std::isfinite(e.x()) || !std::isfinite(e.y())) return;
  state_.winExt = e;
}

void Device::SetViewportOrg(const QPointF& p) {
  if (!viewportLocked_) state_.vpOrg = p;
}

void Device::SetViewportExt(const QPointF& e) {
  if (viewportLocked_ || e.x() == 0 || e.y() == 0 || !std::isfinite(e.x()) || !std::isfinite(e.y())) return;
  state_.vpExt = e;
}

void Device::ScaleWindowExt(double xn, double xd, double yn, double yd) {
  if (xd == 0 || yd == 0) return;
  SetWindowExt(QPointF(state_.winExt.x() * xn / xd, state_.winExt.y() * yn / yd));
}

void Device::ScaleViewportExt(double xn, double xd, double yn, double yd) {
  if (xd == 0 || yd == 0) return;
  SetViewportExt(QPointF(state_.vpExt.x() * xn / xd, state_.vpExt.y() * yn / yd));
}

void Device::SetWorldTransform(const QTransform& t) {
  if (Finite(t) && t.determinant() != 0) state_.world = t;
}

void Device::ModifyWorldTransform(const QTransform& t, int mode) {
  switch (mode) {
    case kMwtIdentity: state_.world = QTransform(); break;
    case kMwtLeftMultiply: SetWorldTransform(t * state_.world); break;
    case kMwtRightMultiply: SetWorldTransform(state_.world * t); break;
    case kMwtSet: SetWorldTransform(t); break;
    default: break;
  }
}

QRgb Device::Color(std::uint32_t colorref) const {
  if ((colorref >> 24) == 1) {
    std::size_t index = colorref & 0xFFFF;
    if (state_.palette && index < state_.palette->entries.size()) return Opaque(state_.palette->entries[index]);
    return 0xFF000000u;
  }
  return qRgb(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

// ---------------------------------------------------------------- clipping

void Device::CombineClip(const QRegion& r, int mode) {
  QRegion universe(universe_);
  QRegion current = state_.clip ? *state_.clip : universe;
  switch (mode) {
    case kRgnAnd: state_.clip = current & r; break;
    case kRgnOr: state_.clip = current | r; break;
    case kRgnXor: state_.clip = current ^ r; break;
    case kRgnDiff: state_.clip = current - r; break;
    case kRgnCopy: state_.clip = r; break;
    default: break;
  }
}

namespace {
// Target-pixel region of a logical rectangle (right and bottom edges excluded).
QRegion DeviceRectRegion(const QTransform& t, const LRect& r) {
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
  return QRegion(poly.toPolygon());
}
}  // namespace

void Device::IntersectClipRect(const LRect& r) { CombineClip(DeviceRectRegion(Total(), r), kRgnAnd); }

void Device::ExcludeClipRect(const LRect& r) { CombineClip(DeviceRectRegion(Total(), r), kRgnDiff); }

void Device::OffsetClip(const QPointF& o) {
  if (!state_.clip) return;
  QTransform t = Total();
  QPointF d = t.map(o) - t.map(QPointF(0, 0));
  state_.clip->translate(RoundToInt(d.x()), RoundToInt(d.y()));
}

void Device::SelectClipRegion(const std::optional<QRegion>& deviceRegion, int mode) {
  if (!deviceRegion) {
    if (mode == kRgnCopy) state_.clip.reset();
    return;
  }
  if (!Finite(playback_)) return;
  CombineClip(playback_.map(*deviceRegion), mode);
}

void Device::SelectClipRegionLogical(const std::optional<QRegion>& logicalRegion, int mode) {
  if (!logicalRegion) {
    if (mode == kRgnCopy) state_.clip.reset();
    return;
  }
  QTransform t = Total();
  if (!Finite(t)) return;
  CombineClip(t.map(*logicalRegion), mode);
}

void Device::SelectClipPath(int mode) {
  if (inPath_) return;
  QPolygonF poly = path_.toFillPolygon();
  if (!poly.isEmpty() && SaneDevice(path_)) {
    QRegion r(poly.toPolygon(), state_.fillMode == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
    CombineClip(r, mode);
  }
  path_ = QPainterPath();
}

// ---------------------------------------------------------------- drawing helpers

QPointF Device::Snap(const QPointF& p) const { return QPointF(RoundToInt(p.x()), RoundToInt(p.y())); }

std::vector<QPointF> Device::MapPoints(const std::vector<QPointF>& pts) const {
  QTransform t = Total();
  std::vector<QPointF> out;
  out.reserve(pts.size());
  for (const QPointF& p : pts) out.push_back(Snap(t.map(p)));
  return out;
}

bool Device::SaneDevice(const QPainterPath& path) const {
  QRectF br = path.controlPointRect();
  return std::isfinite(br.left()) && std::isfinite(br.top()) && std::isfinite(br.right()) &&
         std::isfinite(br.bottom()) && std::fabs(br.left()) < kMaxDeviceCoord &&
         std::fabs(br.right()) < kMaxDeviceCoord && std::fabs(br.top()) < kMaxDeviceCoord &&
         std::fabs(br.bottom()) < kMaxDeviceCoord;
}

bool Device::ApplyRop2(QPainter& p) {
  using CM = QPainter::CompositionMode;
  CM mode = QPainter::CompositionMode_SourceOver;
  switch (state_.rop2) {
    case 1: mode = QPainter::RasterOp_ClearDestination; break;
    case 2: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case 3: mode = QPainter::RasterOp_NotSourceAndDestination; break;
    case 4: mode = QPainter::RasterOp_NotSource; break;
    case 5: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case 6: mode = QPainter::RasterOp_NotDestination; break;
    case 7: mode = QPainter::RasterOp_SourceXorDestination; break;
    case 8: mode = QPainter::RasterOp_NotSourceOrNotDestination; break;
    case 9: mode = QPainter::RasterOp_SourceAndDestination; break;
    case 10: mode = QPainter::RasterOp_NotSourceXorDestination; break;
    case kR2Nop: return false;
    case 12: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    case 14: mode = QPainter::RasterOp_SourceOrNotDestination; break;
    case 15: mode = QPainter::RasterOp_SourceOrDestination; break;
    case 16: mode = QPainter::RasterOp_SetDestination; break;
    default: break;
  }
  p.setCompositionMode(static_cast<CM>(mode));
  return true;
}

QImage Device::BrushTexture(const Brush& b) const {
  if (b.style == kBsHatched) {
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(state_.bkMode == kBkOpaque ? Opaque(state_.bkColor) : 0u);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool on = false;
        switch (b.hatch) {
          case kHsHorizontal: on = y == 7; break;
          case kHsVertical: on = x == 7; break;
          case kHsFDiagonal: on = x == y; break;
          case kHsBDiagonal: on = x + y == 7; break;
          case kHsCross: on = x == 7 || y == 7; break;
          case kHsDiagCross: on = x == y || x + y == 7; break;
          default: break;
        }
        if (on) img.setPixel(x, y, Opaque(b.color));
      }
    return img;
  }
  if (b.pattern.isNull()) return {};
  if (b.pattern.format() == QImage::Format_Mono) {
    QImage img(b.pattern.size(), QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        img.setPixel(x, y, b.pattern.pixelIndex(x, y) ? Opaque(state_.bkColor) : Opaque(state_.textColor));
    return img;
  }
  return b.pattern;
}

QBrush Device::MakeBrush(const Brush& b) const {
  if (b.style == kBsSolid) return QBrush(QColor::fromRgb(Opaque(b.color)));
  QImage tex = BrushTexture(b);
  if (tex.isNull()) return QBrush(QColor::fromRgb(Opaque(b.color)));
  return QBrush(tex);
}

QPen Device::MakePen(double* deviceWidth) const {
  const Pen& pen = state_.pen;
  double w = pen.width <= 0 ? 1.0 : pen.width * ScaleOf();
  if (!std::isfinite(w) || w < 1.5) w = 1.0;
  w = std::min(w, 1.0e5);
  *deviceWidth = w;
  QPen qp(QColor::fromRgb(Opaque(pen.color)));
  int style = pen.style & kPsStyleMask;
  int cap = pen.style & kPsEndCapMask;
  int join = pen.style & kPsJoinMask;
  if (w <= 1.0) {
    qp.setWidth(0);
    qp.setCapStyle(Qt::FlatCap);
    qp.setJoinStyle(Qt::MiterJoin);
    switch (style) {
      case kPsDash: qp.setDashPattern({18, 6}); break;
      case kPsDot: qp.setDashPattern({3, 3}); break;
      case kPsDashDot: qp.setDashPattern({9, 6, 3, 6}); break;
      case kPsDashDotDot: qp.setDashPattern({9, 3, 3, 3, 3, 3}); break;
      case kPsAlternate: qp.setDashPattern({1, 1}); break;
      default: break;
    }
  } else {
    qp.setWidthF(w);
    qp.setCapStyle(cap == kPsEndCapSquare ? Qt::SquareCap : cap == kPsEndCapFlat ? Qt::FlatCap : Qt::RoundCap);
    qp.setJoinStyle(join == kPsJoinBevel ? Qt::BevelJoin : join == kPsJoinMiter ? Qt::MiterJoin : Qt::RoundJoin);
    if (pen.geometric && style >= kPsDash && style <= kPsDashDotDot) {
      static const QList<qreal> kDash[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
      qp.setDashPattern(kDash[style - 1]);
    }
  }
  return qp;
}

void Device::DrawShape(const QPainterPath& devicePath, bool fill, bool stroke) {
  if (!SaneDevice(devicePath)) return;
  const bool doFill = fill && !state_.brush.Null();
  const bool doStroke = stroke && !state_.pen.Null();
  if (!doFill && !doStroke) return;
  if (!Charge(devicePath, doFill)) return;
  QPainter& p = P();
  if (!ApplyRop2(p)) return;
  p.setBrushOrigin(QPointF(anchor_) + state_.brushOrg);
  if (doFill) {
    QPainterPath fp = devicePath;
    fp.setFillRule(state_.fillMode == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(MakeBrush(state_.brush));
    p.drawPath(fp);
  }
  if (doStroke) {
    double w = 1;
    QPen qp = MakePen(&w);
    p.setBrush(Qt::NoBrush);
    if (state_.bkMode == kBkOpaque && qp.style() == Qt::CustomDashLine) {
      QPen back = qp;
      back.setStyle(Qt::SolidLine);
      back.setColor(QColor::fromRgb(Opaque(state_.bkColor)));
      p.setPen(back);
      p.drawPath(devicePath);
    }
    p.setPen(qp);
    p.drawPath(devicePath);
  }
}

void Device::AddOrDraw(const QPainterPath& devicePath, bool fill) {
  if (inPath_) {
    path_.addPath(devicePath);
    return;
  }
  DrawShape(devicePath, fill, true);
}

// ---------------------------------------------------------------- lines

void Device::MoveTo(const QPointF& p) {
  state_.curPos = p;
  if (inPath_) {
    QPointF d = Snap(Map(p));
    path_.moveTo(d);
    pathStart_ = d;
  }
}

void Device::LineTo(const QPointF& p) {
  QPointF a = Snap(Map(state_.curPos));
  QPointF b = Snap(Map(p));
  state_.curPos = p;
  if (inPath_) {
    if (path_.elementCount() == 0) path_.moveTo(a);
    path_.lineTo(b);
    return;
  }
  QPainterPath path(a);
  path.lineTo(b);
  DrawShape(path, false, true);
}

void Device::Polyline(const std::vector<QPointF>& pts) {
  if (pts.size() < 2) return;
  std::vector<QPointF> d = MapPoints(pts);
  QPainterPath path(d[0]);
  for (std::size_t i = 1; i < d.size(); ++i) path.lineTo(d[i]);
  AddOrDraw(path, false);
}

void Device::PolylineTo(const std::vector<QPointF>& pts) {
  if (pts.empty()) return;
  std::vector<QPointF> d = MapPoints(pts);
  QPointF a = Snap(Map(state_.curPos));
  state_.curPos = pts.back();
  if (inPath_) {
    if (path_.elementCount() == 0) path_.moveTo(a);
    for (const QPointF& q : d) path_.lineTo(q);
    return;
  }
  QPainterPath path(a);
  for (const QPointF& q : d) path.lineTo(q);
  DrawShape(path, false, true);
}

void Device::PolyBezier(const std::vector<QPointF>& pts) {
  if (pts.size() < 4) return;
  std::vector<QPointF> d = MapPoints(pts);
  QPainterPath path(d[0]);
  for (std::size_t i = 1; i + 2 < d.size(); i += 3) path.cubicTo(d[i], d[i + 1], d[i + 2]);
  AddOrDraw(path, false);
}

void Device::PolyBezierTo(const std::vector<QPointF>& pts) {
  if (pts.size() < 3) return;
  std::vector<QPointF> d = MapPoints(pts);
  QPointF a = Snap(Map(state_.curPos));
  std::size_t n = pts.size() / 3 * 3;
  state_.curPos = pts[n - 1];
  if (inPath_) {
    if (path_.elementCount() == 0) path_.moveTo(a);
    for (std::size_t i = 0; i + 2 < n; i += 3) path_.cubicTo(d[i], d[i + 1], d[i + 2]);
    return;
  }
  QPainterPath path(a);
  for (std::size_t i = 0; i + 2 < n; i += 3) path.cubicTo(d[i], d[i + 1], d[i + 2]);
  DrawShape(path, false, true);
}

void Device::PolyDraw(const std::vector<QPointF>& pts, const std::vector<std::uint8_t>& types) {
  std::size_t n = std::min(pts.size(), types.size());
  if (n == 0) return;
  std::vector<QPointF> d = MapPoints(pts);
  QPainterPath path(Snap(Map(state_.curPos)));
  QPointF figureStart = path.currentPosition();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t kind = types[i] & 0x6;
    if (kind == 6) {
      path.moveTo(d[i]);
      figureStart = d[i];
    } else if (kind == 4 && i + 2 < n) {
      path.cubicTo(d[i], d[i + 1], d[i + 2]);
      i += 2;
    } else {
      path.lineTo(d[i]);
    }
    if (types[i] & 1) {
      path.lineTo(figureStart);
    }
    state_.curPos = pts[i];
  }
  AddOrDraw(path, false);
}

QPainterPath Device::PolyPath(const std::vector<std::vector<QPointF>>& polys, bool closed) const {
  QPainterPath path;
  for (const auto& poly : polys) {
    if (poly.size() < 2) continue;
    std::vector<QPointF> d = MapPoints(poly);
    path.moveTo(d[0]);
    for (std::size_t i = 1; i < d.size(); ++i) path.lineTo(d[i]);
    if (closed) path.closeSubpath();
  }
  return path;
}

void Device::PolyPolyline(const std::vector<std::vector<QPointF>>& polys) { AddOrDraw(PolyPath(polys, false), false); }

void Device::Polygon(const std::vector<QPointF>& pts) { PolyPolygon({pts}); }

void Device::PolyPolygon(const std::vector<std::vector<QPointF>>& polys) { AddOrDraw(PolyPath(polys, true), true); }

// ---------------------------------------------------------------- shapes

namespace {
// The ellipse frame of a bounding box in target pixels: centre and the two
// half-axis vectors. An axis-aligned box loses its right and bottom pixel, as
// GDI's filled shapes do.
struct Frame {
  QPointF c, u, v;
};

Frame FrameOf(const QTransform& t, const LRect& r) {
  if (AxisAligned(t)) {
    QPointF a = t.map(QPointF(r.left, r.top));
    QPointF b = t.map(QPointF(r.right, r.bottom));
    double x0 = RoundToInt(a.x()), x1 = RoundToInt(b.x()), y0 = RoundToInt(a.y()), y1 = RoundToInt(b.y());
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    x1 -= 1;
    y1 -= 1;
    return Frame{QPointF((x0 + x1) / 2, (y0 + y1) / 2), QPointF((x1 - x0) / 2, 0), QPointF(0, (y1 - y0) / 2)};
  }
  QPointF lc((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  double rx = std::fabs(r.right - r.left) / 2, ry = std::fabs(r.bottom - r.top) / 2;
  QPointF c = t.map(lc);
  return Frame{c, t.map(lc + QPointF(rx, 0)) - c, t.map(lc + QPointF(0, ry)) - c};
}

QPointF OnFrame(const Frame& f, double a) { return f.c + f.u * std::cos(a) + f.v * std::sin(a); }

// Parameter angle of the ray from the centre through a point.
double AngleOn(const Frame& f, const QPointF& q) {
  QPointF d = q - f.c;
  double det = f.u.x() * f.v.y() - f.v.x() * f.u.y();
  if (det == 0 || !std::isfinite(det)) return 0;
  double a = (d.x() * f.v.y() - f.v.x() * d.y()) / det;
  double b = (f.u.x() * d.y() - d.x() * f.u.y()) / det;
  return std::atan2(b, a);
}

int SegmentsFor(const Frame& f, double sweep) {
  double r = std::max(std::hypot(f.u.x(), f.u.y()), std::hypot(f.v.x(), f.v.y()));
  if (!std::isfinite(r)) return 8;
  double n = std::ceil(std::fabs(sweep) * std::max(r, 1.0) / 2);
  return static_cast<int>(std::clamp(n, 8.0, 2000.0));
}
}  // namespace

QPainterPath Device::BoxPath(const LRect& r, BoxShape shape, double cw, double ch) const {
  QTransform t = Total();
  Frame f = FrameOf(t, r);
  QPainterPath path;
  if ((state_.pen.style & kPsStyleMask) == kPsInsideFrame) {
    // Inside-frame pens keep the whole stroke within the box.
    {
      double w = state_.pen.width * ScaleOf() / 2;
      auto shrink = [w](QPointF v) {
        double len = std::hypot(v.x(), v.y());
        return len > w ? v * ((len - w) / len) : QPointF(0, 0);
      };
      if (w > 0.5) {
        f.u = shrink(f.u);
        f.v = shrink(f.v);
      }
    }
  }
  if (shape != BoxShape::Ellipse) {
    QPolygonF poly;
    QPointF c = f.c;
    if (shape == BoxShape::Rectangle) {
      poly << c - f.u - f.v << c + f.u - f.v << c + f.u + f.v << c - f.u + f.v;
      path.addPolygon(poly);
      path.closeSubpath();
      return path;
    }
    // Rounded corners: the corner ellipse's half-axes along u and v.
    double lu = std::hypot(f.u.x(), f.u.y()), lv = std::hypot(f.v.x(), f.v.y());
    QTransform lt = t;
    double sx = std::hypot(lt.m11(), lt.m12()), sy = std::hypot(lt.m21(), lt.m22());
    double au = lu > 0 ? std::min(1.0, std::fabs(cw) * sx / 2 / lu) : 0;
    double av = lv > 0 ? std::min(1.0, std::fabs(ch) * sy / 2 / lv) : 0;
    QPointF ru = f.u * au, rv = f.v * av;
    const double q = std::numbers::pi / 2;
    struct Corner {
      QPointF centre;
      double from;
    };
    Corner corners[4] = {{c + f.u - ru - f.v + rv, -q},
                         {c + f.u - ru + f.v - rv, 0},
                         {c - f.u + ru + f.v - rv, q},
                         {c - f.u + ru - f.v + rv, 2 * q}};
    Frame cf{QPointF(), ru, rv};
    int n = SegmentsFor(cf, q);
    bool first = true;
    for (const Corner& k : corners) {
      for (int i = 0; i <= n; ++i) {
        double a = k.from + q * i / n;
        QPointF pt = k.centre + ru * std::cos(a) + rv * std::sin(a);
        if (first) {
          path.moveTo(pt);
          first = false;
        } else {
          path.lineTo(pt);
        }
      }
    }
    path.closeSubpath();
    return path;
  }
  // Ellipse.
  int n = SegmentsFor(f, 2 * std::numbers::pi);
  for (int i = 0; i <= n; ++i) {
    QPointF pt = OnFrame(f, 2 * std::numbers::pi * i / n);
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  path.closeSubpath();
  return path;
}

QPainterPath Device::ArcPath(const LRect& r, const QPointF& start, const QPointF& end, ArcKind kind) const {
  QTransform t = Total();
  Frame f = FrameOf(t, r);
  double a0 = AngleOn(f, t.map(start));
  double a1 = AngleOn(f, t.map(end));
  double cross = f.u.x() * f.v.y() - f.u.y() * f.v.x();
  // Counter-clockwise on screen runs against the parameter when u x v > 0.
  bool increasing = (cross > 0) == (state_.arcDirection == kArcClockwise);
  const double full = 2 * std::numbers::pi;
  double sweep = increasing ? std::fmod(a1 - a0 + 2 * full, full) : std::fmod(a0 - a1 + 2 * full, full);
  if (sweep < 1e-9) sweep = full;
  int n = SegmentsFor(f, sweep);
  QPainterPath path;
  if (kind == ArcKind::Pie) path.moveTo(Snap(f.c));
  for (int i = 0; i <= n; ++i) {
    double a = a0 + (increasing ? sweep : -sweep) * i / n;
    QPointF pt = OnFrame(f, a);
    if (i == 0 && kind != ArcKind::Pie)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  if (kind == ArcKind::Chord || kind == ArcKind::Pie) path.closeSubpath();
  return path;
}

void Device::Rectangle(const LRect& r) {
  QPainterPath path = BoxPath(r, BoxShape::Rectangle, 0, 0);
  AddOrDraw(path, true);
}

void Device::RoundRect(const LRect& r, double cw, double ch) {
  QPainterPath path = BoxPath(r, BoxShape::RoundRect, cw, ch);
  AddOrDraw(path, true);
}

void Device::Ellipse(const LRect& r) {
  QPainterPath path = BoxPath(r, BoxShape::Ellipse, 0, 0);
  AddOrDraw(path, true);
}

void Device::ArcShape(const LRect& r, const QPointF& start, const QPointF& end, ArcKind kind) {
  QPainterPath path = ArcPath(r, start, end, kind);
  if (kind == ArcKind::ArcTo) {
    QPointF from = Snap(Map(state_.curPos));
    QPainterPath joined(from);
    joined.connectPath(path);
    path = joined;
    QPointF last = path.currentPosition();
    QTransform inv = Total().inverted();
    state_.curPos = inv.map(last);
  }
  if (inPath_) {
    if (kind == ArcKind::ArcTo && path_.elementCount() > 0)
      path_.connectPath(path);
    else
      path_.addPath(path);
    return;
  }
  bool closed = kind == ArcKind::Chord || kind == ArcKind::Pie;
  DrawShape(path, closed, true);
}

void Device::AngleArc(const QPointF& centre, double radius, double startDeg, double sweepDeg) {
  if (!std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
  sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
  QTransform t = Total();
  double s = startDeg * std::numbers::pi / 180, w = sweepDeg * std::numbers::pi / 180;
  Frame f{t.map(centre), t.map(centre + QPointF(radius, 0)) - t.map(centre),
          t.map(centre + QPointF(0, -radius)) - t.map(centre)};
  int n = SegmentsFor(f, w);
  QPainterPath path(Snap(Map(state_.curPos)));
  for (int i = 0; i <= n; ++i) path.lineTo(OnFrame(f, s + w * i / n));
  state_.curPos = centre + QPointF(radius * std::cos(s + w), -radius * std::sin(s + w));
  if (inPath_) {
    if (path_.elementCount() > 0)
      path_.connectPath(path);
    else
      path_.addPath(path);
    return;
  }
  DrawShape(path, false, true);
}

void Device::SetPixel(const QPointF& p, QRgb color) {
  QPointF d = Map(p);
  if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return;
  QPoint q(RoundToInt(d.x()), RoundToInt(d.y()));
  if (!Charge(QRectF(q, QSizeF(1, 1))) || !EffectiveClip().contains(q)) return;
  EndPainter();
  reinterpret_cast<QRgb*>(target_.scanLine(q.y()))[q.x()] = Opaque(color);
}

// ---------------------------------------------------------------- regions

QTransform Device::RegionTransform(bool deviceUnits) const {
  // Regions an EMF records are in device units, but still turn with the
  // world transform they were drawn under.
  return deviceUnits ? state_.world * playback_ : Total();
}

std::optional<QRegion> Device::MapRegion(const QRegion& r, const QTransform& t) const {
  if (!Finite(t)) return std::nullopt;
  if (AxisAligned(t)) return t.map(r);
  QRectF box = t.mapRect(QRectF(r.boundingRect()));
  if (!(std::fabs(box.left()) < kMaxDeviceCoord && std::fabs(box.right()) < kMaxDeviceCoord &&
        std::fabs(box.top()) < kMaxDeviceCoord && std::fabs(box.bottom()) < kMaxDeviceCoord))
    return std::nullopt;
  QPainterPath path;
  for (const QRect& rect : r) path.addRect(QRectF(rect));
  return QRegion(t.map(path).toFillPolygon().toPolygon(), Qt::WindingFill);
}

void Device::FillRegion(const QRegion& r, const Brush& b, bool deviceUnits) {
  if (b.Null()) return;
  std::optional<QRegion> mapped = MapRegion(r, RegionTransform(deviceUnits));
  if (!mapped) return;
  QRegion dr = *mapped & EffectiveClip();
  if (dr.isEmpty() || !Charge(dr.boundingRect())) return;
  QPainter& p = P();
  p.setClipRegion(dr);
  p.setBrushOrigin(QPointF(anchor_) + state_.brushOrg);
  p.fillRect(dr.boundingRect(), MakeBrush(b));
}

void Device::FrameRegion(const QRegion& r, const Brush& b, double w, double h, bool deviceUnits) {
  QTransform t = RegionTransform(deviceUnits);
  if (!Finite(t) || b.Null()) return;
  QRegion frame;
  if (AxisAligned(t)) {
    QRegion dr = t.map(r);
    QTransform s = Total();
    int fw = std::min(std::max(1, RoundToInt(std::fabs(w * s.m11()))), 4096);
    int fh = std::min(std::max(1, RoundToInt(std::fabs(h * s.m22()))), 4096);
    frame = dr - (dr & dr.translated(fw, 0) & dr.translated(-fw, 0) & dr.translated(0, fh) & dr.translated(0, -fh));
  } else {
    // Turned: the frame is cut in the region's own units, then turned.
    int fw = std::min(std::max(1, RoundToInt(std::fabs(w))), 4096);
    int fh = std::min(std::max(1, RoundToInt(std::fabs(h))), 4096);
    QRegion ring = r - (r & r.translated(fw, 0) & r.translated(-fw, 0) & r.translated(0, fh) & r.translated(0, -fh));
    std::optional<QRegion> mapped = MapRegion(ring, t);
    if (!mapped) return;
    frame = *mapped;
  }
  frame &= EffectiveClip();
  if (frame.isEmpty() || !Charge(frame.boundingRect())) return;
  QPainter& p = P();
  p.setClipRegion(frame);
  p.setBrushOrigin(QPointF(anchor_) + state_.brushOrg);
  p.fillRect(frame.boundingRect(), MakeBrush(b));
}

void Device::InvertRegion(const QRegion& r, bool deviceUnits) {
  std::optional<QRegion> mapped = MapRegion(r, RegionTransform(deviceUnits));
  if (!mapped) return;
  QRegion dr = *mapped & EffectiveClip();
  if (dr.isEmpty() || !Charge(dr.boundingRect())) return;
  QPainter& p = P();
  p.setClipRegion(dr);
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.fillRect(dr.boundingRect(), Qt::black);
}

// ---------------------------------------------------------------- paths

void Device::BeginPath() {
  path_ = QPainterPath();
  inPath_ = true;
}

void Device::EndPath() { inPath_ = false; }

void Device::AbortPath() {
  path_ = QPainterPath();
  inPath_ = false;
}

void Device::CloseFigure() {
  if (inPath_ && path_.elementCount() > 0) path_.closeSubpath();
}

void Device::FillPath() {
  if (inPath_) return;
  QPainterPath path = path_;
  path.closeSubpath();
  DrawShape(path, true, false);
  path_ = QPainterPath();
}

void Device::StrokePath() {
  if (inPath_) return;
  DrawShape(path_, false, true);
  path_ = QPainterPath();
}

void Device::StrokeAndFillPath() {
  if (inPath_) return;
  DrawShape(path_, true, true);
  path_ = QPainterPath();
}

// ---------------------------------------------------------------- text

void Device::TextOut(const QPointF& at, const QString& text, std::uint32_t options, const LRect* rect,
                     const std::vector<double>& dx) {
  if (inPath_) return;
  QTransform t = Total();
  if (!Finite(t)) return;
  const bool useCp = state_.textAlign & kTaUpdateCp;
  QPointF ref = t.map(useCp ? state_.curPos : at);
  double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
  if (!std::isfinite(ref.x()) || !std::isfinite(ref.y()) || std::fabs(ref.x()) > kMaxDeviceCoord ||
      std::fabs(ref.y()) > kMaxDeviceCoord)
    return;

  if (rect && (options & kEtoOpaque)) {
    QRegion r = DeviceRectRegion(t, *rect) & EffectiveClip();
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
  double em = lf.height < 0 ? -static_cast<double>(lf.height) * sy : (lf.height == 0 ? 16.0 : lf.height * sy);
  if (!std::isfinite(em) || em > 4096) return;
  font.setPixelSize(std::max(1, RoundToInt(em)));
  if (lf.height > 0) {
    // A positive height is the cell height: ascent plus descent.
    QFontMetricsF fm(font);
    double cell = fm.ascent() + fm.descent();
    if (cell > 0) font.setPixelSize(std::max(1, RoundToInt(em * em / cell)));
  }
  font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.weight == 0 ? 400 : lf.weight, 100, 900)));
  font.setItalic(lf.italic);
  font.setUnderline(lf.underline);
  font.setStrikeOut(lf.strikeOut);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setKerning(false);
  QFontMetricsF fm(font);
  if (!Charge(QRectF(ref.x() - em * text.size(), ref.y() - em * 2, em * text.size() * 2, em * 4))) return;

  std::vector<double> adv;
  double total = 0;
  if (!dx.empty()) {
    adv.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
      double a = i < static_cast<qsizetype>(dx.size()) ? dx[static_cast<std::size_t>(i)] * sx : 0;
      if (!std::isfinite(a)) a = 0;
      adv.push_back(a);
      total += a;
    }
  } else {
    total = fm.horizontalAdvance(text) + state_.textCharExtra * sx * text.size();
  }
  double xoff = 0;
  std::uint32_t h = state_.textAlign & kTaHorizontalMask;
  if (h == kTaCenter)
    xoff = -total / 2;
  else if (h == kTaRight)
    xoff = -total;
  double yoff = 0;
  std::uint32_t v = state_.textAlign & kTaVerticalMask;
  if (v == kTaBaseline)
    yoff = 0;
  else if (v == kTaBottom)
    yoff = -fm.descent();
  else
    yoff = fm.ascent();

  QPainter& p = P();
  if (rect && (options & kEtoClipped)) p.setClipRegion(DeviceRectRegion(t, *rect) & EffectiveClip());
  p.translate(ref);
  // A turning transform turns the text with it, not only its anchor.
  if (!AxisAligned(t)) p.rotate(std::atan2(t.m12(), t.m11()) * 180 / std::numbers::pi);
  if (lf.escapement != 0) p.rotate(-lf.escapement / 10.0);
  if (state_.bkMode == kBkOpaque && !(options & kEtoOpaque)) {
    p.fillRect(QRectF(xoff, yoff - fm.ascent(), total, fm.ascent() + fm.descent()),
               QColor::fromRgb(Opaque(state_.bkColor)));
  }
  p.setFont(font);
  p.setPen(QColor::fromRgb(Opaque(state_.textColor)));
  if (adv.empty()) {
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
      qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
      p.drawText(QPointF(RoundToInt(x), yoff), text.mid(i, n));
      for (qsizetype k = 0; k < n; ++k) x += adv[static_cast<std::size_t>(i + k)];
      i += n - 1;
    }
  }
  if (useCp && sx > 0) state_.curPos.rx() += total / sx;
}

// ---------------------------------------------------------------- bit blocks

QRgb Device::PatternAt(const QImage* tex, QRgb solid, int x, int y) const {
  if (!tex) return solid;
  int ox = RoundToInt(anchor_.x() + state_.brushOrg.x()), oy = RoundToInt(anchor_.y() + state_.brushOrg.y());
  int w = tex->width(), h = tex->height();
  int tx = ((x - ox) % w + w) % w, ty = ((y - oy) % h + h) % h;
  return tex->pixel(tx, ty);
}

void Device::Blit(const QRectF& dest, const QImage* src, const QRectF& srcRect, std::uint32_t rop, BlitMode mode,
                  std::uint32_t extra) {
  if (inPath_) return;
  const std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
  const bool usesSrc = mode != BlitMode::Rop || ((code >> 2) & 0x33) != (code & 0x33);
  const bool usesPat = mode == BlitMode::Rop && ((code >> 4) & 0x0F) != (code & 0x0F);
  if (usesSrc && (!src || src->isNull())) return;
  QTransform t = Total();
  if (!Finite(t)) return;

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
  QRect span(QPoint(std::min(X0, X1), std::min(Y0, Y1)), QPoint(std::max(X0, X1) - 1, std::max(Y0, Y1) - 1));
  QRegion region = EffectiveClip() & span;
  if (region.isEmpty()) return;
  QRect box = region.boundingRect();
  if (!Charge(box)) return;

  // Source column and row for each target column and row of the box.
  std::vector<int> sxs, sys;
  if (usesSrc) {
    sxs.resize(static_cast<std::size_t>(box.width()));
    sys.resize(static_cast<std::size_t>(box.height()));
    for (int x = box.left(); x <= box.right(); ++x) {
      double u = (x + 0.5 - X0) / static_cast<double>(X1 - X0);
      double s = std::floor(srcRect.x() + u * srcRect.width());
      sxs[static_cast<std::size_t>(x - box.left())] =
          (s >= 0 && s < src->width()) ? static_cast<int>(s) : -1;
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
      double v = (y + 0.5 - Y0) / static_cast<double>(Y1 - Y0);
      double s = std::floor(srcRect.y() + v * srcRect.height());
      sys[static_cast<std::size_t>(y - box.top())] =
          (s >= 0 && s < src->height()) ? static_cast<int>(s) : -1;
    }
  }
  QImage tex;
  QRgb solid = Opaque(state_.brush.color);
  if (usesPat) {
    if (state_.brush.Null()) solid = 0xFF000000u;
    else if (state_.brush.style != kBsSolid) tex = BrushTexture(state_.brush).convertToFormat(QImage::Format_ARGB32);
  }
  const QImage* texp = tex.isNull() ? nullptr : &tex;

  const std::uint32_t transparent = extra & 0xFFFFFF;
  const int constAlpha = (extra >> 16) & 0xFF;
  const bool srcAlpha = (extra >> 24) & kAcSrcAlpha;
  EndPainter();
  for (const QRect& r : region) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(target_.scanLine(y));
      int sy = usesSrc ? sys[static_cast<std::size_t>(y - box.top())] : 0;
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
            if (static_cast<std::uint32_t>(qRed(s) | (qGreen(s) << 8) | (qBlue(s) << 16)) != transparent) d = Opaque(s);
            break;
          case BlitMode::AlphaBlend: {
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
  const double area = (d[1].x() - d[0].x()) * (d[2].y() - d[0].y()) - (d[2].x() - d[0].x()) * (d[1].y() - d[0].y());
  if (area == 0) return;
  QPolygonF poly;
  poly << d[0] << d[1] << d[2];
  QRegion region = EffectiveClip() & poly.boundingRect().toAlignedRect();
  if (region.isEmpty() || !Charge(region.boundingRect())) return;
  EndPainter();
  for (const QRect& rr : region)
    for (int y = rr.top(); y <= rr.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(target_.scanLine(y));
      for (int x = rr.left(); x <= rr.right(); ++x) {
        double px = x + 0.5, py = y + 0.5;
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

// ---------------------------------------------------------------- objects

void SelectInto(Device& dc, const GdiObject& obj) {
  DcState& s = dc.State();
  switch (obj.type) {
    case GdiObject::Type::Pen: s.pen = obj.pen; break;
    case GdiObject::Type::Brush: s.brush = obj.brush; break;
    case GdiObject::Type::Font: s.font = obj.font; break;
    case GdiObject::Type::Palette: s.palette = obj.palette; break;
    default: break;
  }
}

QString DecodeCharsetText(const char* text, std::size_t size, int charset) {
  const char* name = nullptr;
  switch (charset) {
    case 0:
    case 1: name = "windows-1252"; break;
    case 128: name = "Shift_JIS"; break;
    case 129: name = "windows-949"; break;
    case 134: name = "GBK"; break;
    case 136: name = "Big5"; break;
    case 161: name = "windows-1253"; break;
    case 162: name = "windows-1254"; break;
    case 163: name = "windows-1258"; break;
    case 177: name = "windows-1255"; break;
    case 178: name = "windows-1256"; break;
    case 186: name = "windows-1257"; break;
    case 204: name = "windows-1251"; break;
    case 222: name = "windows-874"; break;
    case 238: name = "windows-1250"; break;
    default: break;
  }
  QByteArrayView bytes(text, static_cast<qsizetype>(size));
  if (name) {
    QStringDecoder decoder(name);
    if (decoder.isValid()) {
      QString out = decoder.decode(bytes);
      if (!decoder.hasError()) return out;
    }
  }
  return QString::fromLatin1(bytes);
}

}  // namespace sg::mf
