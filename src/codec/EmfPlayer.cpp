// Enhanced metafile records, played through the shared device: a table of
// small handlers, one group per record family.
#include <array>
#include <cmath>
#include <vector>

#include "codec/EmfPlus.h"
#include "codec/MetafileDevice.h"
#include "codec/MetafilePlayer.h"
#include "codec/MetafileRecords.h"
#include "gfx/Bitmap.h"

namespace sg::mf {

namespace {

// Checks and plays enhanced metafiles. ProbeEmf validates the header, converts the frame into a
// picture size in reference-device pixels, and walks the record chain to decide whether the file
// draws only through EMF+ comments. PlayEmf maps that frame onto the target rectangle and passes
// each record to an EmfPlayer. The player looks the record type up in a static table of
// member-function handlers; each handler reads its fields through the record's reader and calls
// the shared Device. Created objects live in a slot table indexed by handle number, and stock
// indexes map to fixed objects.
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// Caps the handle count taken from the header, so the object table never holds more than 65536
// slots once the extra slot is added.
constexpr std::uint32_t kMaxHandles = 65535;
// An object index with this high bit set names a stock object, and its remaining bits are the
// number StockObject switches on.
constexpr std::uint32_t kStockObject = 0x80000000u;

// The record numbers, packed as the format documents list them.
// clang-format off
enum Emr : std::uint32_t {
  // These values index the handler table directly, so each must stay below kRecordTypes. Numbers
  // missing from the list, such as 16 or 23, have no handler and play as nothing.
  HEADER = 1, POLYBEZIER = 2, POLYGON = 3, POLYLINE = 4, POLYBEZIERTO = 5, POLYLINETO = 6, POLYPOLYLINE = 7,
  POLYPOLYGON = 8, SETWINDOWEXTEX = 9, SETWINDOWORGEX = 10, SETVIEWPORTEXTEX = 11, SETVIEWPORTORGEX = 12,
  SETBRUSHORGEX = 13, EOF_ = 14, SETPIXELV = 15, SETMAPMODE = 17, SETBKMODE = 18, SETPOLYFILLMODE = 19,
  SETROP2 = 20, SETSTRETCHBLTMODE = 21, SETTEXTALIGN = 22, SETTEXTCOLOR = 24, SETBKCOLOR = 25,
  OFFSETCLIPRGN = 26, MOVETOEX = 27, EXCLUDECLIPRECT = 29, INTERSECTCLIPRECT = 30, SCALEVIEWPORTEXTEX = 31,
  SCALEWINDOWEXTEX = 32, SAVEDC = 33, RESTOREDC = 34, SETWORLDTRANSFORM = 35, MODIFYWORLDTRANSFORM = 36,
  SELECTOBJECT = 37, CREATEPEN = 38, CREATEBRUSHINDIRECT = 39, DELETEOBJECT = 40, ANGLEARC = 41, ELLIPSE = 42,
  RECTANGLE = 43, ROUNDRECT = 44, ARC = 45, CHORD = 46, PIE = 47, SELECTPALETTE = 48, CREATEPALETTE = 49,
  SETPALETTEENTRIES = 50, LINETO = 54, ARCTO = 55, POLYDRAW = 56, SETARCDIRECTION = 57, BEGINPATH = 59,
  ENDPATH = 60, CLOSEFIGURE = 61, FILLPATH = 62, STROKEANDFILLPATH = 63, STROKEPATH = 64, FLATTENPATH = 65,
  SELECTCLIPPATH = 67, ABORTPATH = 68, COMMENT = 70, FILLRGN = 71, FRAMERGN = 72, INVERTRGN = 73, PAINTRGN = 74,
  EXTSELECTCLIPRGN = 75, BITBLT = 76, STRETCHBLT = 77, MASKBLT = 78, SETDIBITSTODEVICE = 80,
  STRETCHDIBITS = 81, EXTCREATEFONTINDIRECTW = 82, EXTTEXTOUTA = 83, EXTTEXTOUTW = 84, POLYBEZIER16 = 85,
  POLYGON16 = 86, POLYLINE16 = 87, POLYBEZIERTO16 = 88, POLYLINETO16 = 89, POLYPOLYLINE16 = 90,
  POLYPOLYGON16 = 91, POLYDRAW16 = 92, CREATEMONOBRUSH = 93, CREATEDIBPATTERNBRUSHPT = 94, EXTCREATEPEN = 95,
  SMALLTEXTOUT = 108, ALPHABLEND = 114, TRANSPARENTBLT = 116, GRADIENTFILL = 118,
  // Sets the size of the handler table; Play drops any record type at or above it without looking
  // it up.
  kRecordTypes = 123,
};
// clang-format on

// Records that paint: a file with none of them (besides EMF+ comments) draws
// through its EMF+ records.
bool Paints(std::uint32_t type) {
  // Only ProbeEmf uses this. State, object and path-building records such as BEGINPATH return
  // false, so a file holding only those plus EMF+ comments still counts as drawing through EMF+.
  switch (type) {
    case POLYBEZIER:
    case POLYGON:
    case POLYLINE:
    case POLYBEZIERTO:
    case POLYLINETO:
    case POLYPOLYLINE:
    case POLYPOLYGON:
    case SETPIXELV:
    case ANGLEARC:
    case ELLIPSE:
    case RECTANGLE:
    case ROUNDRECT:
    case ARC:
    case CHORD:
    case PIE:
    case LINETO:
    case ARCTO:
    case POLYDRAW:
    case FILLPATH:
    case STROKEANDFILLPATH:
    case STROKEPATH:
    case FILLRGN:
    case FRAMERGN:
    case INVERTRGN:
    case PAINTRGN:
    case BITBLT:
    case STRETCHBLT:
    case MASKBLT:
    case SETDIBITSTODEVICE:
    case STRETCHDIBITS:
    case EXTTEXTOUTA:
    case EXTTEXTOUTW:
    case POLYBEZIER16:
    case POLYGON16:
    case POLYLINE16:
    case POLYBEZIERTO16:
    case POLYLINETO16:
    case POLYPOLYLINE16:
    case POLYPOLYGON16:
    case POLYDRAW16:
    case SMALLTEXTOUT:
    case ALPHABLEND:
    case TRANSPARENTBLT:
    case GRADIENTFILL: return true;
    default: return false;
  }
}

// A record: its type, all its bytes (offsets inside count from its start),
// and a reader after its type and size.
struct Rec {
  // `whole` keeps the 8-byte type and size header, so offset fields such as offString or offBmi
  // index into it from the record's first byte. `r` starts just after those 8 bytes.
  std::uint32_t type;
  Bytes whole;
  ByteReader r;
};

// Where an object index names a stock object.
GdiObject StockObject(std::uint32_t n) {
  // An unknown number, such as 9 or anything above 19, leaves `o` default-constructed. Callers
  // then go by its type, and BrushAt rejects it because it is not a brush.
  GdiObject o;
  auto brush = [&o](int style, QRgb c) {
    o.type = GdiObject::Type::Brush;
    o.brush.style = style;
    o.brush.color = c;
  };
  auto pen = [&o](int style, QRgb c) {
    o.type = GdiObject::Type::Pen;
    o.pen.style = style;
    o.pen.color = c;
  };
  enum : std::uint32_t {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14,
    DEFAULT_PALETTE = 15,
    SYSTEM_FIXED_FONT = 16,
    DEFAULT_GUI_FONT = 17,
    DC_BRUSH = 18,
    DC_PEN = 19,
  };
  switch (n) {
    case WHITE_BRUSH: brush(kBsSolid, qRgb(255, 255, 255)); break;
    case LTGRAY_BRUSH: brush(kBsSolid, qRgb(192, 192, 192)); break;
    case GRAY_BRUSH: brush(kBsSolid, qRgb(128, 128, 128)); break;
    case DKGRAY_BRUSH: brush(kBsSolid, qRgb(64, 64, 64)); break;
    case BLACK_BRUSH: brush(kBsSolid, qRgb(0, 0, 0)); break;
    case NULL_BRUSH: brush(kBsNull, 0); break;
    case WHITE_PEN: pen(kPsSolid, qRgb(255, 255, 255)); break;
    case BLACK_PEN: pen(kPsSolid, qRgb(0, 0, 0)); break;
    case NULL_PEN: pen(kPsNull, 0); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT:
      o.type = GdiObject::Type::Font;
      // Only DEFAULT_GUI_FONT gets the negative height; every other stock font gets 16.
      o.font.height = n == DEFAULT_GUI_FONT ? -11 : 16;
      o.font.face = n == OEM_FIXED_FONT || n == ANSI_FIXED_FONT || n == SYSTEM_FIXED_FONT
                        ? QStringLiteral("Courier New")
                        : QStringLiteral("Arial");
      break;
    // Only the type is set here. SelectObject and SelectPalette clear the DC's palette for a stock
    // index rather than selecting this object.
    case DEFAULT_PALETTE: o.type = GdiObject::Type::Palette; break;
    // The DC brush and pen stay at these fixed colours, because no handler in this table changes
    // them.
    case DC_BRUSH: brush(kBsSolid, qRgb(255, 255, 255)); break;
    case DC_PEN: pen(kPsSolid, qRgb(0, 0, 0)); break;
    default: break;
  }
  return o;
}

// `small` selects 16-bit coordinate pairs, which the *16 record variants use; the others store
// 32-bit pairs.
std::vector<QPointF> ReadPoints(ByteReader& r, std::uint32_t count, bool small) {
  return small ? ReadPoints16(r, count) : ReadPoints32(r, count);
}

// Reads the layout shared by the poly-poly records: bounds, polygon count, total point count, one
// count per polygon, then all the points.
std::vector<std::vector<QPointF>> ReadPolyPoly(ByteReader& r, bool small) {
  r.Skip(16);  // bounds
  std::uint32_t polys = r.U32LE();
  std::uint32_t total = r.U32LE();
  // Each count takes 4 bytes, so a polygon count larger than the remaining bytes allow is refused
  // before the vector is allocated.
  if (polys > r.Remaining() / 4) r.Fail();
  std::vector<std::uint32_t> counts(polys);
  // The 64-bit sum keeps large counts from wrapping. For example, two counts of 0x80000000 would
  // add to 0 in 32 bits and pass the check against `total`.
  std::uint64_t sum = 0;
  for (auto& c : counts) {
    c = r.U32LE();
    sum += c;
  }
  if (sum > total) throw EInvalidGraphic("Metafile polygon is not valid");
  std::vector<std::vector<QPointF>> out;
  out.reserve(polys);
  for (std::uint32_t c : counts) out.push_back(ReadPoints(r, c, small));
  return out;
}

// There is one player per playback. `plus_` exists only when ProbeEmf marked the file EMF+-only,
// and then comment records are forwarded to it.
class EmfPlayer {
 public:
  // Some writers count their handles short; a small table floor costs nothing.
  EmfPlayer(Device& dc, const MetafileInfo& info)
      : dc_(dc),
        objects_(std::max(std::min(info.handles, kMaxHandles) + 1, 256u)),
        plus_(info.emfPlusOnly ? std::make_unique<EmfPlusPlayer>(dc) : nullptr) {}

