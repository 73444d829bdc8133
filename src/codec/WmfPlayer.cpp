// Windows metafile records (with or without the placeable header), played
// through the shared device: a table of small handlers, one group per record
// family.
#include <cmath>
#include <unordered_map>
#include <vector>

#include "codec/MetafileDevice.h"
#include "codec/MetafilePlayer.h"
#include "codec/MetafileRecords.h"
#include "gfx/Bitmap.h"

namespace sg::mf {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// The record numbers, packed as the format documents list them.
// clang-format off
enum Meta : std::uint16_t {
  EOF_ = 0x0000, SETBKCOLOR = 0x0201, SETBKMODE = 0x0102, SETMAPMODE = 0x0103, SETROP2 = 0x0104,
  SETPOLYFILLMODE = 0x0106, SETSTRETCHBLTMODE = 0x0107, SETTEXTCHAREXTRA = 0x0108, SETTEXTCOLOR = 0x0209,
  SETWINDOWORG = 0x020B, SETWINDOWEXT = 0x020C, OFFSETWINDOWORG = 0x020F, SCALEWINDOWEXT = 0x0410,
  LINETO = 0x0213, MOVETO = 0x0214, EXCLUDECLIPRECT = 0x0415, INTERSECTCLIPRECT = 0x0416, ARC = 0x0817,
  ELLIPSE = 0x0418, PIE = 0x081A, RECTANGLE = 0x041B, ROUNDRECT = 0x061C, PATBLT = 0x061D, SAVEDC = 0x001E,
  SETPIXEL = 0x041F, OFFSETCLIPRGN = 0x0220, TEXTOUT = 0x0521, BITBLT = 0x0922, STRETCHBLT = 0x0B23,
  POLYGON = 0x0324, POLYLINE = 0x0325, RESTOREDC = 0x0127, FILLREGION = 0x0228, FRAMEREGION = 0x0429,
  INVERTREGION = 0x012A, PAINTREGION = 0x012B, SELECTCLIPREGION = 0x012C, SELECTOBJECT = 0x012D,
  SETTEXTALIGN = 0x012E, CHORD = 0x0830, EXTTEXTOUT = 0x0A32, SETDIBTODEV = 0x0D33, SELECTPALETTE = 0x0234,
  SETPALENTRIES = 0x0037, POLYPOLYGON = 0x0538, DIBBITBLT = 0x0940, DIBSTRETCHBLT = 0x0B41,
  DIBCREATEPATTERNBRUSH = 0x0142, STRETCHDIB = 0x0F43, DELETEOBJECT = 0x01F0, CREATEPALETTE = 0x00F7,
  CREATEPATTERNBRUSH = 0x01F9, CREATEPENINDIRECT = 0x02FA, CREATEFONTINDIRECT = 0x02FB,
  CREATEBRUSHINDIRECT = 0x02FC, CREATEREGION = 0x06FF,
};
// clang-format on

// Edges stored bottom, right, top, left.
LRect ReadRectRev(ByteReader& r) {
  LRect x;
  x.bottom = r.I16LE();
  x.right = r.I16LE();
  x.top = r.I16LE();
  x.left = r.I16LE();
  return x;
}

// Coordinates stored y, then x.
QPointF ReadPointRev(ByteReader& r) {
  const double y = r.I16LE();
  const double x = r.I16LE();
  return QPointF(x, y);
}

// A record: its function, its size in 16-bit words, and a reader over its
// parameters.
struct Rec {
  std::uint16_t function;
  // This is the length of the whole record, including its 6-byte head; the parameter bytes are
  // words*2-6. BitBlock compares it with a fixed size to tell its two layouts apart.
  std::uint32_t words;
  // The reader starts just after the head, at the first parameter, and covers only this record's
  // bytes, so running past them throws.
  ByteReader r;
};

// Plays the records of one metafile against a Device. It owns the object table that the create,
// select and delete records share, and every handler reads its parameters from the Rec it is
// given.
class WmfPlayer {
 public:
  // The table holds `objects` default-constructed slots, a count taken from the file header, and
  // it never grows. The record indexes are positions in this vector.
  WmfPlayer(Device& dc, std::uint16_t objects) : dc_(dc), objects_(objects) {}
  void Play(Rec& rec);

 private:
  using Handler = void (WmfPlayer::*)(Rec&);
  static const std::unordered_map<std::uint16_t, Handler>& Handlers();

  // Each new object goes into the first slot whose type is None. When every slot is taken, the
  // object is dropped.
  void Add(GdiObject obj) {
    for (auto& slot : objects_)
      if (slot.type == GdiObject::Type::None) {
        slot = std::move(obj);
        return;
      }
  }
  // This returns null for an index at or past the header's object count, and every caller checks
  // for that before using the slot.
  GdiObject* Slot(std::uint16_t index) { return index < objects_.size() ? &objects_[index] : nullptr; }
  // This decodes everything left in the record as a packed DIB, passing the currently selected
  // palette, which may be null, for palette-indexed colour use.
  RecordDib PackedDib(ByteReader& r, int usage) { return DecodePackedDib(r.Rest(), usage, dc_.State().palette.get()); }

