// EMF+ records: the common subset GDI+ programs write.
#include "codec/EmfPlus.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <cmath>
#include <optional>

#include "codec/Decoders.h"
#include "codec/MetafileDeviceSupport.h"
#include "codec/MetafileRecords.h"
#include "gfx/PixelRows.h"
#include "gfx/Text.h"

namespace sg::mf {

namespace {

constexpr std::uint32_t kEmfPlusIdentifier = 0x2B464D45;  // "EMF+"

// The record numbers, packed as the format documents list them.
// clang-format off
enum Plus : std::uint16_t {
  HEADER = 0x4001, END_OF_FILE = 0x4002, COMMENT = 0x4003, GET_DC = 0x4004, OBJECT = 0x4008, CLEAR = 0x4009,
  FILL_RECTS = 0x400A, DRAW_RECTS = 0x400B, FILL_POLYGON = 0x400C, DRAW_LINES = 0x400D, FILL_ELLIPSE = 0x400E,
  DRAW_ELLIPSE = 0x400F, FILL_PIE = 0x4010, DRAW_PIE = 0x4011, DRAW_ARC = 0x4012, FILL_REGION = 0x4013,
  FILL_PATH = 0x4014, DRAW_PATH = 0x4015, FILL_CLOSED_CURVE = 0x4016, DRAW_CLOSED_CURVE = 0x4017,
  DRAW_CURVE = 0x4018, DRAW_BEZIERS = 0x4019, DRAW_IMAGE = 0x401A, DRAW_IMAGE_POINTS = 0x401B,
  DRAW_STRING = 0x401C, SAVE = 0x4025, RESTORE = 0x4026, BEGIN_CONTAINER = 0x4027,
  BEGIN_CONTAINER_NO_PARAMS = 0x4028, END_CONTAINER = 0x4029, SET_WORLD_TRANSFORM = 0x402A,
  RESET_WORLD_TRANSFORM = 0x402B, MULTIPLY_WORLD_TRANSFORM = 0x402C, TRANSLATE_WORLD_TRANSFORM = 0x402D,
  SCALE_WORLD_TRANSFORM = 0x402E, ROTATE_WORLD_TRANSFORM = 0x402F, SET_PAGE_TRANSFORM = 0x4030,
  RESET_CLIP = 0x4031, SET_CLIP_RECT = 0x4032, SET_CLIP_PATH = 0x4033, SET_CLIP_REGION = 0x4034,
  OFFSET_CLIP = 0x4035, DRAW_DRIVER_STRING = 0x4036, STROKE_FILL_PATH = 0x4037,
};
// clang-format on

constexpr std::uint16_t kDualFlag = 0x0001;

bool Draws(std::uint16_t type) {
  return (type >= CLEAR && type <= DRAW_STRING) || type == DRAW_DRIVER_STRING || type == STROKE_FILL_PATH;
}

bool Shown(std::uint16_t type) {
  switch (type) {
    case CLEAR:
    case FILL_RECTS:
    case DRAW_RECTS:
    case FILL_POLYGON:
    case DRAW_LINES:
    case FILL_ELLIPSE:
    case DRAW_ELLIPSE:
    case FILL_PIE:
    case DRAW_PIE:
    case DRAW_ARC:
    case FILL_PATH:
    case DRAW_PATH:
    case DRAW_BEZIERS:
    case DRAW_IMAGE:
    case DRAW_IMAGE_POINTS:
    case DRAW_STRING: return true;
    default: return false;
  }
}

// Calls `visit(type, flags, data)` for each EMF+ record of a comment.
template <class Visit>
void ForEachRecord(std::span<const std::uint8_t> comment, Visit visit) {
  ByteReader r = Reader(comment);
  const std::uint32_t dataSize = r.U32LE();
  ByteReader body = r.Sub(std::min<std::size_t>(dataSize, r.Remaining()));
  if (body.Remaining() < 4 || body.U32LE() != kEmfPlusIdentifier) return;
  while (body.Remaining() >= 12) {
    const std::uint16_t type = body.U16LE();
    const std::uint16_t flags = body.U16LE();
    const std::uint32_t size = body.U32LE();
    const std::uint32_t dataBytes = body.U32LE();
    if (size < 12 || size - 12 > body.Remaining() || dataBytes > size - 12) return;
    const Bytes all = body.Bytes(size - 12);
    visit(type, flags, all.first(dataBytes));
  }
}

}  // namespace

void EmfPlusScan::Comment(std::span<const std::uint8_t> data) {
  try {
    ForEachRecord(data, [this](std::uint16_t type, std::uint16_t flags, Bytes) {
      if (type == HEADER) {
        header_ = true;
        dual_ = flags & kDualFlag;
      } else if (Draws(type)) {
        ++drawing_;
        if (Shown(type)) ++shown_;
      }
    });
  } catch (const Exception&) {
  }
}

namespace {

// Objects a file defines and later records name by their 8-bit id.
enum ObjectType : std::uint8_t { kBrush = 1, kPen = 2, kPath = 3, kImage = 5, kFont = 6, kStringFormat = 7 };

// kSolidColorFlag and kContinuedFlag share a bit, as do kClosedFlag and kAppendFlag; each is
// tested only on the record types it belongs to.
constexpr std::uint16_t kSolidColorFlag = 0x8000;  // the brush field is a colour
constexpr std::uint16_t kCompressedFlag = 0x4000;  // 16-bit integer coordinates
constexpr std::uint16_t kClosedFlag = 0x2000;      // DrawLines: close the figure
constexpr std::uint16_t kRelativeFlag = 0x0800;    // relative, variable-length points
constexpr std::uint16_t kContinuedFlag = 0x8000;   // an object continued in the next record
constexpr std::uint16_t kAppendFlag = 0x2000;      // transform after the current one
// Path-object flags, read from the path object's own flags word rather than from the record flags.
constexpr std::uint32_t kPathRelative = 0x0800;
constexpr std::uint32_t kPathRunLengthTypes = 0x1000;
constexpr std::uint32_t kPathCompressed = 0x4000;
// Upper bound on the total a continued object announces; a larger total drops the piece before
// anything is buffered.
constexpr std::size_t kMaxObjectBytes = std::size_t{64} << 20;

// Page and font units; UnitScale turns the absolute ones into reference-device pixels and treats
// world, display and pixel as 1.
enum Unit : std::uint32_t {
  kWorld = 0,
  kDisplay = 1,
  kPixel = 2,
  kPoint = 3,
  kInch = 4,
  kDocument = 5,
  kMillimeter = 6
};

QRgb Argb(std::uint32_t v) { return static_cast<QRgb>(v); }  // stored blue, green, red, alpha

// Width and brush are kept in world units; Stroke scales them to target pixels at draw time.
struct PlusPen {
  double width = 1;
  QBrush brush;
  Qt::PenStyle style = Qt::SolidLine;
  Qt::PenCapStyle cap = Qt::FlatCap;
  Qt::PenJoinStyle join = Qt::MiterJoin;
  QList<qreal> dashes;
};

struct PlusFont {
  double emSize = 12;
  std::uint32_t unit = kWorld;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  QString family;
};

// One slot per id; type says which member ParseObject filled, and the other members stay default.
struct PlusObject {
  ObjectType type = kBrush;
  QBrush brush;  // in world units
  PlusPen pen;
  QPainterPath path;
  QImage image;
  PlusFont font;
  int alignment = 0;  // string format: 0 near, 1 centre, 2 far
  int lineAlignment = 0;
};

// What SAVE and BEGIN_CONTAINER copy and RESTORE brings back; clip mirrors the device clip after
// every record so a saved copy matches the clip in effect.
struct GraphicsState {
  QTransform world;
  std::uint32_t pageUnit = kDisplay;
  double pageScale = 1;
  std::optional<QRegion> clip;
};

// Compressed rects are four signed 16-bit values (8 bytes), otherwise four floats (16 bytes); both
// are x, y, width, height.
QRectF ReadRect(ByteReader& r, bool compressed) {
  if (compressed) {
    const double x = r.I16LE(), y = r.I16LE(), w = r.I16LE(), h = r.I16LE();
    return QRectF(x, y, w, h);
  }
  const double x = r.F32LE(), y = r.F32LE(), w = r.F32LE(), h = r.F32LE();
  return QRectF(x, y, w, h);
}

// A coordinate of a relative point: 7 bits in one byte, or 15 in two.
int ReadRelative(ByteReader& r) {
  const std::uint8_t b = r.U8();
  // One-byte form: bit 7 clear and bit 6 the sign, so 0x05 gives 5 and 0x7F gives 0x7F - 0x80 =
  // -1.
  if (!(b & 0x80)) return (b & 0x40) ? static_cast<int>(b) - 0x80 : b;
  // Two-byte form: the low 7 bits of the first byte and all of the second make 15 bits with bit 14
  // the sign; 0xFF 0xFE gives 0x7FFE - 0x8000 = -2.
  const int v = ((b & 0x7F) << 8) | r.U8();
  return (v & 0x4000) ? v - 0x8000 : v;
}

std::vector<QPointF> ReadPoints(ByteReader& r, std::uint32_t count, bool compressed, bool relative) {
  if (count > r.Remaining()) r.Fail();  // every point takes at least a byte
  std::vector<QPointF> pts;
  pts.reserve(count);
  QPointF at;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (relative) {
      const int dx = ReadRelative(r);
      const int dy = ReadRelative(r);
      // Relative points accumulate from the origin, each an offset from the previous one; deltas
      // (3,4) then (1,-1) give (3,4) and (4,3).
      at += QPointF(dx, dy);
      pts.push_back(at);
    } else if (compressed) {
      const double x = r.I16LE(), y = r.I16LE();
      pts.emplace_back(x, y);
    } else {
      const double x = r.F32LE(), y = r.F32LE();
      pts.emplace_back(x, y);
    }
  }
  return pts;
}

// Decodes an image object into a QImage, returning a null image for anything it does not render;
// callers treat a null image as nothing to draw, while reads past the end throw.
QImage ReadImage(ByteReader& r) {
  r.U32LE();                      // version
  if (r.U32LE() != 1) return {};  // metafile images are not drawn
  const std::int32_t w = r.I32LE(), h = r.I32LE(), stride = r.I32LE();
  const std::uint32_t format = r.U32LE();
  const std::uint32_t kind = r.U32LE();
  if (kind == 1) {
    // A whole PNG, JPEG, GIF, BMP or TIFF file.
    const Bytes file = r.Rest();
    TBitmap bmp;
    switch (codec::SniffFormat(file)) {
      case codec::ImageFormat::Png: codec::DecodePng(file, bmp); break;
      case codec::ImageFormat::Jpeg: codec::DecodeJpeg(file, bmp); break;
      case codec::ImageFormat::Bmp: codec::DecodeBmp(file, bmp); break;
      case codec::ImageFormat::Tiff: {
        codec::TiffDocument doc(file);
        // Only the first TIFF page is used, and Compose(0) below takes the first GIF frame.
        if (doc.PageCount() < 1) return {};
        doc.DecodePage(0, bmp);
        break;
      }
      case codec::ImageFormat::Gif: {
        const codec::GifDocument doc(file);
        codec::GifComposer(doc).Compose(0, bmp);
        break;
      }
      default: return {};
    }
    // The decoded bitmap is copied row by row into ARGB32; the width, height and stride read above
    // are not used for this kind.
    QImage img(bmp.Width(), bmp.Height(), QImage::Format_ARGB32);
    if (img.isNull()) return {};
    const bool alpha = bmp.AlphaValid() && bmp.BitsPerPixel() == 32;
    for (int y = 0; y < bmp.Height(); ++y) {
      auto* row = reinterpret_cast<TRGBQuad*>(img.scanLine(y));
      DecodeRow(bmp, y, 0, bmp.Width(), row);
      // Without a usable alpha channel every pixel is forced opaque.
      if (!alpha)
        for (int x = 0; x < bmp.Width(); ++x) row[x].rgbReserved = 0xFF;
    }
    // Decoders flatten partly covered pixels onto black: premultiplied.
    return alpha ? img.convertToFormat(QImage::Format_ARGB32_Premultiplied) : img;
  }
  enum : std::uint32_t {
    k8Indexed = 0x00030803,
    k24Rgb = 0x00021808,
    k32Rgb = 0x00022009,
    k32Argb = 0x0026200A,
    k32Pargb = 0x000E200B
  };
  // Raw bitmaps need positive dimensions and must pass CheckSize before any allocation.
  if (w <= 0 || h <= 0 || stride <= 0) return {};
  codec::CheckSize(w, h);
  std::vector<QRgb> palette;
  // Only the indexed format carries a palette, at most 256 entries, between the header and the
  // pixel rows.
  if (format == k8Indexed) {
    r.U32LE();  // palette flags
    const std::uint32_t n = r.U32LE();
    if (n > 256) return {};
    for (std::uint32_t i = 0; i < n; ++i) palette.push_back(Argb(r.U32LE()));
  }
  // Any format other than the five listed is rejected just after, so this choice only matters for
  // those.
  const int bytesPerPixel = format == k8Indexed ? 1 : format == k24Rgb ? 3 : 4;
  if (format != k8Indexed && format != k24Rgb && format != k32Rgb && format != k32Argb && format != k32Pargb) return {};
  // Each row must hold w pixels and all h rows must fit in what remains; for w = 10 in 24-bit,
  // stride must be at least 30 and 30 * h bytes must remain.
  if (static_cast<std::int64_t>(stride) < static_cast<std::int64_t>(w) * bytesPerPixel ||
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(h) > r.Remaining())
    return {};
  // Premultiplied source pixels go into a premultiplied image so Qt does not multiply them again.
  QImage img(w, h, format == k32Pargb ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
  if (img.isNull()) return {};
  for (int y = 0; y < h; ++y) {
    const Bytes row = r.Bytes(static_cast<std::size_t>(stride));
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // Pixels are stored blue, green, red, then alpha when present; bytes past w * bytesPerPixel
      // in a row are padding and skipped.
      const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * bytesPerPixel;
      switch (format) {
        // An index beyond the palette gives opaque black.
        case k8Indexed: out[x] = p[0] < palette.size() ? palette[p[0]] : 0xFF000000u; break;
        case k24Rgb: out[x] = qRgb(p[2], p[1], p[0]); break;
        // The fourth byte of this format is ignored, leaving the pixel opaque.
        case k32Rgb: out[x] = qRgb(p[2], p[1], p[0]); break;
        default: out[x] = qRgba(p[2], p[1], p[0], p[3]); break;
      }
    }
  }
  return img;
}

}  // namespace

