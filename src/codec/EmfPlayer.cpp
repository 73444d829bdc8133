// Enhanced metafile records, played through the shared device.
#include <cmath>
#include <vector>

#include "codec/MetafileBytes.h"
#include "codec/MetafileDevice.h"
#include "codec/MetafilePlayer.h"
#include "gfx/Bitmap.h"

namespace sg::mf {

namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kMaxHandles = 65535;

enum Emr : std::uint32_t {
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
  SELECTCLIPPATH = 67, ABORTPATH = 68, FILLRGN = 71, FRAMERGN = 72, INVERTRGN = 73, PAINTRGN = 74,
  EXTSELECTCLIPRGN = 75, BITBLT = 76, STRETCHBLT = 77, MASKBLT = 78, SETDIBITSTODEVICE = 80,
  STRETCHDIBITS = 81, EXTCREATEFONTINDIRECTW = 82, EXTTEXTOUTA = 83, EXTTEXTOUTW = 84, POLYBEZIER16 = 85,
  POLYGON16 = 86, POLYLINE16 = 87, POLYBEZIERTO16 = 88, POLYLINETO16 = 89, POLYPOLYLINE16 = 90,
  POLYPOLYGON16 = 91, POLYDRAW16 = 92, CREATEMONOBRUSH = 93, CREATEDIBPATTERNBRUSHPT = 94, EXTCREATEPEN = 95,
  SMALLTEXTOUT = 108, ALPHABLEND = 114, TRANSPARENTBLT = 116, GRADIENTFILL = 118,
};

LRect ReadRectL(ByteReader& r) {
  LRect x;
  x.left = r.I32();
  x.top = r.I32();
  x.right = r.I32();
  x.bottom = r.I32();
  return x;
}

QPointF ReadPointL(ByteReader& r) {
  double x = r.I32();
  double y = r.I32();
  return QPointF(x, y);
}

std::vector<QPointF> ReadPoints(ByteReader& r, std::uint32_t count, bool small) {
  if (small) return ReadPoints16(r, count);
  if (count > r.Left() / 8) throw ETruncated();
  std::vector<QPointF> pts;
  pts.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) pts.push_back(ReadPointL(r));
  return pts;
}

std::vector<std::vector<QPointF>> ReadPolyPoly(ByteReader& r, bool small) {
  r.Skip(16);
  std::uint32_t polys = r.U32();
  std::uint32_t total = r.U32();
  if (polys > r.Left() / 4) throw ETruncated();
  std::vector<std::uint32_t> counts(polys);
  std::uint64_t sum = 0;
  for (auto& c : counts) {
    c = r.U32();
    sum += c;
  }
  if (sum > total) throw EInvalidGraphic("Metafile polygon is not valid");
  std::vector<std::vector<QPointF>> out;
  out.reserve(polys);
  for (std::uint32_t c : counts) out.push_back(ReadPoints(r, c, small));
  return out;
}

QTransform ReadXform(ByteReader& r) {
  double m11 = r.F32(), m12 = r.F32(), m21 = r.F32(), m22 = r.F32(), dx = r.F32(), dy = r.F32();
  return QTransform(m11, m12, m21, m22, dx, dy);
}

GdiObject StockObject(std::uint32_t n) {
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
  switch (n) {
    case 0: brush(0, qRgb(255, 255, 255)); break;
    case 1: brush(0, qRgb(192, 192, 192)); break;
    case 2: brush(0, qRgb(128, 128, 128)); break;
    case 3: brush(0, qRgb(64, 64, 64)); break;
    case 4: brush(0, qRgb(0, 0, 0)); break;
    case 5: brush(1, 0); break;
    case 6: pen(0, qRgb(255, 255, 255)); break;
    case 7: pen(0, qRgb(0, 0, 0)); break;
    case 8: pen(5, 0); break;
    case 10: case 11: case 12: case 13: case 14: case 16: case 17:
      o.type = GdiObject::Type::Font;
      o.font.height = n == 17 ? -11 : 16;
      o.font.face = n == 10 || n == 11 || n == 16 ? QStringLiteral("Courier New") : QStringLiteral("Arial");
      break;
    case 15: o.type = GdiObject::Type::Palette; break;
    case 18: brush(0, qRgb(255, 255, 255)); break;
    case 19: pen(0, qRgb(0, 0, 0)); break;
    default: break;
  }
  return o;
}