  // State and objects.
  void SetMode(Rec& rec);
  void SetColor(Rec& rec);
  void SaveDc(Rec&) { dc_.SaveDc(); }
  void RestoreDc(Rec& rec) { dc_.RestoreDc(rec.r.I16LE()); }
  void SelectObject(Rec& rec);
  void DeleteObject(Rec& rec);
  void CreatePen(Rec& rec);
  void CreateBrush(Rec& rec);
  void CreateFont(Rec& rec);
  void CreatePalette(Rec& rec);
  void SetPaletteEntries(Rec& rec);
  void CreateDibPatternBrush(Rec& rec);
  void CreatePatternBrush(Rec& rec);
  void CreateRegion(Rec& rec);
  // Mapping and clipping.
  void SetWindow(Rec& rec);
  void ScaleWindowExt(Rec& rec);
  void ClipRect(Rec& rec);
  void OffsetClip(Rec& rec) { dc_.OffsetClip(ReadPointRev(rec.r)); }
  void SelectClipRegion(Rec& rec);
  // Shapes.
  void MoveLine(Rec& rec);
  void ArcShape(Rec& rec);
  void Box(Rec& rec);
  void SetPixel(Rec& rec);
  void Poly(Rec& rec);
  void PolyPolygon(Rec& rec);
  void Region(Rec& rec);
  // Text.
  void TextOut(Rec& rec);
  void ExtTextOut(Rec& rec);
  // Bitmaps.
  void PatBlt(Rec& rec);
  void DibBits(Rec& rec);
  void BitBlock(Rec& rec);