// Holds all playback state across comments: the graphics state, saved states, defined objects and
// any object still arriving in pieces. Record is the entry point and calls the other members.
struct EmfPlusPlayer::Impl {
  explicit Impl(Device& d) : dc(d) {}

  void Record(std::uint16_t type, std::uint16_t flags, Bytes data);

  // Page units to reference-device pixels.
  double UnitScale(std::uint32_t unit) const {
    // At the default 96 dpi a point is 96 / 72 = 1.333 pixels and a millimetre 96 / 25.4 = 3.78;
    // world, display, pixel and unknown units scale by 1.
    switch (unit) {
      case kPoint: return dpiX / 72;
      case kInch: return dpiX;
      case kDocument: return dpiX / 300;
      case kMillimeter: return dpiX / 25.4;
      default: return 1;
    }
  }
  // World units to target pixels.
  QTransform ToTarget() const {
    const double page = UnitScale(state.pageUnit) * state.pageScale;
    // Qt composes left to right for row vectors, so a point goes through the world transform
    // first, then the page scale, then the device's playback transform.
    return state.world * QTransform::fromScale(page, page) * dc.Playback();
  }
  QBrush BrushOf(std::uint16_t flags, std::uint32_t id) const;
  // Returns null when the id is unset or holds another kind of object, so a pen id naming a brush
  // draws nothing.
  const PlusObject* Object(std::uint32_t id, ObjectType type) const {
    auto it = objects.find(static_cast<std::uint8_t>(id));
    return it != objects.end() && it->second.type == type ? &it->second : nullptr;
  }
  void Fill(const QPainterPath& world, const QBrush& brush);
  void Stroke(const QPainterPath& world, std::uint32_t penId);
  void DefineObject(std::uint16_t flags, Bytes data);
  void ParseObject(std::uint8_t id, ObjectType type, Bytes data);
  QBrush ReadBrush(ByteReader& r);
  void SetClip(const QPainterPath& world, int combine);

