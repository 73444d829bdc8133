// The metafile device: lines, shapes, regions and paths.
#include <QPainter>
#include <QPolygon>
#include <numbers>

#include "codec/MetafileDevice.h"
#include "codec/MetafileDeviceSupport.h"

namespace sg::mf {

using namespace device;

// ---------------------------------------------------------------- drawing helpers

QPointF Device::Snap(const QPointF& p) const { return QPointF(RoundToInt(p.x()), RoundToInt(p.y())); }

// Total() is computed once for the whole list; each point is mapped to target pixels and snapped
// to whole pixels, so neighbouring shapes share exact edges.
std::vector<QPointF> Device::MapPoints(const std::vector<QPointF>& pts) const {
  QTransform t = Total();
  std::vector<QPointF> out;
  out.reserve(pts.size());
  for (const QPointF& p : pts) out.push_back(Snap(t.map(p)));
  return out;
}

// Uses the control-point box, so Bézier handles count too; any NaN, infinity or coordinate at or
// past kMaxDeviceCoord rejects the whole primitive. An empty path has a zero box and passes.
bool Device::SaneDevice(const QPainterPath& path) const {
  QRectF br = path.controlPointRect();
  return std::isfinite(br.left()) && std::isfinite(br.top()) && std::isfinite(br.right()) &&
         std::isfinite(br.bottom()) && std::fabs(br.left()) < kMaxDeviceCoord &&
         std::fabs(br.right()) < kMaxDeviceCoord && std::fabs(br.top()) < kMaxDeviceCoord &&
         std::fabs(br.bottom()) < kMaxDeviceCoord;
}

// Maps GDI's binary raster codes 1 to 16 onto Qt raster operations. R2_COPYPEN (13) and any
// unknown code fall back to plain SourceOver. R2_NOP returns false, and callers then draw nothing
// at all.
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

// Hatched brushes become an 8x8 tile whose ground is the background colour in OPAQUE mode and
// fully transparent otherwise; hatch pixels take the brush colour. For example, HS_BDIAGONAL sets
// (7,0), (6,1) … (0,7).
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
  // A null pattern gives an empty image, and MakeBrush then falls back to the solid brush colour.
  if (b.pattern.isNull()) return {};
  // Monochrome patterns are coloured from the context: set bits take the background colour and
  // clear bits the text colour.
  if (b.pattern.format() == QImage::Format_Mono) {
    QImage img(b.pattern.size(), QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        img.setPixel(x, y, b.pattern.pixelIndex(x, y) ? Opaque(state_.bkColor) : Opaque(state_.textColor));
    return img;
  }
  return b.pattern;
}

// Only BS_SOLID skips the texture; every other style goes through BrushTexture and becomes solid
// only when no tile can be built.
QBrush Device::MakeBrush(const Brush& b) const {
  if (b.style == kBsSolid) return QBrush(QColor::fromRgb(Opaque(b.color)));
  QImage tex = BrushTexture(b);
  if (tex.isNull()) return QBrush(QColor::fromRgb(Opaque(b.color)));
  return QBrush(tex);
}

// Width 0 or less means one pixel; otherwise the logical width is scaled by ScaleOf(). Anything
// under 1.5 target pixels, or non-finite, becomes a one-pixel cosmetic pen, and widths are capped
// at 1e5. For example, width 3 at scale 0.4 gives 1.2, which becomes 1.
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
  // Cosmetic pens (Qt width 0) keep flat caps and miter joins and get GDI's cosmetic dash lengths
  // in pixels, whether or not the pen is geometric. Setting a dash pattern makes the style
  // CustomDashLine, which DrawShape tests for.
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
    // Wide pens dash only when geometric; Qt measures these patterns in pen widths, and kDash is
    // indexed by style minus one (PS_DASH 1 to PS_DASHDOTDOT 4).
    if (pen.geometric && style >= kPsDash && style <= kPsDashDotDot) {
      static const QList<qreal> kDash[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
      qp.setDashPattern(kDash[style - 1]);
    }
  }
  return qp;
}