class EmfPlayer {
 public:
  // Some writers count their handles short; a small table floor costs nothing.
  EmfPlayer(Device& dc, std::uint32_t handles) : dc_(dc), objects_(std::max(std::min(handles, kMaxHandles) + 1, 256u)) {}

  // Returns false at the end-of-file record.
  bool Record(std::uint32_t type, const ByteReader& rec);

 private:
  GdiObject* Slot(std::uint32_t index) { return index < objects_.size() && index > 0 ? &objects_[index] : nullptr; }
  void Blit(std::uint32_t type, const ByteReader& rec);
  void Text(std::uint32_t type, const ByteReader& rec);
  QImage Dib(const ByteReader& rec, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits,
             std::uint32_t cbBits, std::uint32_t usage, bool keepAlpha = false);

  Device& dc_;
  std::vector<GdiObject> objects_;
};

QImage EmfPlayer::Dib(const ByteReader& rec, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits,
                      std::uint32_t cbBits, std::uint32_t usage, bool keepAlpha) {
  if (cbBmi == 0) return {};
  ByteReader info = rec.At(offBmi, cbBmi);
  ByteReader bits = rec.At(offBits, cbBits);
  return DecodeDib(info.Data(), info.Size(), bits.Data(), bits.Size(), static_cast<int>(usage),
                   dc_.State().palette.get(), keepAlpha);
}

void EmfPlayer::Blit(std::uint32_t type, const ByteReader& whole) {
  ByteReader r = whole;
  r.Seek(8);
  r.Skip(16);  // bounds
  if (type == STRETCHDIBITS || type == SETDIBITSTODEVICE) {
    double xDest = r.I32(), yDest = r.I32();
    double xSrc = r.I32(), ySrc = r.I32(), cxSrc = r.I32(), cySrc = r.I32();
    std::uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
    std::uint32_t usage = r.U32();
    std::uint32_t rop = 0x00CC0020;
    double cxDest = cxSrc, cyDest = cySrc;
    if (type == STRETCHDIBITS) {
      rop = r.U32();
      cxDest = r.I32();
      cyDest = r.I32();
      QImage src = Dib(whole, offBmi, cbBmi, offBits, cbBits, usage);
      int stored = cbBmi ? DibHeight(whole.At(offBmi, cbBmi).Data(), cbBmi) : 0;
      // Bottom-up bitmaps count source rows from the bottom.
      double top = stored > 0 ? src.height() - ySrc - cySrc : ySrc;
      dc_.Blit(QRectF(xDest, yDest, cxDest, cyDest), src.isNull() ? nullptr : &src, QRectF(xSrc, top, cxSrc, cySrc),
               rop);
      return;
    }
    std::uint32_t startScan = r.U32(), scans = r.U32();
    if (cbBmi < 12) return;
    ByteReader info = whole.At(offBmi, cbBmi);
    std::vector<std::uint8_t> patched(info.Data(), info.Data() + info.Size());
    int stored = DibHeight(patched.data(), patched.size());
    // The bits hold only `scans` rows starting at `startScan` from the bottom.
    if (stored > 0 && scans > 0 && scans < static_cast<std::uint32_t>(stored) && patched.size() >= 40) {
      std::uint32_t h = scans;
      for (int i = 0; i < 4; ++i) patched[8 + i] = static_cast<std::uint8_t>(h >> (8 * i));
      ySrc -= startScan;
    }
    ByteReader bits = whole.At(offBits, cbBits);
    QImage src = DecodeDib(patched.data(), patched.size(), bits.Data(), bits.Size(), static_cast<int>(usage),
                           dc_.State().palette.get());
    if (src.isNull()) return;
    double top = stored > 0 ? src.height() - ySrc - cySrc : ySrc;
    dc_.Blit(QRectF(xDest, yDest, cxDest, cyDest), &src, QRectF(xSrc, top, cxSrc, cySrc), rop);
    return;
  }
  double xDest = r.I32(), yDest = r.I32(), cxDest = r.I32(), cyDest = r.I32();
  std::uint32_t rop = r.U32();
  double xSrc = r.I32(), ySrc = r.I32();
  r.Skip(24);  // source transform
  r.U32();     // source background colour
  std::uint32_t usage = r.U32();
  std::uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  double cxSrc = cxDest, cySrc = cyDest;
  if (type == STRETCHBLT || type == ALPHABLEND || type == TRANSPARENTBLT) {
    cxSrc = r.I32();
    cySrc = r.I32();
  }
  BlitMode mode = BlitMode::Rop;
  if (type == ALPHABLEND) mode = BlitMode::AlphaBlend;
  if (type == TRANSPARENTBLT) mode = BlitMode::Transparent;
  if (type == MASKBLT) rop &= 0x00FFFFFF;
  bool keepAlpha = type == ALPHABLEND && ((rop >> 24) & 1);
  QImage src = Dib(whole, offBmi, cbBmi, offBits, cbBits, usage, keepAlpha);
  dc_.Blit(QRectF(xDest, yDest, cxDest, cyDest), src.isNull() ? nullptr : &src, QRectF(xSrc, ySrc, cxSrc, cySrc),
           rop, mode, rop);
}

