// The metafile device: state and objects, mapping and clipping.
#include "codec/MetafileDevice.h"

#include <QPainter>
#include <QStringDecoder>

#include "codec/MetafileDeviceSupport.h"

namespace sg::mf {

using namespace device;

// universe_ is the full target bounds, even where they pass the image, and bounds_ is that part
// inside the image. anchor_ is the bounds' top-left corner, which PatternAt adds to the brush
// origin.
Device::Device(const Target& target)
    : target_(target.image),
      universe_(target.bounds),
      bounds_(target.bounds & target.image.rect()),
      anchor_(target.bounds.topLeft()),
      budget_(target.budget) {}

// Every path element costs 1, and a fill then costs its box as for a rectangle. A stroke costs 16
// plus the smaller of its widened, clipped box area and its length times (pen width + 2). A 1-wide
// diagonal from (0, 0) to (1000, 1000) costs about 1414 * 3 = 4243 rather than about a million.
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
  // w starts at 1 and is passed to MakePen only to receive the pen width.
  MakePen(&w);
  const QRectF clipped = box.normalized().adjusted(-w, -w, w, w) & QRectF(bounds_);
  const double area = clipped.isValid() ? clipped.width() * clipped.height() : 0;
  budget_.left -= 16 + std::min(area, length * (w + 2));
  return budget_.left > 0;
}

// The box grows by one pixel each side, is clipped to the image and adds a fixed 16. Once the
// budget reaches zero, callers skip every later drawing.
bool Device::Charge(const QRectF& deviceBox) {
  QRectF box = deviceBox.normalized().adjusted(-1, -1, 1, 1) & QRectF(bounds_);
  budget_.left -= 16 + (box.isValid() ? box.width() * box.height() : 0);
  return budget_.left > 0;
}

// Ending the painter flushes its drawing into the target before the device goes.
Device::~Device() { EndPainter(); }

// The painter is created on first use with antialiasing off. Transform, composition, opacity and
// clip are reset on every call, so each caller sets its own transform after calling.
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

// The painter is destroyed, and P() creates a new one on the next call.
void Device::EndPainter() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

// The clip never reaches past bounds_, whatever the metafile selects.
QRegion Device::EffectiveClip() const {
  QRegion r(bounds_);
  if (state_.clip) r &= *state_.clip;
  return r;
}

void Device::ApplyClip(QPainter& p) { p.setClipRegion(EffectiveClip()); }

// Once locked, SetMapMode, SetViewportOrg and SetViewportExt are ignored, and Total forces
// anisotropic mapping.
void Device::LockViewport(const QPointF& org, const QPointF& ext) {
  viewportLocked_ = true;
  state_.vpOrg = org;
  state_.vpExt = ext;
  state_.mapMode = kMmAnisotropic;
}

// With Qt's row-vector order, the world transform applies first, then the page mapping, then
// playback_. Metric modes scale by millimetres per pixel with y negated, so y grows upward; for
// example, HiMetric gives sx = 0.01 * pxPerMmX_. Isotropic mode shrinks both scales to the smaller
// magnitude and keeps their signs, so scales 2 and 1 both become 1.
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

// Square root of the absolute determinant, a mean scale: 2 by 8 gives 4. A non-finite result gives
// 0.
double Device::ScaleOf() const {
  QTransform t = Total();
  double det = std::fabs(t.m11() * t.m22() - t.m12() * t.m21());
  return std::isfinite(det) ? std::sqrt(det) : 0;
}

// Saves beyond kMaxSavedDc are dropped without notice.
void Device::SaveDc() {
  if (saved_.size() < kMaxSavedDc) saved_.push_back(state_);
}

// A negative argument counts back from the top, and a positive one is a 1-based index. That entry
// and every later one are removed. With 3 saved, -1 restores index 2 and leaves 2. Out-of-range
// values are ignored.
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

// Zero or non-finite extents are refused, so these setters never leave a zero divisor for Total.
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

// The scaled result goes through SetWindowExt, so a product of zero is refused too.
void Device::ScaleWindowExt(double xn, double xd, double yn, double yd) {
  if (xd == 0 || yd == 0) return;
  SetWindowExt(QPointF(state_.winExt.x() * xn / xd, state_.winExt.y() * yn / yd));
}