  // The device receives every draw and clip change in target coordinates and holds the current
  // clip.
  Device& dc;
  // Replaced by the header's dpi; it only feeds UnitScale.
  double dpiX = 96;
  GraphicsState state;
  // Keyed by the record's state id; RESTORE drops the matched entry and every entry with a larger
  // id.
  std::map<std::uint32_t, GraphicsState> saved;
  // Redefining an id replaces its object whatever the type.
  std::map<std::uint8_t, PlusObject> objects;
  // An object arriving in pieces.
  std::vector<std::uint8_t> pending;
  // pendingTotal is the byte count announced by the first piece; pendingFlags keeps that piece's
  // id and type for an unflagged final piece.
  std::uint32_t pendingTotal = 0;
  std::uint16_t pendingFlags = 0;
};

QBrush EmfPlusPlayer::Impl::BrushOf(std::uint16_t flags, std::uint32_t id) const {
  // With the solid flag the 32-bit field is the colour itself, not an object id.
  if (flags & kSolidColorFlag) return QBrush(QColor::fromRgba(Argb(id)));
  const PlusObject* o = Object(id, kBrush);
  // An unknown brush id gives NoBrush, which Fill skips.
  return o ? o->brush : QBrush();
}

void EmfPlusPlayer::Impl::Fill(const QPainterPath& world, const QBrush& brush) {
  if (brush.style() == Qt::NoBrush) return;
  const QTransform t = ToTarget();
  QBrush b = brush;
  // The brush pattern is defined in world units, so its transform gets the same world-to-target
  // mapping as the path; otherwise textures and gradients would stay at device scale.
  b.setTransform(brush.transform() * t);
  dc.FillTargetPath(t.map(world), b);
}