  // Handles one record. Play throws whatever the handler throws, and PlayEmf catches it per
  // record.
  void Play(Rec& rec);

 private:
  using Handler = void (EmfPlayer::*)(Rec&);
  using Table = std::array<Handler, kRecordTypes>;
  // Built on the first call as a function-local static. Types that no `set` call names keep a null
  // handler.
  static const Table& Handlers();

  // Index 0, and any index at or past the table size, gives null, and the create and select
  // handlers then ignore the record. With 3 handles declared the table still has 256 slots, so
  // index 200 is accepted.
  GdiObject* Slot(std::uint32_t index) { return index < objects_.size() && index > 0 ? &objects_[index] : nullptr; }
  // The brush an index names, stock or created; none for anything else.
  std::optional<Brush> BrushAt(std::uint32_t index);
  // Decodes a bitmap that the record carries at the given offsets from its start. It returns an
  // empty RecordDib when cbBmi is 0.
  RecordDib Dib(const Rec& rec, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits, std::uint32_t cbBits,
                std::uint32_t usage, bool keepAlpha = false);

  // State and objects.
  void SetMode(Rec& rec);
  void SetColor(Rec& rec);
  void SaveDc(Rec&) { dc_.SaveDc(); }
  void RestoreDc(Rec& rec) { dc_.RestoreDc(rec.r.I32LE()); }
  void SelectObject(Rec& rec);
  void DeleteObject(Rec& rec);
  void CreatePen(Rec& rec);
  void ExtCreatePen(Rec& rec);
  void CreateBrush(Rec& rec);
  void CreatePatternBrush(Rec& rec);
  void CreateFont(Rec& rec);
  void CreatePalette(Rec& rec);
  void SetPaletteEntries(Rec& rec);
  void SelectPalette(Rec& rec);
  void Comment(Rec& rec);
  // Mapping and clipping.
  void SetMapping(Rec& rec);
  void ScaleExtent(Rec& rec);
  void WorldTransform(Rec& rec);
  void ClipRect(Rec& rec);
  void OffsetClip(Rec& rec) { dc_.OffsetClip(ReadPointL(rec.r)); }
  void SelectClipPath(Rec& rec) { dc_.SelectClipPath(static_cast<int>(rec.r.U32LE())); }
  void SelectClipRegion(Rec& rec);
  // Shapes and paths.
  void Poly(Rec& rec);
  void PolyPoly(Rec& rec);
  void PolyDraw(Rec& rec);
  void MoveLine(Rec& rec);
  void SetPixel(Rec& rec);
  void Box(Rec& rec);
  void ArcShape(Rec& rec);
  void AngleArc(Rec& rec);
  void PathOp(Rec& rec);
  void Region(Rec& rec);
  void Gradient(Rec& rec);
  // Text.
  void ExtTextOut(Rec& rec);
  void SmallTextOut(Rec& rec);
  // Bitmaps.
  void DibBits(Rec& rec);
  void BitBlock(Rec& rec);