void EmfPlayer::Text(std::uint32_t type, const ByteReader& whole) {
  ByteReader r = whole;
  r.Seek(8);
  r.Skip(16);  // bounds
  r.U32();     // graphics mode
  r.F32();
  r.F32();
  QPointF ref = ReadPointL(r);
  std::uint32_t chars = r.U32();
  std::uint32_t offString = r.U32();
  std::uint32_t options = r.U32();
  LRect rect = ReadRectL(r);
  std::uint32_t offDx = r.U32();
  bool wide = type == EXTTEXTOUTW;
  std::size_t bytes = static_cast<std::size_t>(chars) * (wide ? 2 : 1);
  if (chars > whole.Size()) throw ETruncated();
  QString text;
  if (chars > 0) {
    ByteReader s = whole.At(offString, bytes);
    if (wide) {
      text.resize(static_cast<qsizetype>(chars));
      for (std::uint32_t i = 0; i < chars; ++i) text[static_cast<qsizetype>(i)] = QChar(s.U16());
    } else {
      text = DecodeCharsetText(reinterpret_cast<const char*>(s.Data()), bytes, dc_.State().font.charset);
    }
  }
  std::vector<double> dx;
  const bool pdy = options & kEtoPdy;
  std::size_t dxBytes = static_cast<std::size_t>(chars) * (pdy ? 8 : 4);
  if (offDx != 0 && chars > 0 && offDx <= whole.Size() && dxBytes <= whole.Size() - offDx) {
    ByteReader d = whole.At(offDx, dxBytes);
    // The advances follow the record's own units; 8-bit text may decode to
    // fewer characters, which then take the sum of their bytes' advances.
    std::vector<double> raw;
    raw.reserve(chars);
    for (std::uint32_t i = 0; i < chars; ++i) {
      raw.push_back(d.I32());
      if (pdy) d.I32();
    }
    if (wide || static_cast<std::uint32_t>(text.size()) == chars) {
      dx = std::move(raw);
    }
  }
  bool hasRect = (options & (kEtoOpaque | kEtoClipped)) != 0;
  dc_.TextOut(ref, text, options, hasRect ? &rect : nullptr, dx);
}