void EmfPlusPlayer::Impl::Stroke(const QPainterPath& world, std::uint32_t penId) {
  const PlusObject* o = Object(penId, kPen);
  if (!o) return;
  const QTransform t = ToTarget();
  // The square root of the absolute determinant is the mean linear scale of the transform; a 2x by
  // 0.5x transform gives 1.
  const double scale = std::sqrt(std::fabs(t.determinant()));
  const PlusPen& pp = o->pen;
  QBrush b = pp.brush;
  b.setTransform(pp.brush.transform() * t);
  QPen pen(b, std::max(1.0, pp.width * scale), pp.style, pp.cap, pp.join);
  if (!pp.dashes.isEmpty()) pen.setDashPattern(pp.dashes);
  // Widths under 1.5 pixels become cosmetic zero-width pens; a 1-unit pen on a point page at 96
  // dpi (scale 1.333) draws as a hairline.
  if (pp.width * scale < 1.5) pen.setWidth(0);  // a hairline
  dc.StrokeTargetPath(t.map(world), pen);
}

// Reads a brush body after its version word; unknown brush types, and textures whose image does
// not decode, give NoBrush.
QBrush EmfPlusPlayer::Impl::ReadBrush(ByteReader& r) {
  r.U32LE();  // version
  enum : std::uint32_t { kSolid = 0, kHatch = 1, kTexture = 2, kPathGradient = 3, kLinearGradient = 4 };
  switch (r.U32LE()) {
    case kSolid: return QBrush(QColor::fromRgba(Argb(r.U32LE())));
    case kHatch: {
      const std::uint32_t style = r.U32LE();
      const QColor fore = QColor::fromRgba(Argb(r.U32LE())), back = QColor::fromRgba(Argb(r.U32LE()));
      // Hatches become an 8 by 8 tile of background colour with foreground where the style's test
      // holds; Fill then maps the tile through the world transform.
      QImage tile(8, 8, QImage::Format_ARGB32);
      tile.fill(back);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          bool on = false;
          switch (style) {
            case 0: on = y == 0; break;                // horizontal
            case 1: on = x == 0; break;                // vertical
            case 2: on = x == y; break;                // forward diagonal
            case 3: on = x + y == 7; break;            // backward diagonal
            case 4: on = x == 0 || y == 0; break;      // cross
            case 5: on = x == y || x + y == 7; break;  // diagonal cross
            default: on = (x + y) % 2 == 0; break;     // the others as an even mix
          }
          if (on) tile.setPixelColor(x, y, fore);
        }
      return QBrush(tile);
    }
    case kTexture: {
      const std::uint32_t flags = r.U32LE();
      r.I32LE();  // wrap mode
      QTransform t;
      // Flag bit 0x02 means a transform precedes the image data.
      if (flags & 0x02) t = ReadXform(r);
      QImage image = ReadImage(r);
      if (image.isNull()) return QBrush();
      QBrush b(image);
      b.setTransform(t);
      return b;
    }
    case kPathGradient: {
      r.U32LE();                                         // flags
      r.I32LE();                                         // wrap mode
      return QBrush(QColor::fromRgba(Argb(r.U32LE())));  // drawn in its centre colour
    }
    case kLinearGradient: {
      const std::uint32_t flags = r.U32LE();
      r.I32LE();  // wrap mode
      const QRectF rect = ReadRect(r, false);
      const QColor start = QColor::fromRgba(Argb(r.U32LE())), end = QColor::fromRgba(Argb(r.U32LE()));
      r.U32LE();  // reserved
      r.U32LE();
      // The gradient runs along the rect's top edge, left to right, and repeats beyond it.
      QLinearGradient g(rect.topLeft(), rect.topRight());
      g.setColorAt(0, start);
      g.setColorAt(1, end);
      g.setSpread(QGradient::RepeatSpread);
      QBrush b(g);
      // The optional transform follows the reserved words when flag bit 0x02 is set.
      if (flags & 0x02) b.setTransform(ReadXform(r));
      return b;
    }
    default: return QBrush();
  }
}