  // A reference, so the Device must outlive the player. PlayEmf keeps both on its own stack.
  Device& dc_;
  // Handle-indexed slots. A slot holds a default GdiObject until a create record fills it, and
  // again after DeleteObject.
  std::vector<GdiObject> objects_;
  std::unique_ptr<EmfPlusPlayer> plus_;
};

const EmfPlayer::Table& EmfPlayer::Handlers() {
  static const Table table = [] {
    Table t{};
    auto set = [&t](std::initializer_list<std::uint32_t> types, Handler h) {
      // A type listed in two `set` calls would keep the later handler; the lists below do not
      // overlap.
      for (std::uint32_t type : types) t[type] = h;
    };
    // State and objects.
    set({SETBKMODE, SETPOLYFILLMODE, SETROP2, SETSTRETCHBLTMODE, SETTEXTALIGN, SETARCDIRECTION, SETBRUSHORGEX},
        &EmfPlayer::SetMode);
    set({SETTEXTCOLOR, SETBKCOLOR}, &EmfPlayer::SetColor);
    set({SAVEDC}, &EmfPlayer::SaveDc);
    set({RESTOREDC}, &EmfPlayer::RestoreDc);
    set({SELECTOBJECT}, &EmfPlayer::SelectObject);
    set({DELETEOBJECT}, &EmfPlayer::DeleteObject);
    set({CREATEPEN}, &EmfPlayer::CreatePen);
    set({EXTCREATEPEN}, &EmfPlayer::ExtCreatePen);
    set({CREATEBRUSHINDIRECT}, &EmfPlayer::CreateBrush);
    set({CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT}, &EmfPlayer::CreatePatternBrush);
    set({EXTCREATEFONTINDIRECTW}, &EmfPlayer::CreateFont);
    set({CREATEPALETTE}, &EmfPlayer::CreatePalette);
    set({SETPALETTEENTRIES}, &EmfPlayer::SetPaletteEntries);
    set({SELECTPALETTE}, &EmfPlayer::SelectPalette);
    set({COMMENT}, &EmfPlayer::Comment);
    // Mapping and clipping.
    set({SETMAPMODE, SETWINDOWEXTEX, SETWINDOWORGEX, SETVIEWPORTEXTEX, SETVIEWPORTORGEX}, &EmfPlayer::SetMapping);
    set({SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX}, &EmfPlayer::ScaleExtent);
    set({SETWORLDTRANSFORM, MODIFYWORLDTRANSFORM}, &EmfPlayer::WorldTransform);
    set({EXCLUDECLIPRECT, INTERSECTCLIPRECT}, &EmfPlayer::ClipRect);
    set({OFFSETCLIPRGN}, &EmfPlayer::OffsetClip);
    set({SELECTCLIPPATH}, &EmfPlayer::SelectClipPath);
    set({EXTSELECTCLIPRGN}, &EmfPlayer::SelectClipRegion);
    // Shapes and paths.
    set({POLYBEZIER, POLYGON, POLYLINE, POLYBEZIERTO, POLYLINETO, POLYBEZIER16, POLYGON16, POLYLINE16, POLYBEZIERTO16,
         POLYLINETO16},
        &EmfPlayer::Poly);
    set({POLYPOLYLINE, POLYPOLYLINE16, POLYPOLYGON, POLYPOLYGON16}, &EmfPlayer::PolyPoly);
    set({POLYDRAW, POLYDRAW16}, &EmfPlayer::PolyDraw);
    set({MOVETOEX, LINETO}, &EmfPlayer::MoveLine);
    set({SETPIXELV}, &EmfPlayer::SetPixel);
    set({ELLIPSE, RECTANGLE, ROUNDRECT}, &EmfPlayer::Box);
    set({ARC, CHORD, PIE, ARCTO}, &EmfPlayer::ArcShape);
    set({ANGLEARC}, &EmfPlayer::AngleArc);
    set({BEGINPATH, ENDPATH, CLOSEFIGURE, FILLPATH, STROKEANDFILLPATH, STROKEPATH, FLATTENPATH, ABORTPATH},
        &EmfPlayer::PathOp);
    set({FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN}, &EmfPlayer::Region);
    set({GRADIENTFILL}, &EmfPlayer::Gradient);
    // Text.
    set({EXTTEXTOUTA, EXTTEXTOUTW}, &EmfPlayer::ExtTextOut);
    set({SMALLTEXTOUT}, &EmfPlayer::SmallTextOut);
    // Bitmaps.
    set({STRETCHDIBITS, SETDIBITSTODEVICE}, &EmfPlayer::DibBits);
    set({BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT}, &EmfPlayer::BitBlock);
    return t;
  }();
  return table;
}

void EmfPlayer::Play(Rec& rec) {
  if (rec.type >= kRecordTypes) return;  // records without a visible effect
  // A null table entry means the type has no handler and the record is skipped.
  if (Handler h = Handlers()[rec.type]) (this->*h)(rec);
}

// ---------------------------------------------------------------- state and objects

void EmfPlayer::SetMode(Rec& rec) {
  DcState& s = dc_.State();
  // SETBRUSHORGEX carries a point rather than a single 32-bit value, so it is handled before that
  // value is read.
  if (rec.type == SETBRUSHORGEX) {
    s.brushOrg = ReadPointL(rec.r);
    return;
  }
  const std::uint32_t v = rec.r.U32LE();
  switch (rec.type) {
    case SETBKMODE: s.bkMode = static_cast<int>(v); break;
    case SETPOLYFILLMODE: s.fillMode = static_cast<int>(v); break;
    case SETROP2: s.rop2 = static_cast<int>(v); break;
    case SETSTRETCHBLTMODE: s.stretchMode = static_cast<int>(v); break;
    case SETTEXTALIGN: s.textAlign = v; break;
    // SETARCDIRECTION is the only other type routed here, so the default case stores the arc
    // direction.
    default: s.arcDirection = static_cast<int>(v); break;
  }
}

void EmfPlayer::SetColor(Rec& rec) {
  // The device turns the stored colour value into a QRgb. The record type then picks text or
  // background colour as the target.
  const QRgb c = dc_.Color(rec.r.U32LE());
  (rec.type == SETTEXTCOLOR ? dc_.State().textColor : dc_.State().bkColor) = c;
}

void EmfPlayer::SelectObject(Rec& rec) {
  std::uint32_t index = rec.r.U32LE();
  // A stock palette clears the DC palette instead of going through SelectInto. Other stock
  // objects, including unknown ones left default, go to SelectInto.
  if (index & kStockObject) {
    GdiObject stock = StockObject(index & ~kStockObject);
    if (stock.type == GdiObject::Type::Palette)
      dc_.State().palette.reset();
    else
      SelectInto(dc_, stock);
  } else if (GdiObject* o = Slot(index)) {
    // A slot is passed on whatever it holds, including a deleted or never-created default object;
    // SelectInto decides what that does.
    SelectInto(dc_, *o);
  }
}

void EmfPlayer::DeleteObject(Rec& rec) {
  // Resetting the slot frees it for a later create record. The DC's current selection is not
  // touched here.
  if (GdiObject* o = Slot(rec.r.U32LE())) *o = GdiObject();
}

void EmfPlayer::CreatePen(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject* o = Slot(r.U32LE());
  if (!o) return;
  GdiObject obj;
  obj.type = GdiObject::Type::Pen;
  obj.pen.style = static_cast<int>(r.U32LE());
  // Takes the absolute x width, so a stored width of -3 becomes 3.
  obj.pen.width = std::abs(static_cast<double>(r.I32LE()));
  r.I32LE();  // the width's y is unused
  obj.pen.color = dc_.Color(r.U32LE());
  *o = obj;
}

void EmfPlayer::ExtCreatePen(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject* o = Slot(r.U32LE());
  if (!o) return;
  // The four offset and size fields of the pen's pattern bitmap are skipped; the pattern itself is
  // never decoded.
  r.Skip(16);  // pattern bitmap: drawn with the pen's colour
  GdiObject obj;
  obj.type = GdiObject::Type::Pen;
  obj.pen.style = static_cast<int>(r.U32LE());
  obj.pen.geometric = (obj.pen.style & kPsTypeMask) == kPsGeometric;
  const std::uint32_t width = r.U32LE();
  // A cosmetic pen gets width 0 whatever the record says, while a geometric pen keeps it. For
  // example, a stored width of 5 stays 5 only with the geometric type bit.
  obj.pen.width = obj.pen.geometric ? static_cast<double>(width) : 0.0;
  const std::uint32_t brushStyle = r.U32LE();
  obj.pen.color = dc_.Color(r.U32LE());
  // A pen whose brush style is null draws nothing, so its own style is overridden to the null pen
  // style.
  if (brushStyle == kBsNull) obj.pen.style = kPsNull;
  *o = obj;
}

void EmfPlayer::CreateBrush(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject* o = Slot(r.U32LE());
  if (!o) return;
  GdiObject obj;
  obj.type = GdiObject::Type::Brush;
  const std::uint32_t style = r.U32LE();
  // Any style other than null or hatched is played as solid. The hatch field is read either way.
  obj.brush.style = style == kBsNull || style == kBsHatched ? static_cast<int>(style) : kBsSolid;
  obj.brush.color = dc_.Color(r.U32LE());
  obj.brush.hatch = static_cast<int>(r.U32LE());
  *o = obj;
}

void EmfPlayer::CreatePatternBrush(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject* o = Slot(r.U32LE());
  if (!o) return;
  const std::uint32_t usage = r.U32LE();
  const std::uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  QImage img = Dib(rec, offBmi, cbBmi, offBits, cbBits, usage).image;
  GdiObject obj;
  obj.type = GdiObject::Type::Brush;
  // A pattern that fails to decode, or has no header at all, becomes a solid opaque black brush
  // rather than no brush.
  if (img.isNull()) {
    obj.brush.style = kBsSolid;
    obj.brush.color = 0xFF000000u;
  } else {
    obj.brush.style = kBsDibPattern;
    obj.brush.pattern =
        rec.type == CREATEMONOBRUSH ? img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither) : img;
  }
  *o = obj;
}

void EmfPlayer::CreateFont(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject* o = Slot(r.U32LE());
  if (!o) return;
  GdiObject obj;
  obj.type = GdiObject::Type::Font;
  // The face name follows the fixed logical-font fields as UTF-16 units. At most 32 are read,
  // stopping at a zero unit or at the end of the record.
  obj.font = ReadLogFontFields<true>(r);
  for (int i = 0; i < 32 && r.Remaining() >= 2; ++i) {
    const std::uint16_t c = r.U16LE();
    if (c == 0) break;
    obj.font.face.append(QChar(c));
  }
  *o = obj;
}

void EmfPlayer::CreatePalette(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject* o = Slot(r.U32LE());
  if (!o) return;
  // The palette version is read and discarded. The entry count is 16-bit, so at most 65535 entries
  // are read.
  r.U16LE();  // version
  const std::uint16_t n = r.U16LE();
  auto pal = std::make_shared<Palette>();
  pal->entries = ReadPaletteEntries(r, n);
  GdiObject obj;
  obj.type = GdiObject::Type::Palette;
  obj.palette = std::move(pal);
  *o = obj;
}

void EmfPlayer::SetPaletteEntries(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject* o = Slot(r.U32LE());
  if (!o || o->type != GdiObject::Type::Palette || !o->palette) return;
  const std::uint32_t start = r.U32LE(), n = r.U32LE();
  const std::vector<QRgb> entries = ReadPaletteEntries(r, n);
  // Edits a copy, so anything else holding the old shared palette keeps the old entries. The DC
  // state is moved to the copy only if it held this same palette.
  auto pal = std::make_shared<Palette>(*o->palette);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (start < pal->entries.size() && i < pal->entries.size() - start) pal->entries[start + i] = entries[i];
  DcState& s = dc_.State();
  if (s.palette == o->palette) s.palette = pal;
  o->palette = std::move(pal);
}

void EmfPlayer::SelectPalette(Rec& rec) {
  const std::uint32_t index = rec.r.U32LE();
  // Any stock index resets the DC to the default palette, whatever stock number it names.
  if (index & kStockObject) {
    dc_.State().palette.reset();
  } else if (GdiObject* o = Slot(index)) {
    // A slot holding something other than a palette leaves the DC palette as it is.
    if (o->type == GdiObject::Type::Palette) dc_.State().palette = o->palette;
  }
}

void EmfPlayer::Comment(Rec& rec) {
  // Without an EMF+ player, EMF+ comments are ignored and the plain records do the drawing.
  if (plus_) plus_->Comment(rec.r.Rest());
}

std::optional<Brush> EmfPlayer::BrushAt(std::uint32_t index) {
  // The stock object is held in a local so the pointer below stays valid until the brush is copied
  // out.
  const GdiObject stock = index & kStockObject ? StockObject(index & ~kStockObject) : GdiObject();
  const GdiObject* o = index & kStockObject ? &stock : Slot(index);
  if (!o || o->type != GdiObject::Type::Brush) return std::nullopt;
  return o->brush;
}

// ---------------------------------------------------------------- mapping and clipping

void EmfPlayer::SetMapping(Rec& rec) {
  // SETMAPMODE carries a single mode value; the other four mapping records carry a point.
  if (rec.type == SETMAPMODE) {
    dc_.SetMapMode(static_cast<int>(rec.r.U32LE()));
    return;
  }
  const QPointF p = ReadPointL(rec.r);
  switch (rec.type) {
    case SETWINDOWEXTEX: dc_.SetWindowExt(p); break;
    case SETWINDOWORGEX: dc_.SetWindowOrg(p); break;
    case SETVIEWPORTEXTEX: dc_.SetViewportExt(p); break;
    default: dc_.SetViewportOrg(p); break;
  }
}

void EmfPlayer::ScaleExtent(Rec& rec) {
  ByteReader& r = rec.r;
  // Numerators and denominators are passed as doubles, and the device is left to handle a zero
  // denominator.
  const double xn = r.I32LE(), xd = r.I32LE(), yn = r.I32LE(), yd = r.I32LE();
  if (rec.type == SCALEVIEWPORTEXTEX)
    dc_.ScaleViewportExt(xn, xd, yn, yd);
  else
    dc_.ScaleWindowExt(xn, xd, yn, yd);
}

void EmfPlayer::WorldTransform(Rec& rec) {
  const QTransform t = ReadXform(rec.r);
  if (rec.type == SETWORLDTRANSFORM)
    dc_.SetWorldTransform(t);
  else
    dc_.ModifyWorldTransform(t, static_cast<int>(rec.r.U32LE()));
}

void EmfPlayer::ClipRect(Rec& rec) {
  const LRect box = ReadRectL(rec.r);
  if (rec.type == EXCLUDECLIPRECT)
    dc_.ExcludeClipRect(box);
  else
    dc_.IntersectClipRect(box);
}

void EmfPlayer::SelectClipRegion(Rec& rec) {
  ByteReader& r = rec.r;
  const std::uint32_t cb = r.U32LE();
  const int mode = static_cast<int>(r.U32LE());
  // A zero-length region still passes its mode on, with no region, to the device.
  if (cb == 0) {
    dc_.SelectClipRegion(std::nullopt, mode);
    return;
  }
  // The region length is clamped to the bytes left in the record. A region that does not parse
  // leaves the clip unchanged.
  if (auto rgn = ReadRegionData(r.Bytes(std::min<std::size_t>(cb, r.Remaining())))) dc_.SelectClipRegion(rgn, mode);
}

// ---------------------------------------------------------------- shapes and paths

void EmfPlayer::Poly(Rec& rec) {
  // Only the ten poly types reach here, and every 16-bit one is numbered at or above POLYBEZIER16.
  // Each 16-bit type keeps the same order as its 32-bit twin, so POLYGON16 maps as 86 - 85 + 2 =
  // 3, which is POLYGON.
  const bool small = rec.type >= POLYBEZIER16;
  const std::uint32_t kind = small ? rec.type - POLYBEZIER16 + POLYBEZIER : rec.type;
  rec.r.Skip(16);  // bounds
  const std::uint32_t count = rec.r.U32LE();
  const std::vector<QPointF> pts = ReadPoints(rec.r, count, small);
  switch (kind) {
    case POLYBEZIER: dc_.PolyBezier(pts); break;
    case POLYGON: dc_.Polygon(pts); break;
    case POLYLINE: dc_.Polyline(pts); break;
    case POLYBEZIERTO: dc_.PolyBezierTo(pts); break;
    default: dc_.PolylineTo(pts); break;
  }
}

void EmfPlayer::PolyPoly(Rec& rec) {
  // The 16-bit variants differ only in coordinate size; the type then picks polyline or polygon.
  const bool small = rec.type == POLYPOLYLINE16 || rec.type == POLYPOLYGON16;
  auto polys = ReadPolyPoly(rec.r, small);
  if (rec.type == POLYPOLYLINE || rec.type == POLYPOLYLINE16)
    dc_.PolyPolyline(polys);
  else
    dc_.PolyPolygon(polys);
}

void EmfPlayer::PolyDraw(Rec& rec) {
  ByteReader& r = rec.r;
  r.Skip(16);  // bounds
  const std::uint32_t count = r.U32LE();
  const std::vector<QPointF> pts = ReadPoints(r, count, rec.type == POLYDRAW16);
  // One type byte per point follows the points. Reading them is left to the reader's own bounds.
  const Bytes types = r.Bytes(count);
  dc_.PolyDraw(pts, std::vector<std::uint8_t>(types.begin(), types.end()));
}

void EmfPlayer::MoveLine(Rec& rec) {
  const QPointF p = ReadPointL(rec.r);
  if (rec.type == MOVETOEX)
    dc_.MoveTo(p);
  else
    dc_.LineTo(p);
}

void EmfPlayer::SetPixel(Rec& rec) {
  const QPointF p = ReadPointL(rec.r);
  dc_.SetPixel(p, dc_.Color(rec.r.U32LE()));
}

void EmfPlayer::Box(Rec& rec) {
  const LRect box = ReadRectL(rec.r);
  switch (rec.type) {
    case ELLIPSE: dc_.Ellipse(box); break;
    case RECTANGLE: dc_.Rectangle(box); break;
    default: {
      // The corner ellipse's width and height follow the bounding box in the record.
      const double w = rec.r.I32LE(), h = rec.r.I32LE();
      dc_.RoundRect(box, w, h);
      break;
    }
  }
}

void EmfPlayer::ArcShape(Rec& rec) {
  const LRect box = ReadRectL(rec.r);
  const QPointF a = ReadPointL(rec.r), b = ReadPointL(rec.r);
  // ARCTO is the only remaining type routed here, so it takes the last branch.
  const ArcKind kind = rec.type == ARC     ? ArcKind::Arc
                       : rec.type == CHORD ? ArcKind::Chord
                       : rec.type == PIE   ? ArcKind::Pie
                                           : ArcKind::ArcTo;
  dc_.ArcShape(box, a, b, kind);
}

void EmfPlayer::AngleArc(Rec& rec) {
  const QPointF c = ReadPointL(rec.r);
  // The radius is unsigned in the record, and both angles are 32-bit floats.
  const double radius = rec.r.U32LE();
  const double start = rec.r.F32LE(), sweep = rec.r.F32LE();
  dc_.AngleArc(c, radius, start, sweep);
}

void EmfPlayer::PathOp(Rec& rec) {
  switch (rec.type) {
    case BEGINPATH: dc_.BeginPath(); break;
    case ENDPATH: dc_.EndPath(); break;
    case CLOSEFIGURE: dc_.CloseFigure(); break;
    case FILLPATH: dc_.FillPath(); break;
    case STROKEANDFILLPATH: dc_.StrokeAndFillPath(); break;
    case STROKEPATH: dc_.StrokePath(); break;
    case FLATTENPATH: dc_.FlattenPath(); break;
    default: dc_.AbortPath(); break;
  }
}

void EmfPlayer::Region(Rec& rec) {
  ByteReader& r = rec.r;
  r.Skip(16);  // bounds
  const std::uint32_t cb = r.U32LE();
  // PAINTRGN and INVERTRGN use the DC's current brush. FILLRGN and FRAMERGN name a brush by index,
  // and the record is skipped if that index holds no brush.
  Brush brush = dc_.State().brush;
  if (rec.type == FILLRGN || rec.type == FRAMERGN) {
    const std::optional<Brush> named = BrushAt(r.U32LE());
    if (!named) return;
    brush = *named;
  }
  // The frame width and height default to 1 and are read only for FRAMERGN, where they sit after
  // the brush index.
  double fw = 1, fh = 1;
  if (rec.type == FRAMERGN) {
    fw = r.I32LE();
    fh = r.I32LE();
  }
  // The region length is clamped to the bytes left. A region that does not parse draws nothing.
  auto rgn = ReadRegionData(r.Bytes(std::min<std::size_t>(cb, r.Remaining())));
  if (!rgn) return;
  if (rec.type == INVERTRGN)
    dc_.InvertRegion(*rgn, true);
  else if (rec.type == FRAMERGN)
    dc_.FrameRegion(*rgn, brush, fw, fh, true);
  else
    dc_.FillRegion(*rgn, brush, true);
}

void EmfPlayer::Gradient(Rec& rec) {
  enum : std::uint32_t { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2 };
  ByteReader& r = rec.r;
  r.Skip(16);  // bounds
  const std::uint32_t nVer = r.U32LE(), nTri = r.U32LE(), mode = r.U32LE();
  // Each vertex takes 16 bytes, 8 of point and 4 of 16-bit colour channels, so an oversized count
  // is refused before the loop.
  if (nVer > r.Remaining() / 16) r.Fail();
  std::vector<QPointF> pts;
  std::vector<QRgb> colors;
  for (std::uint32_t i = 0; i < nVer; ++i) {
    pts.push_back(ReadPointL(r));
    // Keeps the high byte of each 16-bit channel, so 0xFF00 gives 255 and 0x80FF gives 128. The
    // alpha channel is read and discarded.
    const int red = r.U16LE() >> 8, green = r.U16LE() >> 8, blue = r.U16LE() >> 8;
    r.U16LE();  // alpha
    colors.push_back(qRgb(red, green, blue));
  }
  for (std::uint32_t i = 0; i < nTri; ++i) {
    // Each element is read in turn. An element naming a vertex at or past nVer is skipped alone,
    // and the elements after it still draw.
    if (mode == GRADIENT_FILL_TRIANGLE) {
      const std::uint32_t a = r.U32LE(), b = r.U32LE(), c = r.U32LE();
      if (a >= nVer || b >= nVer || c >= nVer) continue;
      const QPointF tri[3] = {pts[a], pts[b], pts[c]};
      const QRgb col[3] = {colors[a], colors[b], colors[c]};
      dc_.GradientTriangle(tri, col);
    } else {
      const std::uint32_t a = r.U32LE(), b = r.U32LE();
      if (a >= nVer || b >= nVer) continue;
      const LRect box{pts[a].x(), pts[a].y(), pts[b].x(), pts[b].y()};
      dc_.GradientRect(box, colors[a], colors[b], mode == GRADIENT_FILL_RECT_V);
    }
  }
}

// ---------------------------------------------------------------- text

void EmfPlayer::ExtTextOut(Rec& rec) {
  ByteReader& r = rec.r;
  // The string and advance offsets count from the record's start, so they are resolved through a
  // reader over the whole record.
  const ByteReader whole = Reader(rec.whole);
  r.Skip(16);  // bounds
  r.U32LE();   // graphics mode
  r.F32LE();   // scales
  r.F32LE();
  const QPointF ref = ReadPointL(r);
  const std::uint32_t chars = r.U32LE();
  const std::uint32_t offString = r.U32LE();
  const std::uint32_t options = r.U32LE();
  const LRect rect = ReadRectL(r);
  const std::uint32_t offDx = r.U32LE();
  const bool wide = rec.type == EXTTEXTOUTW;
  const std::size_t bytes = static_cast<std::size_t>(chars) * (wide ? 2 : 1);
  // Rejects a count larger than the record before the string is read at offString.
  if (chars > whole.Size()) whole.Fail();
  QString text;
  if (chars > 0) {
    ByteReader s = whole.At(offString, bytes);
    // Wide text is taken unit by unit as UTF-16. 8-bit text is decoded with the selected font's
    // charset, so it may come out as fewer characters than bytes.
    if (wide) {
      text.resize(static_cast<qsizetype>(chars));
      for (std::uint32_t i = 0; i < chars; ++i) text[static_cast<qsizetype>(i)] = QChar(s.U16LE());
    } else {
      text = DecodeCharsetText(reinterpret_cast<const char*>(s.All().data()), bytes, dc_.State().font.charset);
    }
  }
  std::vector<double> dx;
  const bool pdy = options & kEtoPdy;
  // With the per-character-y option each advance is an x/y pair of 8 bytes. Only the x values are
  // kept.
  const std::size_t dxBytes = static_cast<std::size_t>(chars) * (pdy ? 8 : 4);
  // Advances are read only when the offset is set and the whole array fits in the record;
  // otherwise `dx` stays empty.
  if (offDx != 0 && chars > 0 && offDx <= whole.Size() && dxBytes <= whole.Size() - offDx) {
    ByteReader d = whole.At(offDx, dxBytes);
    // The advances follow the record's own units; 8-bit text may decode to
    // fewer characters, which then take the sum of their bytes' advances.
    std::vector<double> raw;
    raw.reserve(chars);
    for (std::uint32_t i = 0; i < chars; ++i) {
      raw.push_back(d.I32LE());
      if (pdy) d.I32LE();
    }
    // 8-bit text that decodes to a different number of characters gets no advances from here. For
    // example, 4 bytes of double-byte text that decode to 2 characters leave `dx` empty.
    if (wide || static_cast<std::uint32_t>(text.size()) == chars) dx = std::move(raw);
  }
  // The rectangle is passed only when the options ask for opaquing or clipping, even though it is
  // always read.
  const bool hasRect = (options & (kEtoOpaque | kEtoClipped)) != 0;
  dc_.TextOut(ref, text, options, hasRect ? &rect : nullptr, dx);
}

void EmfPlayer::SmallTextOut(Rec& rec) {
  ByteReader& r = rec.r;
  const QPointF at = ReadPointL(r);
  const std::uint32_t chars = r.U32LE();
  const std::uint32_t options = r.U32LE();
  r.U32LE();  // graphics mode
  r.F32LE();  // scales
  r.F32LE();
  LRect rect;
  // The rectangle is present in the record unless the no-rectangle flag is set, and it must be
  // read before the text, which follows it.
  const bool hasRect = !(options & kEtoNoRect);
  if (hasRect) rect = ReadRectL(r);
  QString text;
  // The small-chars flag marks one byte per character, decoded with the font's charset; otherwise
  // the text is UTF-16 units.
  if (options & kEtoSmallChars) {
    const Bytes s8 = r.Bytes(chars);
    text = DecodeCharsetText(reinterpret_cast<const char*>(s8.data()), chars, dc_.State().font.charset);
  } else {
    // Refuses a count that needs more than the remaining bytes before any units are appended.
    if (chars > r.Remaining() / 2) r.Fail();
    for (std::uint32_t i = 0; i < chars; ++i) text.append(QChar(r.U16LE()));
  }
  // Only the opaque and clipped bits are passed as options, and this record carries no advances.
  dc_.TextOut(at, text, options & (kEtoOpaque | kEtoClipped), hasRect ? &rect : nullptr, {});
}

// ---------------------------------------------------------------- bitmaps

RecordDib EmfPlayer::Dib(const Rec& rec, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits,
                         std::uint32_t cbBits, std::uint32_t usage, bool keepAlpha) {
  // No header size means no bitmap, and callers treat the empty image as "no source".
  if (cbBmi == 0) return {};
  const ByteReader whole = Reader(rec.whole);
  const ByteReader info = whole.At(offBmi, cbBmi);
  const ByteReader bits = whole.At(offBits, cbBits);
  return DecodeRecordDib(info.All(), bits.All(), static_cast<int>(usage), dc_.State().palette.get(), keepAlpha);
}

// Both records share the fields up to `usage`. STRETCHDIBITS then adds a raster operation and a
// destination size, while SETDIBITSTODEVICE adds a start scan and a scan count.
void EmfPlayer::DibBits(Rec& rec) {
  ByteReader& r = rec.r;
  r.Skip(16);  // bounds
  const double xDest = r.I32LE(), yDest = r.I32LE();
  double xSrc = r.I32LE(), ySrc = r.I32LE();
  const double cxSrc = r.I32LE(), cySrc = r.I32LE();
  const std::uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  const std::uint32_t usage = r.U32LE();
  if (rec.type == STRETCHDIBITS) {
    const std::uint32_t rop = r.U32LE();
    const double cxDest = r.I32LE(), cyDest = r.I32LE();
    const RecordDib src = Dib(rec, offBmi, cbBmi, offBits, cbBits, usage);
    // Bottom-up bitmaps count source rows from the bottom.
    const double top = src.image.isNull() || src.topDown ? ySrc : src.image.height() - ySrc - cySrc;
    // A missing bitmap still reaches the device as a null source, so raster operations that need
    // no source can draw.
    dc_.Blit(QRectF(xDest, yDest, cxDest, cyDest), src.image.isNull() ? nullptr : &src.image,
             QRectF(xSrc, top, cxSrc, cySrc), rop);
    return;
  }
  const std::uint32_t startScan = r.U32LE(), scans = r.U32LE();
  // A header smaller than 12 bytes holds no usable bitmap header, so nothing is drawn.
  if (cbBmi < 12) return;
  const ByteReader whole = Reader(rec.whole);
  const Bytes stored = whole.At(offBmi, cbBmi).All();
  // The header is copied so that its height field, bytes 8 to 11 of a 40-byte or larger info
  // header, can be rewritten.
  std::vector<std::uint8_t> info(stored.begin(), stored.end());
  const std::int32_t height = info.size() >= 40 ? Reader(info).At(8, 4).I32LE() : 0;
  // The bits hold only `scans` rows starting at `startScan` from the bottom.
  if (height > 0 && scans > 0 && scans < static_cast<std::uint32_t>(height) && info.size() >= 40) {
    // The height is set to the scan count, and the source y moves down by startScan. With height
    // 100, startScan 30, scans 20 and ySrc 35, the bitmap becomes 20 rows and ySrc becomes 5.
    for (int i = 0; i < 4; ++i) info[8 + i] = static_cast<std::uint8_t>(scans >> (8 * i));
    ySrc -= startScan;
  }
  const RecordDib src =
      DecodeRecordDib(info, whole.At(offBits, cbBits).All(), static_cast<int>(usage), dc_.State().palette.get());
  if (src.image.isNull()) return;
  const double top = src.topDown ? ySrc : src.image.height() - ySrc - cySrc;
  // Draws at source size with a plain copy, because this record carries no destination size or
  // raster operation.
  dc_.Blit(QRectF(xDest, yDest, cxSrc, cySrc), &src.image, QRectF(xSrc, top, cxSrc, cySrc), kSrcCopy);
}

void EmfPlayer::BitBlock(Rec& rec) {
  ByteReader& r = rec.r;
  r.Skip(16);  // bounds
  // The five blit records share this layout up to the bitmap fields. STRETCHBLT, ALPHABLEND and
  // TRANSPARENTBLT then add a source size, and the others copy at destination size.
  const double xDest = r.I32LE(), yDest = r.I32LE(), cxDest = r.I32LE(), cyDest = r.I32LE();
  std::uint32_t rop = r.U32LE();
  const double xSrc = r.I32LE(), ySrc = r.I32LE();
  r.Skip(24);  // source transform
  r.U32LE();   // source background colour
  const std::uint32_t usage = r.U32LE();
  const std::uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  double cxSrc = cxDest, cySrc = cyDest;
  if (rec.type == STRETCHBLT || rec.type == ALPHABLEND || rec.type == TRANSPARENTBLT) {
    cxSrc = r.I32LE();
    cySrc = r.I32LE();
  }
  BlitMode mode = BlitMode::Rop;
  if (rec.type == ALPHABLEND) mode = BlitMode::AlphaBlend;
  if (rec.type == TRANSPARENTBLT) mode = BlitMode::Transparent;
  // Only the low 24 bits of MASKBLT's raster field are kept.
  if (rec.type == MASKBLT) rop &= 0x00FFFFFF;
  // Alpha blending carries its blend function where other blits have a raster operation.
  const bool keepAlpha = rec.type == ALPHABLEND && ((rop >> 24) & kAcSrcAlpha);
  const QImage src = Dib(rec, offBmi, cbBmi, offBits, cbBits, usage, keepAlpha).image;
  // The raster field goes in twice: once as the raster operation, and once as the value that the
  // AlphaBlend or Transparent mode reads.
  dc_.Blit(QRectF(xDest, yDest, cxDest, cyDest), src.isNull() ? nullptr : &src, QRectF(xSrc, ySrc, cxSrc, cySrc), rop,
           mode, rop);
}

}  // namespace