bool EmfPlayer::Record(std::uint32_t type, const ByteReader& whole) {
  ByteReader r = whole;
  r.Seek(8);
  DcState& s = dc_.State();
  switch (type) {
    case EOF_: return false;
    case POLYBEZIER:
    case POLYGON:
    case POLYLINE:
    case POLYBEZIERTO:
    case POLYLINETO:
    case POLYBEZIER16:
    case POLYGON16:
    case POLYLINE16:
    case POLYBEZIERTO16:
    case POLYLINETO16: {
      bool small = type >= POLYBEZIER16;
      std::uint32_t kind = small ? type - POLYBEZIER16 + POLYBEZIER : type;
      r.Skip(16);
      std::uint32_t count = r.U32();
      std::vector<QPointF> pts = ReadPoints(r, count, small);
      switch (kind) {
        case POLYBEZIER: dc_.PolyBezier(pts); break;
        case POLYGON: dc_.Polygon(pts); break;
        case POLYLINE: dc_.Polyline(pts); break;
        case POLYBEZIERTO: dc_.PolyBezierTo(pts); break;
        default: dc_.PolylineTo(pts); break;
      }
      break;
    }
    case POLYPOLYLINE:
    case POLYPOLYLINE16: dc_.PolyPolyline(ReadPolyPoly(r, type == POLYPOLYLINE16)); break;
    case POLYPOLYGON:
    case POLYPOLYGON16: dc_.PolyPolygon(ReadPolyPoly(r, type == POLYPOLYGON16)); break;
    case POLYDRAW:
    case POLYDRAW16: {
      r.Skip(16);
      std::uint32_t count = r.U32();
      std::vector<QPointF> pts = ReadPoints(r, count, type == POLYDRAW16);
      if (count > r.Left()) throw ETruncated();
      std::vector<std::uint8_t> types(r.Data() + r.Pos(), r.Data() + r.Pos() + count);
      dc_.PolyDraw(pts, types);
      break;
    }
    case SETWINDOWEXTEX: dc_.SetWindowExt(ReadPointL(r)); break;
    case SETWINDOWORGEX: dc_.SetWindowOrg(ReadPointL(r)); break;
    case SETVIEWPORTEXTEX: dc_.SetViewportExt(ReadPointL(r)); break;
    case SETVIEWPORTORGEX: dc_.SetViewportOrg(ReadPointL(r)); break;
    case SETBRUSHORGEX: s.brushOrg = ReadPointL(r); break;
    case SETPIXELV: {
      QPointF p = ReadPointL(r);
      dc_.SetPixel(p, dc_.Color(r.U32()));
      break;
    }
    case SETMAPMODE: dc_.SetMapMode(static_cast<int>(r.U32())); break;
    case SETBKMODE: s.bkMode = static_cast<int>(r.U32()); break;
    case SETPOLYFILLMODE: s.fillMode = static_cast<int>(r.U32()); break;
    case SETROP2: s.rop2 = static_cast<int>(r.U32()); break;
    case SETSTRETCHBLTMODE: s.stretchMode = static_cast<int>(r.U32()); break;
    case SETTEXTALIGN: s.textAlign = r.U32(); break;
    case SETTEXTCOLOR: s.textColor = dc_.Color(r.U32()); break;
    case SETBKCOLOR: s.bkColor = dc_.Color(r.U32()); break;
    case SETARCDIRECTION: s.arcDirection = static_cast<int>(r.U32()); break;
    case OFFSETCLIPRGN: dc_.OffsetClip(ReadPointL(r)); break;
    case MOVETOEX: dc_.MoveTo(ReadPointL(r)); break;
    case LINETO: dc_.LineTo(ReadPointL(r)); break;
    case EXCLUDECLIPRECT: dc_.ExcludeClipRect(ReadRectL(r)); break;
    case INTERSECTCLIPRECT: dc_.IntersectClipRect(ReadRectL(r)); break;
    case SCALEVIEWPORTEXTEX:
    case SCALEWINDOWEXTEX: {
      double xn = r.I32(), xd = r.I32(), yn = r.I32(), yd = r.I32();
      if (type == SCALEVIEWPORTEXTEX)
        dc_.ScaleViewportExt(xn, xd, yn, yd);
      else
        dc_.ScaleWindowExt(xn, xd, yn, yd);
      break;
    }
    case SAVEDC: dc_.SaveDc(); break;
    case RESTOREDC: dc_.RestoreDc(r.I32()); break;
    case SETWORLDTRANSFORM: dc_.SetWorldTransform(ReadXform(r)); break;
    case MODIFYWORLDTRANSFORM: {
      QTransform t = ReadXform(r);
      dc_.ModifyWorldTransform(t, static_cast<int>(r.U32()));
      break;
    }
    case SELECTOBJECT: {
      std::uint32_t index = r.U32();
      if (index & 0x80000000u) {
        GdiObject stock = StockObject(index & 0x7FFFFFFF);
        if (stock.type == GdiObject::Type::Palette) {
          s.palette.reset();
        } else {
          SelectInto(dc_, stock);
        }
      } else if (GdiObject* o = Slot(index)) {
        SelectInto(dc_, *o);
      }
      break;
    }
    case DELETEOBJECT:
      if (GdiObject* o = Slot(r.U32())) *o = GdiObject();
      break;
    case CREATEPEN: {
      GdiObject* o = Slot(r.U32());
      if (!o) break;
      GdiObject obj;
      obj.type = GdiObject::Type::Pen;
      obj.pen.style = static_cast<int>(r.U32());
      obj.pen.width = std::abs(static_cast<double>(r.I32()));
      r.I32();
      obj.pen.color = dc_.Color(r.U32());
      *o = obj;
      break;
    }
    case EXTCREATEPEN: {
      GdiObject* o = Slot(r.U32());
      if (!o) break;
      r.Skip(16);  // pattern bitmap: drawn with the pen's colour
      GdiObject obj;
      obj.type = GdiObject::Type::Pen;
      obj.pen.style = static_cast<int>(r.U32());
      obj.pen.geometric = (obj.pen.style & 0xF0000) == 0x10000;
      obj.pen.width = obj.pen.geometric ? static_cast<double>(r.U32()) : (r.U32(), 0.0);
      std::uint32_t brushStyle = r.U32();
      obj.pen.color = dc_.Color(r.U32());
      if (brushStyle == 1) obj.pen.style = 5;
      *o = obj;
      break;
    }
    case CREATEBRUSHINDIRECT: {
      GdiObject* o = Slot(r.U32());
      if (!o) break;
      GdiObject obj;
      obj.type = GdiObject::Type::Brush;
      std::uint32_t style = r.U32();
      obj.brush.style = style == 1 || style == 2 ? static_cast<int>(style) : 0;
      obj.brush.color = dc_.Color(r.U32());
      obj.brush.hatch = static_cast<int>(r.U32());
      *o = obj;
      break;
    }
    case CREATEMONOBRUSH:
    case CREATEDIBPATTERNBRUSHPT: {
      GdiObject* o = Slot(r.U32());
      if (!o) break;
      std::uint32_t usage = r.U32();
      std::uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
      QImage img = Dib(whole, offBmi, cbBmi, offBits, cbBits, usage);
      GdiObject obj;
      obj.type = GdiObject::Type::Brush;
      if (img.isNull()) {
        obj.brush.style = 0;
        obj.brush.color = 0xFF000000u;
      } else {
        obj.brush.style = 5;
        if (type == CREATEMONOBRUSH)
          obj.brush.pattern = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        else
          obj.brush.pattern = img;
      }
      *o = obj;
      break;
    }
    case EXTCREATEFONTINDIRECTW: {
      GdiObject* o = Slot(r.U32());
      if (!o) break;
      GdiObject obj;
      obj.type = GdiObject::Type::Font;
      Font& f = obj.font;
      f.height = r.I32();
      f.width = r.I32();
      f.escapement = r.I32();
      r.I32();
      f.weight = r.I32();
      f.italic = r.U8();
      f.underline = r.U8();
      f.strikeOut = r.U8();
      f.charset = r.U8();
      r.Skip(4);
      for (int i = 0; i < 32 && r.Left() >= 2; ++i) {
        std::uint16_t c = r.U16();
        if (c == 0) break;
        f.face.append(QChar(c));
      }
      *o = obj;
      break;
    }
    case CREATEPALETTE: {
      GdiObject* o = Slot(r.U32());
      if (!o) break;
      r.U16();
      std::uint16_t n = r.U16();
      auto pal = std::make_shared<Palette>();
      for (std::uint16_t i = 0; i < n; ++i) {
        int red = r.U8(), green = r.U8(), blue = r.U8();
        r.U8();
        pal->entries.push_back(qRgb(red, green, blue));
      }
      GdiObject obj;
      obj.type = GdiObject::Type::Palette;
      obj.palette = std::move(pal);
      *o = obj;
      break;
    }
    case SETPALETTEENTRIES: {
      GdiObject* o = Slot(r.U32());
      if (!o || o->type != GdiObject::Type::Palette || !o->palette) break;
      std::uint32_t start = r.U32(), n = r.U32();
      auto pal = std::make_shared<Palette>(*o->palette);
      for (std::uint32_t i = 0; i < n; ++i) {
        int red = r.U8(), green = r.U8(), blue = r.U8();
        r.U8();
        if (start < pal->entries.size() && i < pal->entries.size() - start)
          pal->entries[start + i] = qRgb(red, green, blue);
      }
      if (s.palette == o->palette) s.palette = pal;
      o->palette = std::move(pal);
      break;
    }
    case SELECTPALETTE: {
      std::uint32_t index = r.U32();
      if (index & 0x80000000u) {
        s.palette.reset();
      } else if (GdiObject* o = Slot(index)) {
        if (o->type == GdiObject::Type::Palette) s.palette = o->palette;
      }
      break;
    }
    case ANGLEARC: {
      QPointF c = ReadPointL(r);
      double radius = r.U32();
      double start = r.F32(), sweep = r.F32();
      dc_.AngleArc(c, radius, start, sweep);
      break;
    }
    case ELLIPSE: dc_.Ellipse(ReadRectL(r)); break;
    case RECTANGLE: dc_.Rectangle(ReadRectL(r)); break;
    case ROUNDRECT: {
      LRect box = ReadRectL(r);
      double w = r.I32(), h = r.I32();
      dc_.RoundRect(box, w, h);
      break;
    }
    case ARC:
    case CHORD:
    case PIE:
    case ARCTO: {
      LRect box = ReadRectL(r);
      QPointF a = ReadPointL(r), b = ReadPointL(r);
      ArcKind kind = type == ARC ? ArcKind::Arc : type == CHORD ? ArcKind::Chord : type == PIE ? ArcKind::Pie
                                                                                             : ArcKind::ArcTo;
      dc_.ArcShape(box, a, b, kind);
      break;
    }
    case BEGINPATH: dc_.BeginPath(); break;
    case ENDPATH: dc_.EndPath(); break;
    case CLOSEFIGURE: dc_.CloseFigure(); break;
    case FILLPATH: dc_.FillPath(); break;
    case STROKEANDFILLPATH: dc_.StrokeAndFillPath(); break;
    case STROKEPATH: dc_.StrokePath(); break;
    case FLATTENPATH: dc_.FlattenPath(); break;
    case ABORTPATH: dc_.AbortPath(); break;
    case SELECTCLIPPATH: dc_.SelectClipPath(static_cast<int>(r.U32())); break;
    case EXTSELECTCLIPRGN: {
      std::uint32_t cb = r.U32();
      int mode = static_cast<int>(r.U32());
      if (cb == 0) {
        dc_.SelectClipRegion(std::nullopt, mode);
        break;
      }
      ByteReader data = r.Sub(std::min<std::size_t>(cb, r.Left()));
      if (auto rgn = ReadRegionData(data.Data(), data.Size())) dc_.SelectClipRegion(rgn, mode);
      break;
    }
    case FILLRGN:
    case FRAMERGN:
    case INVERTRGN:
    case PAINTRGN: {
      r.Skip(16);
      std::uint32_t cb = r.U32();
      Brush brush = s.brush;
      if (type == FILLRGN || type == FRAMERGN) {
        std::uint32_t index = r.U32();
        if (index & 0x80000000u) {
          GdiObject stock = StockObject(index & 0x7FFFFFFF);
          if (stock.type != GdiObject::Type::Brush) break;
          brush = stock.brush;
        } else {
          GdiObject* o = Slot(index);
          if (!o || o->type != GdiObject::Type::Brush) break;
          brush = o->brush;
        }
      }
      double fw = 1, fh = 1;
      if (type == FRAMERGN) {
        fw = r.I32();
        fh = r.I32();
      }
      ByteReader data = r.Sub(std::min<std::size_t>(cb, r.Left()));
      auto rgn = ReadRegionData(data.Data(), data.Size());
      if (!rgn) break;
      if (type == INVERTRGN)
        dc_.InvertRegion(*rgn, true);
      else if (type == FRAMERGN)
        dc_.FrameRegion(*rgn, brush, fw, fh, true);
      else
        dc_.FillRegion(*rgn, brush, true);
      break;
    }
    case BITBLT:
    case STRETCHBLT:
    case MASKBLT:
    case SETDIBITSTODEVICE:
    case STRETCHDIBITS:
    case ALPHABLEND:
    case TRANSPARENTBLT: Blit(type, whole); break;
    case EXTTEXTOUTA:
    case EXTTEXTOUTW: Text(type, whole); break;
    case SMALLTEXTOUT: {
      QPointF at = ReadPointL(r);
      std::uint32_t chars = r.U32();
      std::uint32_t options = r.U32();
      r.U32();
      r.F32();
      r.F32();
      LRect rect;
      const bool hasRect = !(options & 0x100);
      if (hasRect) rect = ReadRectL(r);
      QString text;
      if (options & 0x200) {
        ByteReader s8 = r.Sub(chars);
        text = DecodeCharsetText(reinterpret_cast<const char*>(s8.Data()), chars, s.font.charset);
      } else {
        if (chars > r.Left() / 2) throw ETruncated();
        for (std::uint32_t i = 0; i < chars; ++i) text.append(QChar(r.U16()));
      }
      dc_.TextOut(at, text, options & (kEtoOpaque | kEtoClipped), hasRect ? &rect : nullptr, {});
      break;
    }
    case GRADIENTFILL: {
      r.Skip(16);
      std::uint32_t nVer = r.U32(), nTri = r.U32(), mode = r.U32();
      if (nVer > r.Left() / 16) throw ETruncated();
      std::vector<QPointF> pts;
      std::vector<QRgb> colors;
      for (std::uint32_t i = 0; i < nVer; ++i) {
        pts.push_back(ReadPointL(r));
        int red = r.U16() >> 8, green = r.U16() >> 8, blue = r.U16() >> 8;
        r.U16();
        colors.push_back(qRgb(red, green, blue));
      }
      for (std::uint32_t i = 0; i < nTri; ++i) {
        if (mode == 2) {
          std::uint32_t a = r.U32(), b = r.U32(), c = r.U32();
          if (a >= nVer || b >= nVer || c >= nVer) continue;
          const QPointF tri[3] = {pts[a], pts[b], pts[c]};
          const QRgb col[3] = {colors[a], colors[b], colors[c]};
          dc_.GradientTriangle(tri, col);
        } else {
          std::uint32_t a = r.U32(), b = r.U32();
          if (a >= nVer || b >= nVer) continue;
          LRect box{pts[a].x(), pts[a].y(), pts[b].x(), pts[b].y()};
          dc_.GradientRect(box, colors[a], colors[b], mode == 1);
        }
      }
      break;
    }
    default: break;  // comments (EMF+ among them) and records without a visible effect
  }
  return true;
}

}  // namespace