// Builds an object from its complete bytes and stores it under id. A read past the end throws
// before the store, so the earlier object under that id remains; a type outside the enum is stored
// with default members and matches no lookup.
void EmfPlusPlayer::Impl::ParseObject(std::uint8_t id, ObjectType type, Bytes data) {
  ByteReader r = Reader(data);
  PlusObject o;
  o.type = type;
  switch (type) {
    case kBrush: o.brush = ReadBrush(r); break;
    case kPen: {
      r.U32LE();  // version
      r.U32LE();  // type
      // Optional pen fields follow in the order of their flag bits, so each present field must be
      // read, even if unused, for later ones to line up.
      const std::uint32_t flags = r.U32LE();
      r.U32LE();  // unit
      PlusPen& p = o.pen;
      p.width = r.F32LE();
      // The pen transform is read and discarded.
      if (flags & 0x0001) ReadXform(r);
      auto cap = [](std::int32_t c) { return c == 1 ? Qt::SquareCap : c == 2 ? Qt::RoundCap : Qt::FlatCap; };
      if (flags & 0x0002) p.cap = cap(r.I32LE());
      if (flags & 0x0004) r.I32LE();  // end cap
      if (flags & 0x0008) {
        const std::uint32_t join = r.U32LE();
        p.join = join == 1 ? Qt::BevelJoin : join == 2 ? Qt::RoundJoin : Qt::MiterJoin;
      }
      if (flags & 0x0010) r.F32LE();  // miter limit
      if (flags & 0x0020) {
        static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                               Qt::DashDotDotLine};
        const std::int32_t style = r.I32LE();
        if (style >= 0 && style < 5) p.style = kStyles[style];
      }
      if (flags & 0x0040) r.F32LE();  // dash cap
      if (flags & 0x0080) r.F32LE();  // dash offset
      if (flags & 0x0100) {
        const std::uint32_t n = r.U32LE();
        if (n > r.Remaining() / 4) r.Fail();
        // Each dash length is clamped to at least 0.1, so no entry is zero or negative.
        for (std::uint32_t i = 0; i < n; ++i) p.dashes.push_back(std::max(0.1, static_cast<double>(r.F32LE())));
      }
      if (flags & 0x0200) r.I32LE();  // alignment
      if (flags & 0x0400) {
        const std::uint32_t n = r.U32LE();
        r.Skip(static_cast<std::size_t>(n) * 4);
      }
      if (flags & 0x0800) r.Skip(r.U32LE());  // custom caps
      if (flags & 0x1000) r.Skip(r.U32LE());
      // The pen's brush comes last, after every optional field.
      p.brush = ReadBrush(r);
      break;
    }
    case kPath: {
      r.U32LE();  // version
      const std::uint32_t count = r.U32LE();
      const std::uint32_t flags = r.U32LE();
      // Points come first, then the type bytes, one per point.
      const std::vector<QPointF> pts = ReadPoints(r, count, flags & kPathCompressed, flags & kPathRelative);
      std::vector<std::uint8_t> types;
      types.reserve(count);
      while (types.size() < count) {
        // Run-length form: byte pairs of a count in the low 6 bits and a type, repeated until
        // count types exist; a run past count is cut short.
        if (flags & kPathRunLengthTypes) {
          const std::uint8_t run = r.U8() & 0x3F;
          const std::uint8_t t = r.U8();
          for (int i = 0; i < run && types.size() < count; ++i) types.push_back(t);
        } else {
          types.push_back(r.U8());
        }
      }
      enum : std::uint8_t { kStart = 0, kLine = 1, kBezier = 3, kTypeMask = 7, kClose = 0x80 };
      QPainterPath& path = o.path;
      path.setFillRule(Qt::OddEvenFill);
      // Type bits 0-2 choose start, line or Bezier; bit 7 closes the figure after that point.
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const std::uint8_t t = types[i] & kTypeMask;
        // A path that does not begin with a start point still begins with moveTo.
        if (t == kStart || path.elementCount() == 0) {
          path.moveTo(pts[i]);
        } else if (t == kBezier && i + 2 < pts.size()) {
          path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
          i += 2;
        } else {
          path.lineTo(pts[i]);
        }
        // After a Bezier, i names its end point, so the close bit comes from that point's type.
        if (types[i] & kClose) path.closeSubpath();
      }
      break;
    }
    case kImage: o.image = ReadImage(r); break;
    case kFont: {
      r.U32LE();  // version
      PlusFont& f = o.font;
      f.emSize = r.F32LE();
      f.unit = r.U32LE();
      const std::int32_t style = r.I32LE();
      f.bold = style & 1;
      f.italic = style & 2;
      f.underline = style & 4;
      f.strikeOut = style & 8;
      r.U32LE();  // reserved
      const std::uint32_t length = r.U32LE();
      // The family is length UTF-16 units; the check keeps the loop within the remaining bytes.
      if (length > r.Remaining() / 2) r.Fail();
      for (std::uint32_t i = 0; i < length; ++i) f.family.append(QChar(r.U16LE()));
      break;
    }
    case kStringFormat: {
      r.U32LE();  // version
      r.U32LE();  // flags
      r.U32LE();  // language
      // Only the two alignments are kept; DRAW_STRING reads 1 as centre and 2 as far.
      o.alignment = static_cast<int>(r.U32LE());
      o.lineAlignment = static_cast<int>(r.U32LE());
      break;
    }
  }
  objects[id] = std::move(o);
}