  // The device is a reference: in PlayWmf both the device and the player live on the stack, and
  // the device is declared first.
  Device& dc_;
  std::vector<GdiObject> objects_;
};

// The table is built once, on the first call, as a function-local static. Every enumerator except
// EOF_ has exactly one entry. Handlers that serve several record numbers switch on rec.function,
// so each one only meets the numbers routed to it here.
const std::unordered_map<std::uint16_t, WmfPlayer::Handler>& WmfPlayer::Handlers() {
  static const std::unordered_map<std::uint16_t, Handler> table = [] {
    std::unordered_map<std::uint16_t, Handler> t;
    auto set = [&t](std::initializer_list<std::uint16_t> functions, Handler h) {
      for (std::uint16_t f : functions) t[f] = h;
    };
    // State and objects.
    set({SETBKMODE, SETROP2, SETPOLYFILLMODE, SETSTRETCHBLTMODE, SETTEXTCHAREXTRA, SETTEXTALIGN}, &WmfPlayer::SetMode);
    set({SETBKCOLOR, SETTEXTCOLOR}, &WmfPlayer::SetColor);
    set({SAVEDC}, &WmfPlayer::SaveDc);
    set({RESTOREDC}, &WmfPlayer::RestoreDc);
    set({SELECTOBJECT, SELECTPALETTE}, &WmfPlayer::SelectObject);
    set({DELETEOBJECT}, &WmfPlayer::DeleteObject);
    set({CREATEPENINDIRECT}, &WmfPlayer::CreatePen);
    set({CREATEBRUSHINDIRECT}, &WmfPlayer::CreateBrush);
    set({CREATEFONTINDIRECT}, &WmfPlayer::CreateFont);
    set({CREATEPALETTE}, &WmfPlayer::CreatePalette);
    set({SETPALENTRIES}, &WmfPlayer::SetPaletteEntries);
    set({DIBCREATEPATTERNBRUSH}, &WmfPlayer::CreateDibPatternBrush);
    set({CREATEPATTERNBRUSH}, &WmfPlayer::CreatePatternBrush);
    set({CREATEREGION}, &WmfPlayer::CreateRegion);
    // Mapping and clipping.
    set({SETMAPMODE, SETWINDOWORG, SETWINDOWEXT, OFFSETWINDOWORG}, &WmfPlayer::SetWindow);
    set({SCALEWINDOWEXT}, &WmfPlayer::ScaleWindowExt);
    set({EXCLUDECLIPRECT, INTERSECTCLIPRECT}, &WmfPlayer::ClipRect);
    set({OFFSETCLIPRGN}, &WmfPlayer::OffsetClip);
    set({SELECTCLIPREGION}, &WmfPlayer::SelectClipRegion);
    // Shapes.
    set({LINETO, MOVETO}, &WmfPlayer::MoveLine);
    set({ARC, PIE, CHORD}, &WmfPlayer::ArcShape);
    set({ELLIPSE, RECTANGLE, ROUNDRECT}, &WmfPlayer::Box);
    set({SETPIXEL}, &WmfPlayer::SetPixel);
    set({POLYGON, POLYLINE}, &WmfPlayer::Poly);
    set({POLYPOLYGON}, &WmfPlayer::PolyPolygon);
    set({FILLREGION, FRAMEREGION, INVERTREGION, PAINTREGION}, &WmfPlayer::Region);
    // Text.
    set({TEXTOUT}, &WmfPlayer::TextOut);
    set({EXTTEXTOUT}, &WmfPlayer::ExtTextOut);
    // Bitmaps.
    set({PATBLT}, &WmfPlayer::PatBlt);
    set({STRETCHDIB, SETDIBTODEV}, &WmfPlayer::DibBits);
    set({BITBLT, STRETCHBLT, DIBBITBLT, DIBSTRETCHBLT}, &WmfPlayer::BitBlock);
    return t;
  }();
  return table;
}

// A record number with no entry is skipped silently. An exception from a handler reaches PlayWmf,
// which drops only that record.
void WmfPlayer::Play(Rec& rec) {
  const auto& table = Handlers();
  auto it = table.find(rec.function);
  if (it != table.end()) (this->*(it->second))(rec);
}

// ---------------------------------------------------------------- state and objects

void WmfPlayer::SetMode(Rec& rec) {
  // Each mode record carries a single 16-bit value. Only SETTEXTCHAREXTRA reads it as signed.
  DcState& s = dc_.State();
  switch (rec.function) {
    case SETBKMODE: s.bkMode = rec.r.U16LE(); break;
    case SETROP2: s.rop2 = rec.r.U16LE(); break;
    case SETPOLYFILLMODE: s.fillMode = rec.r.U16LE(); break;
    case SETSTRETCHBLTMODE: s.stretchMode = rec.r.U16LE(); break;
    case SETTEXTCHAREXTRA: s.textCharExtra = rec.r.I16LE(); break;
    // Only SETTEXTALIGN reaches this branch, because the table sends just these six numbers to
    // SetMode.
    default: s.textAlign = rec.r.U16LE(); break;
  }
}

// The 32-bit colour reference goes through the device's conversion. SETBKCOLOR and SETTEXTCOLOR
// are the only numbers routed here, so anything other than text colour is the background colour.
void WmfPlayer::SetColor(Rec& rec) {
  const QRgb c = dc_.Color(rec.r.U32LE());
  (rec.function == SETTEXTCOLOR ? dc_.State().textColor : dc_.State().bkColor) = c;
}

// This handler also serves SELECTPALETTE. SelectInto decides from the slot's type what is
// selected, and an index past the table does nothing.
void WmfPlayer::SelectObject(Rec& rec) {
  if (GdiObject* o = Slot(rec.r.U16LE())) SelectInto(dc_, *o);
}

void WmfPlayer::DeleteObject(Rec& rec) {
  // Resetting the slot to a default object frees its place in the table.
  if (GdiObject* o = Slot(rec.r.U16LE())) *o = GdiObject();
}

void WmfPlayer::CreatePen(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject obj;
  obj.type = GdiObject::Type::Pen;
  obj.pen.style = r.U16LE();
  // A negative width becomes positive: for example, -3 gives 3.
  obj.pen.width = std::abs(static_cast<double>(r.I16LE()));
  r.I16LE();  // the width's y is unused
  obj.pen.color = dc_.Color(r.U32LE());
  Add(std::move(obj));
}

void WmfPlayer::CreateBrush(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject obj;
  obj.type = GdiObject::Type::Brush;
  const std::uint16_t style = r.U16LE();
  // Only the null and hatched styles are kept. Every other style number becomes solid, drawn in
  // the record's colour.
  obj.brush.style = style == kBsNull || style == kBsHatched ? static_cast<int>(style) : static_cast<int>(kBsSolid);
  obj.brush.color = dc_.Color(r.U32LE());
  // The hatch word is optional here. It is read only if two bytes remain, otherwise it is 0.
  obj.brush.hatch = r.Remaining() >= 2 ? r.U16LE() : 0;
  Add(std::move(obj));
}

void WmfPlayer::CreateFont(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject obj;
  obj.type = GdiObject::Type::Font;
  obj.font = ReadLogFontFields<false>(r);
  std::string face;
  // The face name is read byte by byte. It stops at a NUL, at the end of the record or after 32
  // bytes, whichever comes first.
  while (r.Remaining() > 0 && face.size() < 32) {
    const char c = static_cast<char>(r.U8());
    if (c == 0) break;
    face.push_back(c);
  }
  // The face bytes are decoded with the charset just read from the font's own fields.
  obj.font.face = DecodeCharsetText(face.data(), face.size(), obj.font.charset);
  Add(std::move(obj));
}

void WmfPlayer::CreatePalette(Rec& rec) {
  ByteReader& r = rec.r;
  r.U16LE();  // version
  const std::uint16_t n = r.U16LE();
  // The palette is held through a shared pointer, so that a slot and the device state can refer to
  // one palette object.
  auto pal = std::make_shared<Palette>();
  pal->entries = ReadPaletteEntries(r, n);
  GdiObject obj;
  obj.type = GdiObject::Type::Palette;
  obj.palette = std::move(pal);
  Add(std::move(obj));
}

void WmfPlayer::SetPaletteEntries(Rec& rec) {
  DcState& s = dc_.State();
  // This edits only the selected palette. With none selected, the record is ignored.
  if (!s.palette) return;
  ByteReader& r = rec.r;
  const std::uint16_t start = r.U16LE(), n = r.U16LE();
  const std::vector<QRgb> entries = ReadPaletteEntries(r, n);
  // A copy is edited rather than the shared palette itself. Every slot that pointed at the old
  // palette, and then the device state, is repointed to the copy, so the selected palette and its
  // slot stay one object.
  auto pal = std::make_shared<Palette>(*s.palette);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (start + i < pal->entries.size()) pal->entries[start + i] = entries[i];
  for (auto& o : objects_)
    if (o.palette == s.palette) o.palette = pal;
  s.palette = std::move(pal);
}

void WmfPlayer::CreateDibPatternBrush(Rec& rec) {
  GdiObject obj;
  obj.type = GdiObject::Type::Brush;
  QImage img;
  // A failed read or decode still leaves a brush, and it is still added to the table. This way the
  // slot positions, and so the object indexes of later records, match the file.
  try {
    rec.r.U16LE();  // style
    const int usage = rec.r.U16LE();
    img = PackedDib(rec.r, usage).image;
  } catch (const Exception&) {
  }
  if (img.isNull()) {
    obj.brush.style = kBsSolid;
    // In QRgb this is opaque black, which is the fallback when the DIB gives no image.
    obj.brush.color = 0xFF000000u;
  } else {
    obj.brush.style = kBsDibPattern;
    obj.brush.pattern = img;
  }
  Add(std::move(obj));
}

void WmfPlayer::CreatePatternBrush(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject obj;
  obj.type = GdiObject::Type::Brush;
  obj.brush.style = kBsSolid;
  obj.brush.color = 0xFF000000u;
  try {
    // A Windows 2 bitmap: only monochrome ones of up to 64 x 64 are read.
    r.I16LE();
    // The width, height and bytes per row are signed 16-bit values, read after one skipped word.
    const int w = r.I16LE(), h = r.I16LE(), widthBytes = r.I16LE();
    const int planes = r.U8(), bpp = r.U8();
    // This skips 22 bytes to reach the bit rows.
    r.Skip(4 + 18);
    // The byte-width test makes each row hold a bit for every pixel. For example, w 10 needs
    // widthBytes of at least 2.
    if (planes == 1 && bpp == 1 && w > 0 && h > 0 && w <= 64 && h <= 64 && widthBytes * 8 >= w) {
      QImage mono(w, h, QImage::Format_Mono);
      for (int y = 0; y < h; ++y) {
        const Bytes row = r.Bytes(static_cast<std::size_t>(widthBytes));
        // Bits are taken most significant first. For example, x 10 reads byte 1 at bit 7-2 = 5.
        for (int x = 0; x < w; ++x) mono.setPixel(x, y, (row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1);
      }
      obj.brush.style = kBsPattern;
      obj.brush.pattern = mono;
    }
  } catch (const Exception&) {
  }
  // If the bitmap is unreadable or out of range, the brush stays solid black but still takes a
  // slot.
  Add(std::move(obj));
}

void WmfPlayer::CreateRegion(Rec& rec) {
  ByteReader& r = rec.r;
  GdiObject obj;
  obj.type = GdiObject::Type::Region;
  std::vector<QRect> rects;
  try {
    // Ten header bytes are skipped before the scan count.
    r.Skip(2 + 2 + 4 + 2);  // next in chain, object type, count, size
    const int scans = r.I16LE();
    r.I16LE();  // largest scan
    LRect b = ReadRectRev(r);
    // ReadRectRev stored the values as bottom, right, top, left. For stored values 1, 2, 3, 4 that
    // gives bottom 1, right 2, top 3, left 4, and the two swaps turn this into left 1, top 2,
    // right 3, bottom 4.
    std::swap(b.left, b.bottom);  // stored left, top, right, bottom
    std::swap(b.top, b.right);
    for (int i = 0; i < scans; ++i) {
      const int count = r.U16LE();
      const int top = r.I16LE(), bottom = r.I16LE();
      // `count` counts coordinates, so each span uses two of them. For example, a count of 4 gives
      // two spans.
      for (int k = 0; k + 1 < count; k += 2) {
        const int left = r.I16LE(), right = r.I16LE();
        // QRect takes inclusive corners, hence the -1. For example, left 0 and right 10 cover x 0
        // to 9. Empty or inverted spans are dropped.
        if (right > left && bottom > top) rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
      }
      r.U16LE();  // count again
    }
    // A region with no scans falls back to its bounding box.
    if (scans == 0 && b.right > b.left && b.bottom > b.top)
      rects.emplace_back(QPoint(static_cast<int>(b.left), static_cast<int>(b.top)),
                         QPoint(static_cast<int>(b.right) - 1, static_cast<int>(b.bottom) - 1));
  } catch (const Exception&) {
    // A region cut short keeps the spans it has.
  }
  // Whatever spans were collected, even none, make up the region that is added.
  obj.region = RegionOfRects(rects);
  Add(std::move(obj));
}

// ---------------------------------------------------------------- mapping and clipping

void WmfPlayer::SetWindow(Rec& rec) {
  if (rec.function == SETMAPMODE) {
    dc_.SetMapMode(rec.r.U16LE());
    return;
  }
  const QPointF p = ReadPointRev(rec.r);
  switch (rec.function) {
    case SETWINDOWORG: dc_.SetWindowOrg(p); break;
    case SETWINDOWEXT: dc_.SetWindowExt(p); break;
    // Only OFFSETWINDOWORG reaches this branch. It moves the origin relative to where it is: for
    // example, (100,50) plus (10,-5) gives (110,45).
    default: dc_.SetWindowOrg(dc_.State().winOrg + p); break;
  }
}

void WmfPlayer::ScaleWindowExt(Rec& rec) {
  ByteReader& r = rec.r;
  // The file stores the y denominator, y numerator, x denominator and x numerator, in that order.
  // The device takes them as x numerator, x denominator, y numerator, y denominator.
  const double yd = r.I16LE(), yn = r.I16LE(), xd = r.I16LE(), xn = r.I16LE();
  dc_.ScaleWindowExt(xn, xd, yn, yd);
}

void WmfPlayer::ClipRect(Rec& rec) {
  const LRect box = ReadRectRev(rec.r);
  // Both records store the rectangle bottom first. Only the choice of device call differs between
  // them.
  if (rec.function == EXCLUDECLIPRECT)
    dc_.ExcludeClipRect(box);
  else
    dc_.IntersectClipRect(box);
}

void WmfPlayer::SelectClipRegion(Rec& rec) {
  GdiObject* rgn = Slot(rec.r.U16LE());
  // An index that is out of range, or that names a slot holding something other than a region,
  // resets the clip by passing no region.
  if (rgn && rgn->type == GdiObject::Type::Region)
    dc_.SelectClipRegionLogical(rgn->region, kRgnCopy);
  else
    dc_.SelectClipRegionLogical(std::nullopt, kRgnCopy);
}

// ---------------------------------------------------------------- shapes

void WmfPlayer::MoveLine(Rec& rec) {
  const QPointF p = ReadPointRev(rec.r);
  if (rec.function == MOVETO)
    dc_.MoveTo(p);
  else
    dc_.LineTo(p);
}

void WmfPlayer::ArcShape(Rec& rec) {
  // The file stores the end point first, then the start point, then the bounding box, and each
  // point is stored y first.
  const QPointF end = ReadPointRev(rec.r), start = ReadPointRev(rec.r);
  const LRect box = ReadRectRev(rec.r);
  const ArcKind kind = rec.function == ARC ? ArcKind::Arc : rec.function == PIE ? ArcKind::Pie : ArcKind::Chord;
  dc_.ArcShape(box, start, end, kind);
}

void WmfPlayer::Box(Rec& rec) {
  if (rec.function == ROUNDRECT) {
    // The corner height comes before the width, and both come before the rectangle.
    const double h = rec.r.I16LE(), w = rec.r.I16LE();
    dc_.RoundRect(ReadRectRev(rec.r), w, h);
  } else if (rec.function == ELLIPSE) {
    dc_.Ellipse(ReadRectRev(rec.r));
  } else {
    dc_.Rectangle(ReadRectRev(rec.r));
  }
}

void WmfPlayer::SetPixel(Rec& rec) {
  // The colour comes before the point, the reverse of the order the device call takes them in.
  const std::uint32_t c = rec.r.U32LE();
  dc_.SetPixel(ReadPointRev(rec.r), dc_.Color(c));
}

void WmfPlayer::Poly(Rec& rec) {
  // The point count comes first; ReadPoints16 then reads that many 16-bit points.
  const std::uint16_t count = rec.r.U16LE();
  const std::vector<QPointF> pts = ReadPoints16(rec.r, count);
  if (rec.function == POLYGON)
    dc_.Polygon(pts);
  else
    dc_.Polyline(pts);
}

void WmfPlayer::PolyPolygon(Rec& rec) {
  ByteReader& r = rec.r;
  const std::uint16_t polys = r.U16LE();
  // Each polygon's count takes 2 bytes, so more polygons than half the remaining bytes cannot fit.
  // For example, with 40 bytes left, at most 20 are allowed. Failing here comes before `counts` is
  // sized from an untrusted number.
  if (polys > r.Remaining() / 2) r.Fail();
  std::vector<std::uint16_t> counts(polys);
  for (auto& c : counts) c = r.U16LE();
  std::vector<std::vector<QPointF>> all;
  for (std::uint16_t c : counts) all.push_back(ReadPoints16(r, c));
  dc_.PolyPolygon(all);
}

void WmfPlayer::Region(Rec& rec) {
  GdiObject* rgn = Slot(rec.r.U16LE());
  if (!rgn || rgn->type != GdiObject::Type::Region) return;
  // INVERTREGION and PAINTREGION carry only the region index. PAINTREGION fills with the device's
  // current brush rather than a brush from the table.
  if (rec.function == INVERTREGION) {
    dc_.InvertRegion(rgn->region, false);
    return;
  }
  if (rec.function == PAINTREGION) {
    dc_.FillRegion(rgn->region, dc_.State().brush, false);
    return;
  }
  // FILLREGION and FRAMEREGION name a brush slot after the region. FRAMEREGION then adds the
  // frame's height and width.
  GdiObject* brush = Slot(rec.r.U16LE());
  if (!brush || brush->type != GdiObject::Type::Brush) return;
  if (rec.function == FILLREGION) {
    dc_.FillRegion(rgn->region, brush->brush, false);
  } else {
    const double h = rec.r.I16LE(), w = rec.r.I16LE();
    dc_.FrameRegion(rgn->region, brush->brush, w, h, false);
  }
}

// ---------------------------------------------------------------- text

void WmfPlayer::TextOut(Rec& rec) {
  ByteReader& r = rec.r;
  const std::uint16_t count = r.U16LE();
  const Bytes str = r.Bytes(count);
  // The string is padded to an even length. For example, a count of 5 reads 5 bytes and skips 1,
  // so that the point that follows starts on a word.
  if (count & 1) r.Skip(1);
  const QPointF at = ReadPointRev(r);
  // The bytes are decoded with the charset of the currently selected font.
  const QString text = DecodeCharsetText(reinterpret_cast<const char*>(str.data()), count, dc_.State().font.charset);
  dc_.TextOut(at, text, 0, nullptr, {});
}

void WmfPlayer::ExtTextOut(Rec& rec) {
  ByteReader& r = rec.r;
  const QPointF at = ReadPointRev(r);
  const std::uint16_t count = r.U16LE();
  const std::uint16_t options = r.U16LE();
  LRect rect;
  bool hasRect = false;
  // The rectangle is read only when the opaque or clipped option is set and 8 bytes remain. Unlike
  // the other records, it is stored left, top, right, bottom.
  if ((options & (kEtoOpaque | kEtoClipped)) && r.Remaining() >= 8) {
    rect.left = r.I16LE();
    rect.top = r.I16LE();
    rect.right = r.I16LE();
    rect.bottom = r.I16LE();
    hasRect = true;
  }
  const Bytes str = r.Bytes(count);
  // Here the padding byte is optional, because the record may end straight after the string.
  if ((count & 1) && r.Remaining() > 0) r.Skip(1);
  const QString text = DecodeCharsetText(reinterpret_cast<const char*>(str.data()), count, dc_.State().font.charset);
  std::vector<double> dx;
  // The advances are used only when one 16-bit value per byte remains and the decoded text kept
  // one character per byte. For example, 6 bytes that decode to 3 characters lose their advances.
  if (r.Remaining() >= static_cast<std::size_t>(count) * 2 && static_cast<qsizetype>(count) == text.size()) {
    for (std::uint16_t i = 0; i < count; ++i) dx.push_back(r.I16LE());
  }
  dc_.TextOut(at, text, options, hasRect ? &rect : nullptr, dx);
}

// ---------------------------------------------------------------- bitmaps

void WmfPlayer::PatBlt(Rec& rec) {
  ByteReader& r = rec.r;
  const std::uint32_t rop = r.U32LE();
  // Only a raster operation and a rectangle are given, stored as height, width, y, x. There is no
  // source image.
  const double h = r.I16LE(), w = r.I16LE(), y = r.I16LE(), x = r.I16LE();
  dc_.Blit(QRectF(x, y, w, h), nullptr, QRectF(), rop);
}

void WmfPlayer::DibBits(Rec& rec) {
  ByteReader& r = rec.r;
  std::uint32_t rop = r.U32LE();
  int usage = 0;
  double srcH, srcW, ySrc, xSrc, dH, dW, yD, xD;
  if (rec.function == STRETCHDIB) {
    usage = r.U16LE();
    srcH = r.I16LE();
    srcW = r.I16LE();
    ySrc = r.I16LE();
    xSrc = r.I16LE();
    dH = r.I16LE();
    dW = r.I16LE();
    yD = r.I16LE();
    xD = r.I16LE();
  } else {
    // This record has no raster operation: its first words are the colour
    // use and the number of scan lines.
    usage = static_cast<int>(rop & 0xFFFF);
    const std::uint16_t startScan = r.U16LE();
    ySrc = r.I16LE();
    xSrc = r.I16LE();
    srcH = dH = r.I16LE();
    srcW = dW = r.I16LE();
    yD = r.I16LE();
    xD = r.I16LE();
    rop = kSrcCopy;
    // The source y is shifted by the first scan line. For example, ySrc 40 with startScan 32 gives
    // 8.
    ySrc -= startScan;
  }
  const RecordDib src = PackedDib(r, usage);
  if (src.image.isNull()) return;
  // For bottom-up images the source top is flipped. For example, height 100, ySrc 10 and srcH 20
  // give a top of 70.
  const double top = src.topDown ? ySrc : src.image.height() - ySrc - srcH;
  dc_.Blit(QRectF(xD, yD, dW, dH), &src.image, QRectF(xSrc, top, srcW, srcH), rop);
}

void WmfPlayer::BitBlock(Rec& rec) {
  ByteReader& r = rec.r;
  const std::uint16_t function = rec.function;
  // Without a bitmap the record is a pattern or colour fill, one word longer.
  const bool noBitmap = rec.words == static_cast<std::uint32_t>((function >> 8) + 3);
  const std::uint32_t rop = r.U32LE();
  const bool stretch = function == DIBSTRETCHBLT || function == STRETCHBLT;
  // The fill layout has one extra word here, which is skipped so that the coordinates line up.
  if (noBitmap) r.U16LE();
  double srcH = 0, srcW = 0;
  if (stretch) {
    srcH = r.I16LE();
    srcW = r.I16LE();
  }
  const double ySrc = r.I16LE(), xSrc = r.I16LE();
  const double h = r.I16LE(), w = r.I16LE(), yD = r.I16LE(), xD = r.I16LE();
  // Without stretching, the source is the same size as the destination.
  if (!stretch) {
    srcH = h;
    srcW = w;
  }
  if (noBitmap) {
    dc_.Blit(QRectF(xD, yD, w, h), nullptr, QRectF(), rop);
    return;
  }
  if (function == BITBLT || function == STRETCHBLT) return;  // device-dependent bitmaps of Windows 2
  // The colour use is fixed to RGB colours, so the selected palette plays no part for these
  // records.
  const RecordDib src = PackedDib(r, kDibRgbColors);
  if (src.image.isNull()) return;
  dc_.Blit(QRectF(xD, yD, w, h), &src.image, QRectF(xSrc, ySrc, srcW, srcH), rop);
}

// ---------------------------------------------------------------- files

struct Layout {
  // This is the offset of the standard header: 0, or kPlaceableSize when a placeable header comes
  // first.
  std::size_t header = 0;
  // The object count from the header, which sizes WmfPlayer's object table.
  std::uint16_t objects = 0;
};

// Fills the placeable fields of `info` when the key is present, then checks the standard header.
// It throws on an invalid header.
Layout ReadLayout(const std::uint8_t* data, std::size_t size, MetafileInfo& info) {
  ByteReader r = Reader(Bytes(data, size));
  Layout l;
  if (r.U32LE() == kPlaceableKey) {
    r.U16LE();  // handle
    const std::int16_t left = r.I16LE(), top = r.I16LE(), right = r.I16LE(), bottom = r.I16LE();
    const std::uint16_t inch = r.U16LE();
    info.placeable = true;
    info.windowLeft = left;
    info.windowTop = top;
    info.windowWidth = static_cast<double>(right) - left;
    info.windowHeight = static_cast<double>(bottom) - top;
    // A zero units-per-inch is rejected before the divisions below.
    if (inch == 0) throw EInvalidGraphic("Metafile is not valid");
    // The size is rounded half up from the absolute window size at 96 per inch. For example, a
    // width of 1440 at 1440 per inch gives 96.
    info.width = static_cast<int>(std::floor(std::fabs(info.windowWidth) * 96 / inch + 0.5));
    info.height = static_cast<int>(std::floor(std::fabs(info.windowHeight) * 96 / inch + 0.5));
    l.header = kPlaceableSize;
  }
  r.Seek(l.header);
  const std::uint16_t type = r.U16LE();
  const std::uint16_t headerWords = r.U16LE();
  const std::uint16_t version = r.U16LE();
  // Only types 1 and 2, a 9-word header (18 bytes, kHeaderSize) and versions 0x0100 or 0x0300 are
  // accepted.
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
    throw EInvalidGraphic("Metafile is not valid");
  r.U32LE();  // size in words
  l.objects = r.U16LE();
  r.U32LE();  // largest record
  r.U16LE();  // unused
  return l;
}

// Calls `visit` for each record before the end-of-file record; throws when
// the chain of records breaks or runs out before that record.
template <class Visit>
void WalkRecords(const std::uint8_t* data, std::size_t size, std::size_t pos, Visit visit) {
  for (;;) {
    // `pos > size` is checked first, so that `size - pos` cannot wrap around.
    if (pos > size || size - pos < 6) throw EInvalidGraphic(kTruncated);
    ByteReader head = Reader(Bytes(data + pos, 6));
    const std::uint32_t words = head.U32LE();
    const std::uint16_t function = head.U16LE();
    // Fewer than 3 words cannot hold the 6-byte head, and they would make `bytes - 6` wrap below.
    if (words < 3) throw EInvalidGraphic("Metafile record is not valid");
    // Words are compared with half the remaining bytes. For example, 11 bytes left allow at most 5
    // words.
    if (words > (size - pos) / 2) throw EInvalidGraphic(kTruncated);
    // The end-of-file record is never passed to `visit`, whatever its length.
    if (function == EOF_) return;
    const std::size_t bytes = static_cast<std::size_t>(words) * 2;
    // If `visit` returns false, the walk stops without throwing.
    if (!visit(function, words, Bytes(data + pos + 6, bytes - 6))) return;
    pos += bytes;
  }
}

}  // namespace

MetafileInfo ProbeWmf(const std::uint8_t* data, std::size_t size) {
  MetafileInfo info;
  const Layout l = ReadLayout(data, size, info);
  info.wmfOffset = l.header;
  // Only the first SETWINDOWEXT counts. SETWINDOWORG records keep updating the origin until that
  // extent is seen.
  bool haveExt = false;
  WalkRecords(data, size, l.header + kHeaderSize, [&](std::uint16_t function, std::uint32_t, Bytes params) {
    // Without the placeable header the picture is the window the file sets.
    if (info.placeable || haveExt) return true;
    ByteReader p = Reader(params);
    // A record too short for its point is ignored; the walk still checks the rest of the chain.
    try {
      if (function == SETWINDOWORG) {
        const QPointF o = ReadPointRev(p);
        info.windowLeft = o.x();
        info.windowTop = o.y();
      } else if (function == SETWINDOWEXT) {
        const QPointF e = ReadPointRev(p);
        info.windowWidth = e.x();
        info.windowHeight = e.y();
        haveExt = true;
      }
    } catch (const Exception&) {
    }
    return true;
  });
  if (!info.placeable) {
    // Without the placeable header, the size is the window's absolute extent, truncated. For
    // example, -640 gives 640.
    info.width = static_cast<int>(std::fabs(info.windowWidth));
    info.height = static_cast<int>(std::fabs(info.windowHeight));
  }
  CheckPictureSize(info.width, info.height);
  return info;
}

void PlayWmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, const Target& target) {
  const QRect& dest = target.dest;
  // An empty picture or destination draws nothing and does not read the file.
  if (info.width <= 0 || info.height <= 0 || dest.width() <= 0 || dest.height() <= 0) return;
  MetafileInfo scratch;
  // The layout is read again only for the header offset and object count. The window comes from
  // `info`, so the scratch values are not used.
  const Layout l = ReadLayout(data, size, scratch);
  Device dc(target);
  // The viewport is fixed to the destination and the window to the picture's, so logical
  // coordinates map onto `dest`.
  dc.LockViewport(QPointF(dest.left(), dest.top()), QPointF(dest.width(), dest.height()));
  dc.SetWindowOrg(QPointF(info.windowLeft, info.windowTop));
  dc.SetWindowExt(QPointF(info.windowWidth, info.windowHeight));
  WmfPlayer player(dc, l.objects);
  try {
    WalkRecords(data, size, l.header + kHeaderSize, [&](std::uint16_t function, std::uint32_t words, Bytes params) {
      Rec rec{function, words, Reader(params)};
      try {
        player.Play(rec);
      } catch (const Exception&) {
        // A record whose fields do not fit is skipped; the rest may be sound.
      }
      return true;
    });
  } catch (const Exception&) {
    // The loader has refused files whose records break; nothing more to draw.
  }
}

MetafileInfo ProbeMetafile(const std::uint8_t* data, std::size_t size) {
  // 44 bytes are needed to read the 32-bit value at offset 40.
  if (size >= 44) {
    ByteReader r = Reader(Bytes(data, size));
    // Only a first value of 1 followed by the signature at offset 40 goes to the EMF probe.
    // Everything else is probed as WMF, which throws when the header is invalid.
    if (r.U32LE() == 1) {
      r.Seek(40);
      if (r.U32LE() == kEmfSignature) return ProbeEmf(data, size);
    }
  }
  return ProbeWmf(data, size);
}

void PlayMetafile(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, const Target& target) {
  // The choice follows `info.emf`, so `info` must come from ProbeMetafile on the same bytes.
  if (info.emf)
    PlayEmf(data, size, info, target);
  else
    PlayWmf(data, size, info, target);
}

}  // namespace sg::mf