// The order of steps matters: reject insane geometry, skip when both brush and pen are null,
// charge the work budget, and only then open the painter. A NOP raster op leaves the painter open
// but draws nothing.
void Device::DrawShape(const QPainterPath& devicePath, bool fill, bool stroke) {
  if (!SaneDevice(devicePath)) return;
  const bool doFill = fill && !state_.brush.Null();
  const bool doStroke = stroke && !state_.pen.Null();
  if (!doFill && !doStroke) return;
  if (!Charge(devicePath, doFill)) return;
  QPainter& p = P();
  if (!ApplyRop2(p)) return;
  // Anchoring the brush origin keeps pattern tiles at fixed target positions, whatever shape or
  // band they are painted in.
  p.setBrushOrigin(QPointF(anchor_) + state_.brushOrg);
  if (doFill) {
    QPainterPath fp = devicePath;
    fp.setFillRule(state_.fillMode == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
    // The fill uses no pen, so the outline is drawn only once, in the stroke step with its own
    // pen.
    p.setPen(Qt::NoPen);
    p.setBrush(MakeBrush(state_.brush));
    p.drawPath(fp);
  }
  if (doStroke) {
    double w = 1;
    QPen qp = MakePen(&w);
    p.setBrush(Qt::NoBrush);
    // In OPAQUE mode a dashed pen first draws a solid line in the background colour underneath, so
    // its gaps show that colour as GDI draws them.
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

// While a path is being recorded, the outline is appended as new subpaths and nothing is painted.
// Otherwise it is always stroked, and filled only when `fill` is set.
void Device::AddOrDraw(const QPainterPath& devicePath, bool fill) {
  if (inPath_) {
    path_.addPath(devicePath);
    return;
  }
  DrawShape(devicePath, fill, true);
}

// ---------------------------------------------------------------- lines

void Device::MoveTo(const QPointF& p) {
  // The current position stays in logical units. Inside a path, a move starts a new figure at the
  // snapped target point and remembers it in pathStart_.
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
    // QPainterPath would start a first lineTo at (0,0); an explicit move to the current position
    // makes the first segment start where GDI's does.
    if (path_.elementCount() == 0) path_.moveTo(a);
    path_.lineTo(b);
    return;
  }
  QPainterPath path(a);
  path.lineTo(b);
  DrawShape(path, false, true);
}

void Device::Polyline(const std::vector<QPointF>& pts) {
  // Polyline needs two points, and it neither reads nor changes the current position.
  if (pts.size() < 2) return;
  std::vector<QPointF> d = MapPoints(pts);
  QPainterPath path(d[0]);
  for (std::size_t i = 1; i < d.size(); ++i) path.lineTo(d[i]);
  AddOrDraw(path, false);
}

// Starts at the current position, and leaves the current position at the last logical point.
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

// The first point starts the curve, then each group of three gives two controls and an end.
// Leftovers are dropped: 6 points give one curve (points 1 to 3), and points 4 and 5 are ignored.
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
  // Rounds the count down to whole curves: 7 points give n = 6, two curves, and the current
  // position becomes pts[5].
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

// Type bits 0x6: value 6 moves, value 4 starts a Bézier that consumes three points, and anything
// else draws a line. A Bézier without two more points degrades to a line. Bit 1 closes the figure
// back to its start.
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
    // types[i] is read after i may have advanced by two, so a curve's close flag is taken from its
    // last point.
    if (types[i] & 1) {
      path.lineTo(figureStart);
    }
    state_.curPos = pts[i];
  }
  AddOrDraw(path, false);
}

// Figures with fewer than two points are skipped, and each remaining figure becomes its own
// subpath, closed when `closed` is set.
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

// A single polygon is a one-figure PolyPolygon, so both fill and stroke.
void Device::Polygon(const std::vector<QPointF>& pts) { PolyPolygon({pts}); }

void Device::PolyPolygon(const std::vector<std::vector<QPointF>>& polys) { AddOrDraw(PolyPath(polys, true), true); }

// ---------------------------------------------------------------- shapes