// The id is the low byte of the record flags and the type the next seven bits. Flagged pieces each
// start with the total size and collect in pending until the total is reached or an unflagged
// piece arrives; the object is then parsed once.
void EmfPlusPlayer::Impl::DefineObject(std::uint16_t flags, Bytes data) {
  const std::uint8_t id = flags & 0xFF;
  const auto type = static_cast<ObjectType>((flags >> 8) & 0x7F);
  if (flags & kContinuedFlag) {
    ByteReader r = Reader(data);
    const std::uint32_t total = r.U32LE();
    if (pending.empty()) {
      // The total comes from the first piece only; an oversized total drops this piece and leaves
      // pending empty.
      if (total > kMaxObjectBytes) return;
      pendingTotal = total;
      pendingFlags = flags;
    }
    const Bytes piece = r.Rest();
    pending.insert(pending.end(), piece.begin(), piece.end());
    // Total 100 sent as pieces of 60 and 40 is parsed after the second; a later flagged piece
    // starts a new object.
    if (pending.size() < pendingTotal) return;
    std::vector<std::uint8_t> whole = std::move(pending);
    pending.clear();
    ParseObject(id, type, whole);
    return;
  }
  if (!pending.empty()) {
    // The last piece of a continued object carries no continue flag.
    pending.insert(pending.end(), data.begin(), data.end());
    std::vector<std::uint8_t> whole = std::move(pending);
    pending.clear();
    // The id and type are taken from the first piece's flags.
    ParseObject(static_cast<std::uint8_t>(pendingFlags & 0xFF), static_cast<ObjectType>((pendingFlags >> 8) & 0x7F),
                whole);
    return;
  }
  ParseObject(id, type, data);
}

// Maps a world path to target pixels, turns it into a region within the device universe and
// combines it with the device clip by the mode from the record flags.
void EmfPlusPlayer::Impl::SetClip(const QPainterPath& world, int combine) {
  enum { kReplace = 0, kIntersect = 1, kUnion = 2, kXor = 3, kExclude = 4, kComplement = 5 };
  const QPainterPath target = ToTarget().map(world);
  const QRectF box = target.controlPointRect();
  // A path whose bounding box reaches 4.0e6 pixels in any direction, or is not finite, leaves the
  // clip unchanged.
  if (!(std::fabs(box.left()) < 4.0e6 && std::fabs(box.right()) < 4.0e6 && std::fabs(box.top()) < 4.0e6 &&
        std::fabs(box.bottom()) < 4.0e6))
    return;
  const QRegion r = device::PolygonRegion(target.toFillPolygon(), dc.Universe(), Qt::WindingFill);
  switch (combine) {
    case kReplace: dc.CombineTargetClip(r, kRgnCopy); break;
    case kIntersect: dc.CombineTargetClip(r, kRgnAnd); break;
    case kUnion: dc.CombineTargetClip(r, kRgnOr); break;
    case kXor: dc.CombineTargetClip(r, kRgnXor); break;
    case kExclude: dc.CombineTargetClip(r, kRgnDiff); break;
    // Complement keeps the new area outside the current clip; with no clip the current area is the
    // whole universe, so the result is empty.
    case kComplement: dc.SetClip(r - dc.Clip().value_or(QRegion(dc.Universe()))); break;
    default: break;
  }
}