MetafileInfo ProbeEmf(const std::uint8_t* data, std::size_t size) {
  ByteReader r(data, size);
  if (r.U32() != HEADER) throw EInvalidGraphic("Metafile is not valid");
  std::uint32_t headerSize = r.U32();
  if (headerSize < 88 || headerSize > size) throw EInvalidGraphic("Metafile is not valid");
  r.Skip(16);  // bounds
  std::int32_t fl = r.I32(), ft = r.I32(), fr = r.I32(), fb = r.I32();
  if (r.U32() != kEmfSignature) throw EInvalidGraphic("Metafile is not valid");
  r.U32();  // version
  r.U32();  // bytes
  r.U32();  // records
  MetafileInfo info;
  info.emf = true;
  info.handles = r.U16();
  r.U16();
  r.Skip(12);  // description, palette entries
  std::int32_t devX = r.I32(), devY = r.I32(), mmX = r.I32(), mmY = r.I32();
  if (devX > 0 && mmX > 0) info.pxPerMmX = static_cast<double>(devX) / mmX;
  if (devY > 0 && mmY > 0) info.pxPerMmY = static_cast<double>(devY) / mmY;
  // Frame in 0.01 mm to reference-device pixels.
  double w = (static_cast<double>(fr) - fl) * info.pxPerMmX / 100;
  double h = (static_cast<double>(fb) - ft) * info.pxPerMmY / 100;
  info.frameLeft = std::floor(std::min<double>(fl, fr) * info.pxPerMmX / 100 + 0.5);
  info.frameTop = std::floor(std::min<double>(ft, fb) * info.pxPerMmY / 100 + 0.5);
  double aw = std::floor(std::fabs(w) + 0.5), ah = std::floor(std::fabs(h) + 0.5);
  if (!std::isfinite(aw) || !std::isfinite(ah) || aw > TBitmap::kMaxSide || ah > TBitmap::kMaxSide)
    throw EInvalidGraphic("Metafile size is not valid");
  info.width = static_cast<int>(aw);
  info.height = static_cast<int>(ah);
  CheckPictureSize(info.width, info.height);
  return info;
}

void PlayEmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, QImage& target,
             const QRect& dest) {
  if (info.width <= 0 || info.height <= 0 || dest.width() <= 0 || dest.height() <= 0) return;
  Device dc(target, dest);
  double sx = static_cast<double>(dest.width()) / info.width;
  double sy = static_cast<double>(dest.height()) / info.height;
  dc.SetPlayback(QTransform(sx, 0, 0, sy, dest.left() - info.frameLeft * sx, dest.top() - info.frameTop * sy));
  dc.SetDevicePixelsPerMm(info.pxPerMmX, info.pxPerMmY);
  EmfPlayer player(dc, info.handles);
  std::size_t pos = 0;
  while (size - pos >= 8) {
    ByteReader head(data + pos, 8);
    std::uint32_t type = head.U32();
    std::uint32_t recSize = head.U32();
    if (recSize < 8 || recSize > size - pos) break;
    ByteReader rec(data + pos, recSize);
    bool more = true;
    try {
      if (pos > 0) more = player.Record(type, rec);
    } catch (const Exception&) {
      // A record whose fields do not fit is skipped; the rest may be sound.
    }
    if (!more) break;
    pos += recSize;
  }
}

}  // namespace sg::mf