void Device::ScaleViewportExt(double xn, double xd, double yn, double yd) {
  if (xd == 0 || yd == 0) return;
  SetViewportExt(QPointF(state_.vpExt.x() * xn / xd, state_.vpExt.y() * yn / yd));
}

void Device::SetWorldTransform(const QTransform& t) {
  // Singular or non-finite transforms are ignored, so the world transform stays invertible.
  if (Finite(t) && t.determinant() != 0) state_.world = t;
}

void Device::ModifyWorldTransform(const QTransform& t, int mode) {
  switch (mode) {
    case kMwtIdentity: state_.world = QTransform(); break;
    // Left multiply makes t apply before the current world transform.
    case kMwtLeftMultiply: SetWorldTransform(t * state_.world); break;
    case kMwtRightMultiply: SetWorldTransform(state_.world * t); break;
    case kMwtSet: SetWorldTransform(t); break;
    default: break;
  }
}

// A high byte of 1 marks a palette index in the low 16 bits, and a missing palette or entry gives
// opaque black. Otherwise red is the lowest byte: 0x00FF8000 gives red 0x00, green 0x80, blue
// 0xFF.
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
  // With no clip, the whole target bounds is the starting region, so OR, XOR and DIFF start from
  // everything. Unknown modes change nothing.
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

void Device::IntersectClipRect(const LRect& r) { CombineClip(DeviceRectRegion(Total(), r, universe_), kRgnAnd); }

void Device::ExcludeClipRect(const LRect& r) { CombineClip(DeviceRectRegion(Total(), r, universe_), kRgnDiff); }

// The offset goes through the full transform minus the mapped origin, so translation cancels, and
// it is rounded to whole pixels.
void Device::OffsetClip(const QPointF& o) {
  if (!state_.clip) return;
  QTransform t = Total();
  QPointF d = t.map(o) - t.map(QPointF(0, 0));
  state_.clip->translate(RoundToInt(d.x()), RoundToInt(d.y()));
}

void Device::SelectClipRegion(const std::optional<QRegion>& deviceRegion, int mode) {
  // A null region clears the clip only in copy mode; in other modes it is ignored.
  if (!deviceRegion) {
    if (mode == kRgnCopy) state_.clip.reset();
    return;
  }
  if (!Finite(playback_)) return;
  // Device-space regions go only through playback_, not through world or page mapping.
  CombineClip(playback_.map(*deviceRegion), mode);
}

void Device::SelectClipRegionLogical(const std::optional<QRegion>& logicalRegion, int mode) {
  if (!logicalRegion) {
    if (mode == kRgnCopy) state_.clip.reset();
    return;
  }
  QTransform t = Total();
  // A region MapRegion cannot map is ignored.
  if (std::optional<QRegion> mapped = MapRegion(*logicalRegion, t)) CombineClip(*mapped, mode);
}

void Device::SelectClipPath(int mode) {
  // Inside an open path bracket this is ignored. Otherwise the path is consumed even when it
  // cannot become a clip.
  if (inPath_) return;
  QPolygonF poly = path_.toFillPolygon();
  if (!poly.isEmpty() && SaneDevice(path_)) {
    CombineClip(PolygonRegion(poly, universe_, state_.fillMode == kWinding ? Qt::WindingFill : Qt::OddEvenFill), mode);
  }
  path_ = QPainterPath();
}

// ---------------------------------------------------------------- objects

void SelectInto(Device& dc, const GdiObject& obj) {
  // Copies the object's value into the current state; other object types are ignored.
  DcState& s = dc.State();
  switch (obj.type) {
    case GdiObject::Type::Pen: s.pen = obj.pen; break;
    case GdiObject::Type::Brush: s.brush = obj.brush; break;
    case GdiObject::Type::Font: s.font = obj.font; break;
    case GdiObject::Type::Palette: s.palette = obj.palette; break;
    default: break;
  }
}

// Charsets 0 and 1 share a codepage. An unknown charset, a codec Qt lacks or a decode error falls
// back to Latin-1, which maps every byte.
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