// Plays one EMF+ record: geometry is read in world units and passed through ToTarget to the
// device. Malformed fields throw out of here and skip only this record, but state changed before
// the throw stays.
void EmfPlusPlayer::Impl::Record(std::uint16_t type, std::uint16_t flags, Bytes data) {
  ByteReader r = Reader(data);
  // These two flags apply to the point and rect fields of drawing records; fields that are always
  // floats are read with false.
  const bool compressed = flags & kCompressedFlag;
  const bool relative = flags & kRelativeFlag;
  auto rectPath = [](const QRectF& rect) {
    QPainterPath p;
    p.addRect(rect);
    return p;
  };
  auto ellipsePath = [](const QRectF& rect) {
    QPainterPath p;
    p.addEllipse(rect);
    return p;
  };
  // Pies and arcs: angles in degrees, clockwise from the x axis (y down).
  auto arcPath = [](const QRectF& rect, double start, double sweep, bool pie) {
    QPainterPath p;
    if (pie) {
      QPainterPath edge;
      // Qt angles run counter-clockwise, so negating start and sweep gives the clockwise EMF+
      // angles; a start of 90 is the bottom of the ellipse.
      edge.arcMoveTo(rect, -start);
      // A pie goes from the centre to the arc's start, along the arc and back.
      p.moveTo(rect.center());
      p.lineTo(edge.currentPosition());
    } else {
      p.arcMoveTo(rect, -start);
    }
    p.arcTo(rect, -start, -sweep);
    if (pie) p.closeSubpath();
    return p;
  };
  switch (type) {
    case HEADER: {
      r.U32LE();  // version
      r.U32LE();  // flags
      const std::uint32_t dpi = r.U32LE();
      // Only the header's horizontal dpi is kept; zero or 100000 and above keeps the previous
      // value.
      if (dpi > 0 && dpi < 100000) dpiX = dpi;
      break;
    }
    case OBJECT: DefineObject(flags, data); break;
    case CLEAR: {
      QPainterPath all;
      // Clear covers the whole device universe in target coordinates, ignoring the world and page
      // transforms.
      all.addRect(QRectF(dc.Universe()));
      dc.FillTargetPath(all, QBrush(QColor::fromRgba(Argb(r.U32LE()))));
      break;
    }
    case FILL_RECTS: {
      const QBrush brush = BrushOf(flags, r.U32LE());
      const std::uint32_t n = r.U32LE();
      // Each rect takes at least 8 bytes, so a count the remaining data cannot hold fails before
      // the loop.
      if (n > r.Remaining() / 8) r.Fail();
      QPainterPath all;
      for (std::uint32_t i = 0; i < n; ++i) all.addRect(ReadRect(r, compressed));
      Fill(all, brush);
      break;
    }
    case DRAW_RECTS: {
      const std::uint32_t n = r.U32LE();
      if (n > r.Remaining() / 8) r.Fail();
      QPainterPath all;
      for (std::uint32_t i = 0; i < n; ++i) all.addRect(ReadRect(r, compressed));
      // Drawing records carry the pen id in the low byte of the flags.
      Stroke(all, flags & 0xFF);
      break;
    }
    case FILL_POLYGON: {
      const QBrush brush = BrushOf(flags, r.U32LE());
      const std::uint32_t n = r.U32LE();
      const std::vector<QPointF> pts = ReadPoints(r, n, compressed, relative);
      QPainterPath p;
      p.setFillRule(Qt::OddEvenFill);
      p.addPolygon(QPolygonF(QList<QPointF>(pts.begin(), pts.end())));
      p.closeSubpath();
      Fill(p, brush);
      break;
    }
    case DRAW_LINES:
    case DRAW_BEZIERS: {
      const std::uint32_t n = r.U32LE();
      const std::vector<QPointF> pts = ReadPoints(r, n, compressed, relative);
      // Fewer than two points draw nothing.
      if (pts.size() < 2) break;
      QPainterPath p(pts[0]);
      if (type == DRAW_LINES) {
        for (std::size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i]);
        if (flags & kClosedFlag) p.closeSubpath();
      } else {
        // Point 0 starts and each following triple adds a curve; 7 points make two curves, and
        // points after the last full triple are ignored.
        for (std::size_t i = 1; i + 2 < pts.size(); i += 3) p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
      }
      Stroke(p, flags & 0xFF);
      break;
    }
    case FILL_ELLIPSE: {
      const QBrush brush = BrushOf(flags, r.U32LE());
      Fill(ellipsePath(ReadRect(r, compressed)), brush);
      break;
    }
    case DRAW_ELLIPSE: Stroke(ellipsePath(ReadRect(r, compressed)), flags & 0xFF); break;
    case FILL_PIE: {
      const QBrush brush = BrushOf(flags, r.U32LE());
      const double start = r.F32LE(), sweep = r.F32LE();
      Fill(arcPath(ReadRect(r, compressed), start, sweep, true), brush);
      break;
    }
    case DRAW_PIE:
    case DRAW_ARC: {
      const double start = r.F32LE(), sweep = r.F32LE();
      Stroke(arcPath(ReadRect(r, compressed), start, sweep, type == DRAW_PIE), flags & 0xFF);
      break;
    }
    case FILL_PATH: {
      const QBrush brush = BrushOf(flags, r.U32LE());
      // The path object id is in the flags, the brush in the data.
      if (const PlusObject* path = Object(flags & 0xFF, kPath)) Fill(path->path, brush);
      break;
    }
    case DRAW_PATH: {
      const std::uint32_t pen = r.U32LE();
      if (const PlusObject* path = Object(flags & 0xFF, kPath)) Stroke(path->path, pen);
      break;
    }
    case DRAW_IMAGE:
    case DRAW_IMAGE_POINTS: {
      const PlusObject* image = Object(flags & 0xFF, kImage);
      r.U32LE();  // image attributes
      r.I32LE();  // source unit: pixels
      const QRectF src = ReadRect(r, false);
      if (!image || image->image.isNull()) break;
      if (type == DRAW_IMAGE) {
        // The destination rect is in world units, and src picks the part of the image in its
        // pixels.
        dc.DrawTargetImage(ToTarget(), ReadRect(r, compressed), image->image, src);
        break;
      }
      // Only the three-point parallelogram form is drawn.
      if (r.U32LE() != 3) break;
      const std::vector<QPointF> p = ReadPoints(r, 3, compressed, relative);
      // The unit square onto the parallelogram of the three points.
      const QTransform square(p[1].x() - p[0].x(), p[1].y() - p[0].y(), p[2].x() - p[0].x(), p[2].y() - p[0].y(),
                              p[0].x(), p[0].y());
      // Points (10,10), (30,10), (10,20) map the unit square to a 20 by 10 rectangle at (10,10);
      // that mapping runs before ToTarget.
      dc.DrawTargetImage(square * ToTarget(), QRectF(0, 0, 1, 1), image->image, src);
      break;
    }
    case DRAW_STRING: {
      const QBrush brush = BrushOf(flags, r.U32LE());
      // A missing or wrong-typed format id means near alignment on both axes.
      const PlusObject* format = Object(r.U32LE(), kStringFormat);
      const std::uint32_t length = r.U32LE();
      const QRectF layout = ReadRect(r, false);
      if (length > r.Remaining() / 2) r.Fail();
      QString text;
      for (std::uint32_t i = 0; i < length; ++i) text.append(QChar(r.U16LE()));
      const PlusObject* font = Object(flags & 0xFF, kFont);
      if (!font) break;
      const PlusFont& pf = font->font;
      // The em size in world units: a world-unit font scales with the page.
      const double page = UnitScale(state.pageUnit) * state.pageScale;
      // A 12-point font on a pixel page with scale 1 at 96 dpi is 12 * 1.333 / 1 = 16 world units;
      // a world-unit font keeps its size.
      double em = pf.unit == kWorld ? pf.emSize : pf.emSize * UnitScale(pf.unit) / (page > 0 ? page : 1);
      // Sizes that are not finite, not positive or over 1.0e5 world units skip the string.
      if (!std::isfinite(em) || em <= 0 || em > 1.0e5) break;
      TFont tf;
      // An empty family falls back to Arial.
      tf.Name = pf.family.isEmpty() ? std::string("Arial") : pf.family.toStdString();
      QFont qf = ToQFont(tf);
      // Sized in world units through the transform, so it turns and scales with it.
      qf.setPointSizeF(em * 72.0 / 96.0);
      qf.setBold(pf.bold);
      qf.setItalic(pf.italic);
      qf.setUnderline(pf.underline);
      qf.setStrikeOut(pf.strikeOut);
      qf.setStyleStrategy(QFont::NoAntialias);
      const QFontMetricsF fm(qf);
      const double width = fm.horizontalAdvance(text);
      // The baseline starts one ascent below the layout top, for near line alignment.
      double x = layout.left(), y = layout.top() + fm.ascent();
      const int align = format ? format->alignment : 0, lines = format ? format->lineAlignment : 0;
      // A zero-size layout axis keeps the near position; centring text 40 wide in a 100-wide rect
      // at x = 0 gives x = 30.
      if (layout.width() > 0) {
        if (align == 1) x = layout.center().x() - width / 2;
        if (align == 2) x = layout.right() - width;
      }
      if (layout.height() > 0) {
        if (lines == 1) y = layout.center().y() - fm.height() / 2 + fm.ascent();
        // Far puts the baseline one descent above the rect's bottom.
        if (lines == 2) y = layout.bottom() - fm.descent();
      }
      // Non-solid brushes draw text in black.
      const QColor colour = brush.style() == Qt::SolidPattern ? brush.color() : QColor(Qt::black);
      dc.DrawTargetText(ToTarget(), QPointF(x, y), qf, colour.rgba(), text);
      break;
    }
    case SAVE:
    // Saving under an id already used overwrites that entry.
    case BEGIN_CONTAINER_NO_PARAMS: saved[r.U32LE()] = state; break;
    case BEGIN_CONTAINER: {
      r.Skip(32);  // destination and source rectangles
      saved[r.U32LE()] = state;
      break;
    }
    case RESTORE:
    case END_CONTAINER: {
      auto it = saved.find(r.U32LE());
      if (it == saved.end()) break;
      // The clip lives in the device, so restoring pushes the saved clip back there.
      state = it->second;
      dc.SetClip(state.clip);
      // Erasing from the match to the end drops this entry and every entry with a larger id.
      saved.erase(it, saved.end());
      break;
    }
    case SET_WORLD_TRANSFORM: state.world = ReadXform(r); break;
    case RESET_WORLD_TRANSFORM: state.world = QTransform(); break;
    case MULTIPLY_WORLD_TRANSFORM:
    case TRANSLATE_WORLD_TRANSFORM:
    case SCALE_WORLD_TRANSFORM:
    case ROTATE_WORLD_TRANSFORM: {
      QTransform m;
      if (type == MULTIPLY_WORLD_TRANSFORM) {
        m = ReadXform(r);
      } else if (type == TRANSLATE_WORLD_TRANSFORM) {
        const double dx = r.F32LE(), dy = r.F32LE();
        m.translate(dx, dy);
      } else if (type == SCALE_WORLD_TRANSFORM) {
        const double sx = r.F32LE(), sy = r.F32LE();
        m.scale(sx, sy);
      } else {
        m.rotate(r.F32LE());
      }
      // With the append flag the new matrix applies after the current world transform, otherwise
      // before it; for row vectors world * m maps a point through world first.
      state.world = (flags & kAppendFlag) ? state.world * m : m * state.world;
      break;
    }
    case SET_PAGE_TRANSFORM: {
      // The page unit is the low byte of the flags; the scale keeps its old value unless the new
      // one is finite and positive.
      state.pageUnit = flags & 0xFF;
      const double scale = r.F32LE();
      if (std::isfinite(scale) && scale > 0) state.pageScale = scale;
      break;
    }
    case RESET_CLIP: dc.SetClip(std::nullopt); break;
    // The combine mode is bits 8 to 11 of the flags; the rect is always floats.
    case SET_CLIP_RECT: SetClip(rectPath(ReadRect(r, false)), (flags >> 8) & 0xF); break;
    case SET_CLIP_PATH:
      if (const PlusObject* path = Object(flags & 0xFF, kPath)) SetClip(path->path, (flags >> 8) & 0xF);
      break;
    case OFFSET_CLIP: {
      const double dx = r.F32LE(), dy = r.F32LE();
      if (!dc.Clip()) break;
      const QTransform t = ToTarget();
      // Mapping the offset and the origin and subtracting keeps the transform's scale and rotation
      // but drops its translation; (5,0) under a 2x scale moves the clip 10 pixels.
      const QPointF d = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
      QRegion moved = *dc.Clip();
      // The region moves by whole rounded pixels, and no clip is created when none is set.
      moved.translate(static_cast<int>(std::lround(d.x())), static_cast<int>(std::lround(d.y())));
      dc.SetClip(moved);
      break;
    }
    default: break;
  }
  // Copying the device clip after each record, whatever changed it, keeps the next SAVE in step.
  state.clip = dc.Clip();
  // A world transform with a non-finite m11, dx or dy is reset to identity so later records still
  // draw.
  if (!std::isfinite(state.world.m11()) || !std::isfinite(state.world.dx()) || !std::isfinite(state.world.dy()))
    state.world = QTransform();
}

// Impl keeps a reference to dc, so the device must outlive the player.
EmfPlusPlayer::EmfPlusPlayer(Device& dc) : impl_(std::make_unique<Impl>(dc)) {}
EmfPlusPlayer::~EmfPlusPlayer() = default;

// Plays each EMF+ record of one comment in order; state carries across comments, so comments must
// arrive in file order.
void EmfPlusPlayer::Comment(std::span<const std::uint8_t> data) {
  try {
    ForEachRecord(data, [this](std::uint16_t type, std::uint16_t flags, Bytes record) {
      try {
        impl_->Record(type, flags, record);
      } catch (const Exception&) {
        // A record whose fields do not fit is skipped; the rest may be sound.
      }
    });
  } catch (const Exception&) {
  }
}

}  // namespace sg::mf