namespace {
// The ellipse frame of a bounding box in target pixels: centre and the two
// half-axis vectors. An axis-aligned box loses its right and bottom pixel, as
// GDI's filled shapes do.
struct Frame {
  // c is the centre; u and v are the half-axis vectors that the box's x and y directions map to.
  QPointF c, u, v;
};

// When the box is axis-aligned, its corners are rounded and ordered, and then the right and bottom
// edges are pulled in one pixel. For example, x 10..20 gives 10..19, centre 14.5 and half-width
// 4.5. Turned or sheared boxes map the centre and half-axes without rounding.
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

// The point at parameter a; a full turn of a traces the ellipse, or the parallelogram-framed
// ellipse under shear.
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

// About one segment per two pixels of arc along the longer half-axis, clamped to 8..2000. For
// example, radius 100 over a full turn gives ceil(628.3/2) = 315.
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
  // Half the pen's target width is cut from each half-axis, and only when it exceeds half a pixel;
  // an axis shorter than that collapses to zero. For example, half-axis 10 with a 4-pixel pen
  // becomes 8.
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
    // sx and sy are the target lengths of one logical unit along x and y. The corner radii are
    // capped at the half-axes, so corners never pass the box's middle. For example, cw = 20, sx =
    // 1 and lu = 50 give au = 0.2 and a 10-pixel radius.
    double sx = std::hypot(lt.m11(), lt.m12()), sy = std::hypot(lt.m21(), lt.m22());
    double au = lu > 0 ? std::min(1.0, std::fabs(cw) * sx / 2 / lu) : 0;
    double av = lv > 0 ? std::min(1.0, std::fabs(ch) * sy / 2 / lv) : 0;
    QPointF ru = f.u * au, rv = f.v * av;
    const double q = std::numbers::pi / 2;
    struct Corner {
      QPointF centre;
      double from;
    };
    // The corner centres are inset by the corner radii, and each arc covers a quarter turn
    // starting at `from`. Consecutive corners are joined by the straight edges that lineTo draws
    // between them.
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
  // The start and end points are projected onto the ellipse as parameter angles, so they only need
  // to lie on the rays through them.
  double a0 = AngleOn(f, t.map(start));
  double a1 = AngleOn(f, t.map(end));
  double cross = f.u.x() * f.v.y() - f.u.y() * f.v.x();
  // Counter-clockwise on screen runs against the parameter when u x v > 0.
  bool increasing = (cross > 0) == (state_.arcDirection == kArcClockwise);
  const double full = 2 * std::numbers::pi;
  // Adding two full turns keeps fmod's argument positive, because the difference of two atan2
  // results lies in (-2π, 2π). For example, a0 = 0 and a1 = π/2 sweep π/2 increasing, or 3π/2
  // decreasing. Equal angles draw the whole ellipse.
  double sweep = increasing ? std::fmod(a1 - a0 + 2 * full, full) : std::fmod(a0 - a1 + 2 * full, full);
  if (sweep < 1e-9) sweep = full;
  int n = SegmentsFor(f, sweep);
  QPainterPath path;
  // A pie begins at the snapped centre, so its first segment runs out to the arc start and closing
  // the path returns to the centre.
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
  // ArcTo adds a line from the current position to the arc start, and the current position becomes
  // the arc's end mapped back into logical units.
  if (kind == ArcKind::ArcTo) {
    QPointF from = Snap(Map(state_.curPos));
    QPainterPath joined(from);
    joined.connectPath(path);
    path = joined;
    QPointF last = path.currentPosition();
    QTransform inv = Total().inverted();
    state_.curPos = inv.map(last);
  }
  // Inside a path, only ArcTo continues the open figure; the other arcs start new subpaths.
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
  // Non-finite input draws nothing. The sweep is clamped to ten turns either way before it is
  // converted to radians.
  if (!std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
  sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
  QTransform t = Total();
  double s = startDeg * std::numbers::pi / 180, w = sweepDeg * std::numbers::pi / 180;
  // v points toward logical -y, so positive angles turn upward in a y-down mapping. The path
  // always begins with a line from the current position to the arc start.
  Frame f{t.map(centre), t.map(centre + QPointF(radius, 0)) - t.map(centre),
          t.map(centre + QPointF(0, -radius)) - t.map(centre)};
  int n = SegmentsFor(f, w);
  QPainterPath path(Snap(Map(state_.curPos)));
  for (int i = 0; i <= n; ++i) path.lineTo(OnFrame(f, s + w * i / n));
  // The end is computed in logical units with the same sign convention. For example, centre (0,0),
  // radius 10, start 0 and sweep 90 leave the current position at (0,-10).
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
  // The pixel is charged and must lie inside the effective clip. The raster op and background mode
  // do not apply, and the colour is forced opaque.
  if (!Charge(QRectF(q, QSizeF(1, 1))) || !EffectiveClip().contains(q)) return;
  // The painter is ended before the image's memory is written directly.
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
  // Axis-aligned transforms map the region directly, rectangle for rectangle.
  if (AxisAligned(t)) return t.map(r);
  QRectF box = t.mapRect(QRectF(r.boundingRect()));
  if (!(std::fabs(box.left()) < kMaxDeviceCoord && std::fabs(box.right()) < kMaxDeviceCoord &&
        std::fabs(box.top()) < kMaxDeviceCoord && std::fabs(box.bottom()) < kMaxDeviceCoord))
    return std::nullopt;
  // Turned regions go through a path with winding fill, so overlapping and adjacent rectangles
  // merge into one area. The result is then cut to a margin around universe_ by PolygonRegion.
  QPainterPath path;
  for (const QRect& rect : r) path.addRect(QRectF(rect));
  return PolygonRegion(t.map(path).toFillPolygon(), universe_, Qt::WindingFill);
}

void Device::FillRegion(const QRegion& r, const Brush& b, bool deviceUnits) {
  if (b.Null()) return;
  std::optional<QRegion> mapped = MapRegion(r, RegionTransform(deviceUnits));
  if (!mapped) return;
  // One clipped fill of the bounding rectangle paints the whole region, and the budget is charged
  // for that rectangle.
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
    // The frame sizes are scaled by Total()'s diagonal even for device-unit regions, and clamped
    // to 1..4096 pixels.
    int fw = std::min(std::max(1, RoundToInt(std::fabs(w * s.m11()))), 4096);
    int fh = std::min(std::max(1, RoundToInt(std::fabs(h * s.m22()))), 4096);
    // The frame is the region minus its erosion: pixels that leave the region when shifted by fw
    // horizontally or fh vertically. For example, columns 0..9 with fw = 2 keep 2..7 in the
    // erosion, so columns 0, 1, 8 and 9 form the frame.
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
  // NotDestination ignores the source, so the black fill colour has no effect and every covered
  // pixel is inverted.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.fillRect(dr.boundingRect(), Qt::black);
}

// ---------------------------------------------------------------- paths

void Device::BeginPath() {
  // Any earlier path is discarded when a new one begins.
  path_ = QPainterPath();
  inPath_ = true;
}

// The recorded path is kept after EndPath for a later fill, stroke or clip to use.
void Device::EndPath() { inPath_ = false; }

void Device::AbortPath() {
  path_ = QPainterPath();
  inPath_ = false;
}

void Device::CloseFigure() {
  if (inPath_ && path_.elementCount() > 0) path_.closeSubpath();
}

void Device::FillPath() {
  // Calls made while a path is still open are ignored, and each path operation clears path_
  // afterwards, so a path is drawn at most once.
  if (inPath_) return;
  QPainterPath path = path_;
  // closeSubpath closes only the last figure; the fill closes the others implicitly.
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

// ---------------------------------------------------------------- EMF+ shapes

void Device::FillTargetPath(const QPainterPath& path, const QBrush& brush) {
  // These paths are already in target pixels: no raster op, brush origin or fill-mode state
  // applies, and the path keeps its own fill rule.
  if (!SaneDevice(path) || !Charge(path, true)) return;
  QPainter& p = P();
  p.setPen(Qt::NoPen);
  p.fillPath(path, brush);
}

void Device::StrokeTargetPath(const QPainterPath& path, const QPen& pen) {
  // The charged box is the control-point box grown by the pen width on every side.
  if (!SaneDevice(path) ||
      !Charge(path.controlPointRect().adjusted(-pen.widthF(), -pen.widthF(), pen.widthF(), pen.widthF())))
    return;
  QPainter& p = P();
  p.setBrush(Qt::NoBrush);
  p.setPen(pen);
  p.drawPath(path);
}
}  // namespace sg::mf