// Throws EInvalidGraphic for a bad header, a frame that is not a valid size, or a record chain
// that does not reach EOF within the data. Otherwise it returns the size, the frame origin, the
// handle count and the EMF+-only flag.
MetafileInfo ProbeEmf(const std::uint8_t* data, std::size_t size) {
  ByteReader r = Reader(Bytes(data, size));
  if (r.U32LE() != HEADER) throw EInvalidGraphic("Metafile is not valid");
  const std::uint32_t headerSize = r.U32LE();
  // 88 bytes covers every header field read here, up to the millimetre size, and the header must
  // also lie within the data.
  if (headerSize < 88 || headerSize > size) throw EInvalidGraphic("Metafile is not valid");
  r.Skip(16);  // bounds
  const std::int32_t fl = r.I32LE(), ft = r.I32LE(), fr = r.I32LE(), fb = r.I32LE();
  if (r.U32LE() != kEmfSignature) throw EInvalidGraphic("Metafile is not valid");
  r.U32LE();  // version
  r.U32LE();  // bytes
  r.U32LE();  // records
  MetafileInfo info;
  info.emf = true;
  info.handles = r.U16LE();
  r.U16LE();
  // Skips the description count and offset and the palette entry count.
  r.Skip(12);  // description, palette entries
  const std::int32_t devX = r.I32LE(), devY = r.I32LE(), mmX = r.I32LE(), mmY = r.I32LE();
  // A device or millimetre size that is not positive leaves pxPerMm at MetafileInfo's default.
  if (devX > 0 && mmX > 0) info.pxPerMmX = static_cast<double>(devX) / mmX;
  if (devY > 0 && mmY > 0) info.pxPerMmY = static_cast<double>(devY) / mmY;
  // Frame in 0.01 mm to reference-device pixels.
  const double w = (static_cast<double>(fr) - fl) * info.pxPerMmX / 100;
  // With 1000 device pixels over 250 mm, the scale is 4 px/mm, so a frame 2100 units wide gives
  // 2100 * 4 / 100 = 84 pixels.
  const double h = (static_cast<double>(fb) - ft) * info.pxPerMmY / 100;
  // Taking the smaller coordinate gives the true left or top edge even when the frame is stored
  // reversed; the width and height use the absolute value.
  info.frameLeft = std::floor(std::min<double>(fl, fr) * info.pxPerMmX / 100 + 0.5);
  info.frameTop = std::floor(std::min<double>(ft, fb) * info.pxPerMmY / 100 + 0.5);
  const double aw = std::floor(std::fabs(w) + 0.5), ah = std::floor(std::fabs(h) + 0.5);
  if (!std::isfinite(aw) || !std::isfinite(ah) || aw > TBitmap::kMaxSide || ah > TBitmap::kMaxSide)
    throw EInvalidGraphic("Metafile size is not valid");
  info.width = static_cast<int>(aw);
  info.height = static_cast<int>(ah);
  CheckPictureSize(info.width, info.height);

  // The chain of records must reach the end-of-file record within the file.
  bool plainDrawing = false;
  EmfPlusScan plus;
  std::size_t pos = headerSize;
  for (;;) {
    // `pos` never passes `size`, because headerSize and every record size are checked against what
    // is left. A chain that runs out before EOF throws.
    if (size - pos < 8) throw EInvalidGraphic(kTruncated);
    ByteReader head = Reader(Bytes(data + pos, 8));
    const std::uint32_t type = head.U32LE();
    const std::uint32_t recSize = head.U32LE();
    // A size below 8 could not even hold the type and size, and would never move `pos` forward.
    if (recSize < 8) throw EInvalidGraphic("Metafile record is not valid");
    if (recSize > size - pos) throw EInvalidGraphic(kTruncated);
    if (type == EOF_) break;
    if (type == COMMENT)
      plus.Comment(Bytes(data + pos + 8, recSize - 8));
    else if (Paints(type))
      plainDrawing = true;
    pos += recSize;
  }
  // The file is treated as EMF+-only when it has an EMF+ header, is not marked dual, and has no
  // painting record.
  if (plus.HasHeader() && !plus.Dual() && !plainDrawing) {
    info.emfPlusOnly = true;
    // An EMF+-only file whose drawing records are all of kinds that cannot be shown is refused
    // rather than played as blank.
    if (plus.DrawingRecords() > 0 && plus.ShownRecords() == 0)
      throw EInvalidGraphic("Metafile draws only with EMF+ records that cannot be shown");
  }
  return info;
}

void PlayEmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, const Target& target) {
  const QRect& dest = target.dest;
  // An empty picture or an empty destination draws nothing.
  if (info.width <= 0 || info.height <= 0 || dest.width() <= 0 || dest.height() <= 0) return;
  Device dc(target);
  const double sx = static_cast<double>(dest.width()) / info.width;
  const double sy = static_cast<double>(dest.height()) / info.height;
  // Scales the frame to the destination and moves the frame origin onto its top-left. With an
  // 84x60 picture drawn into 168x120 at (10, 20) and frameLeft 5, sx is 2 and the x offset is 10 -
  // 5 * 2 = 0.
  dc.SetPlayback(QTransform(sx, 0, 0, sy, dest.left() - info.frameLeft * sx, dest.top() - info.frameTop * sy));
  dc.SetDevicePixelsPerMm(info.pxPerMmX, info.pxPerMmY);
  EmfPlayer player(dc, info);
  ByteReader head = Reader(Bytes(data, size));
  head.Skip(4);
  // The header record's own size field gives where the first record after it starts.
  std::size_t pos = head.U32LE();  // after the header record
  while (size - pos >= 8) {
    ByteReader fields = Reader(Bytes(data + pos, 8));
    const std::uint32_t type = fields.U32LE();
    const std::uint32_t recSize = fields.U32LE();
    // Stops quietly at EOF, at a tail shorter than 8 bytes, or at a size that does not fit.
    if (recSize < 8 || recSize > size - pos || type == EOF_) break;
    const Bytes whole(data + pos, recSize);
    // The reader starts after the type and size, while `whole` keeps them for offset-based fields.
    Rec rec{type, whole, Reader(whole.subspan(8))};
    try {
      player.Play(rec);
    } catch (const Exception&) {
      // A record whose fields do not fit is skipped; the rest may be sound.
    }
    pos += recSize;
  }
}

}  // namespace sg::mf
