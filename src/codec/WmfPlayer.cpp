// Windows metafile records (with or without the placeable header), played
// through the shared device.
#include <cmath>
#include <vector>

#include "codec/MetafileBytes.h"
#include "codec/MetafileDevice.h"
#include "codec/MetafilePlayer.h"
#include "gfx/Bitmap.h"

namespace sg::mf {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;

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

// Edges stored bottom, right, top, left.
LRect ReadRectRev(ByteReader& r) {
  LRect x;
  x.bottom = r.I16();
  x.right = r.I16();
  x.top = r.I16();
  x.left = r.I16();
  return x;
}

QPointF ReadPointRev(ByteReader& r) {
  double y = r.I16();
  double x = r.I16();
  return QPointF(x, y);
}

std::uint32_t ReadColor(ByteReader& r) { return r.U32(); }

class WmfPlayer {
 public:
  WmfPlayer(Device& dc, std::uint16_t objects) : dc_(dc), objects_(objects) {}
  bool Record(std::uint16_t function, std::uint32_t words, ByteReader r);

 private:
  void Add(GdiObject obj) {
    for (auto& slot : objects_)
      if (slot.type == GdiObject::Type::None) {
        slot = std::move(obj);
        return;
      }
  }
  GdiObject* Slot(std::uint16_t index) { return index < objects_.size() ? &objects_[index] : nullptr; }
  void Blit(std::uint16_t function, std::uint32_t words, ByteReader& r);
  QImage PackedDib(ByteReader& r, int usage);

  Device& dc_;
  std::vector<GdiObject> objects_;
};

QImage WmfPlayer::PackedDib(ByteReader& r, int usage) {
  const std::uint8_t* dib = r.Data() + r.Pos();
  std::size_t size = r.Left();
  std::size_t info = PackedDibInfoSize(dib, size, usage);
  return DecodeDib(dib, info, dib + info, size - info, usage, dc_.State().palette.get());
}

void WmfPlayer::Blit(std::uint16_t function, std::uint32_t words, ByteReader& r) {
  const bool noBitmap = words == static_cast<std::uint32_t>((function >> 8) + 3);
  std::uint32_t rop = r.U32();
  if (function == STRETCHDIB || function == SETDIBTODEV) {
    int usage = 0;
    double srcH, srcW, ySrc, xSrc, dH, dW, yD, xD;
    std::uint16_t scans = 0, startScan = 0;
    if (function == STRETCHDIB) {
      usage = r.U16();
      srcH = r.I16();
      srcW = r.I16();
      ySrc = r.I16();
      xSrc = r.I16();
      dH = r.I16();
      dW = r.I16();
      yD = r.I16();
      xD = r.I16();
    } else {
      // This record has no raster operation: the first word is the colour use.
      usage = static_cast<int>(rop & 0xFFFF);
      scans = static_cast<std::uint16_t>(rop >> 16);
      startScan = r.U16();
      ySrc = r.I16();
      xSrc = r.I16();
      srcH = dH = r.I16();
      srcW = dW = r.I16();
      yD = r.I16();
      xD = r.I16();
      rop = 0x00CC0020;
      (void)scans;
      ySrc -= startScan;
    }
    const std::uint8_t* dib = r.Data() + r.Pos();
    int stored = DibHeight(dib, r.Left());
    QImage src = PackedDib(r, usage);
    if (src.isNull()) return;
    double top = stored > 0 ? src.height() - ySrc - srcH : ySrc;
    dc_.Blit(QRectF(xD, yD, dW, dH), &src, QRectF(xSrc, top, srcW, srcH), rop);
    return;
  }
  const bool stretch = function == DIBSTRETCHBLT || function == STRETCHBLT;
  if (noBitmap) r.U16();
  double srcH = 0, srcW = 0;
  if (stretch) {
    srcH = r.I16();
    srcW = r.I16();
  }
  double ySrc = r.I16(), xSrc = r.I16();
  double h = r.I16(), w = r.I16(), yD = r.I16(), xD = r.I16();
  if (!stretch) {
    srcH = h;
    srcW = w;
  }
  if (noBitmap) {
    dc_.Blit(QRectF(xD, yD, w, h), nullptr, QRectF(), rop);
    return;
  }
  if (function == BITBLT || function == STRETCHBLT) return;  // device-dependent bitmaps of Windows 2
  QImage src = PackedDib(r, 0);
  if (src.isNull()) return;
  dc_.Blit(QRectF(xD, yD, w, h), &src, QRectF(xSrc, ySrc, srcW, srcH), rop);
}

bool WmfPlayer::Record(std::uint16_t function, std::uint32_t words, ByteReader r) {
  DcState& s = dc_.State();
  switch (function) {
    case EOF_: return false;
    case SETBKCOLOR: s.bkColor = dc_.Color(ReadColor(r)); break;
    case SETTEXTCOLOR: s.textColor = dc_.Color(ReadColor(r)); break;
    case SETBKMODE: s.bkMode = r.U16(); break;
    case SETMAPMODE: dc_.SetMapMode(r.U16()); break;
    case SETROP2: s.rop2 = r.U16(); break;
    case SETPOLYFILLMODE: s.fillMode = r.U16(); break;
    case SETSTRETCHBLTMODE: s.stretchMode = r.U16(); break;
    case SETTEXTCHAREXTRA: s.textCharExtra = r.I16(); break;
    case SETTEXTALIGN: s.textAlign = r.U16(); break;
    case SETWINDOWORG: dc_.SetWindowOrg(ReadPointRev(r)); break;
    case SETWINDOWEXT: dc_.SetWindowExt(ReadPointRev(r)); break;
    case OFFSETWINDOWORG: dc_.SetWindowOrg(s.winOrg + ReadPointRev(r)); break;
    case SCALEWINDOWEXT: {
      double yd = r.I16(), yn = r.I16(), xd = r.I16(), xn = r.I16();
      dc_.ScaleWindowExt(xn, xd, yn, yd);
      break;
    }
    case LINETO: dc_.LineTo(ReadPointRev(r)); break;
    case MOVETO: dc_.MoveTo(ReadPointRev(r)); break;
    case EXCLUDECLIPRECT: dc_.ExcludeClipRect(ReadRectRev(r)); break;
    case INTERSECTCLIPRECT: dc_.IntersectClipRect(ReadRectRev(r)); break;
    case OFFSETCLIPRGN: dc_.OffsetClip(ReadPointRev(r)); break;
    case ARC:
    case PIE:
    case CHORD: {
      QPointF end = ReadPointRev(r), start = ReadPointRev(r);
      LRect box = ReadRectRev(r);
      dc_.ArcShape(box, start, end, function == ARC ? ArcKind::Arc : function == PIE ? ArcKind::Pie : ArcKind::Chord);
      break;
    }
    case ELLIPSE: dc_.Ellipse(ReadRectRev(r)); break;
    case RECTANGLE: dc_.Rectangle(ReadRectRev(r)); break;
    case ROUNDRECT: {
      double h = r.I16(), w = r.I16();
      dc_.RoundRect(ReadRectRev(r), w, h);
      break;
    }
    case PATBLT: {
      std::uint32_t rop = r.U32();
      double h = r.I16(), w = r.I16(), y = r.I16(), x = r.I16();
      dc_.Blit(QRectF(x, y, w, h), nullptr, QRectF(), rop);
      break;
    }
    case SAVEDC: dc_.SaveDc(); break;
    case RESTOREDC: dc_.RestoreDc(r.I16()); break;
    case SETPIXEL: {
      std::uint32_t c = ReadColor(r);
      dc_.SetPixel(ReadPointRev(r), dc_.Color(c));
      break;
    }
    case TEXTOUT: {
      std::uint16_t count = r.U16();
      ByteReader str = r.Sub(count);
      if (count & 1) r.Skip(1);
      QPointF at = ReadPointRev(r);
      QString text = DecodeCharsetText(reinterpret_cast<const char*>(str.Data()), count, s.font.charset);
      dc_.TextOut(at, text, 0, nullptr, {});
      break;
    }
    case EXTTEXTOUT: {
      QPointF at = ReadPointRev(r);
      std::uint16_t count = r.U16();
      std::uint16_t options = r.U16();
      LRect rect;
      bool hasRect = false;
      if ((options & (kEtoOpaque | kEtoClipped)) && r.Left() >= 8) {
        rect.left = r.I16();
        rect.top = r.I16();
        rect.right = r.I16();
        rect.bottom = r.I16();
        hasRect = true;
      }
      ByteReader str = r.Sub(count);
      if ((count & 1) && r.Left() > 0) r.Skip(1);
      QString text = DecodeCharsetText(reinterpret_cast<const char*>(str.Data()), count, s.font.charset);
      std::vector<double> dx;
      if (r.Left() >= static_cast<std::size_t>(count) * 2 && static_cast<qsizetype>(count) == text.size()) {
        for (std::uint16_t i = 0; i < count; ++i) dx.push_back(r.I16());
      }
      dc_.TextOut(at, text, options, hasRect ? &rect : nullptr, dx);
      break;
    }
    case POLYGON:
    case POLYLINE: {
      std::uint16_t count = r.U16();
      std::vector<QPointF> pts = ReadPoints16(r, count);
      if (function == POLYGON)
        dc_.Polygon(pts);
      else
        dc_.Polyline(pts);
      break;
    }
    case POLYPOLYGON: {
      std::uint16_t polys = r.U16();
      if (polys > r.Left() / 2) throw ETruncated();
      std::vector<std::uint16_t> counts(polys);
      for (auto& c : counts) c = r.U16();
      std::vector<std::vector<QPointF>> all;
      for (std::uint16_t c : counts) all.push_back(ReadPoints16(r, c));
      dc_.PolyPolygon(all);
      break;
    }
    case FILLREGION:
    case FRAMEREGION:
    case INVERTREGION:
    case PAINTREGION: {
      GdiObject* rgn = Slot(r.U16());
      if (!rgn || rgn->type != GdiObject::Type::Region) break;
      if (function == INVERTREGION) {
        dc_.InvertRegion(rgn->region, false);
        break;
      }
      if (function == PAINTREGION) {
        dc_.FillRegion(rgn->region, s.brush, false);
        break;
      }
      GdiObject* brush = Slot(r.U16());
      if (!brush || brush->type != GdiObject::Type::Brush) break;
      if (function == FILLREGION) {
        dc_.FillRegion(rgn->region, brush->brush, false);
      } else {
        double h = r.I16(), w = r.I16();
        dc_.FrameRegion(rgn->region, brush->brush, w, h, false);
      }
      break;
    }
    case SELECTCLIPREGION: {
      GdiObject* rgn = Slot(r.U16());
      if (rgn && rgn->type == GdiObject::Type::Region)
        dc_.SelectClipRegionLogical(rgn->region, 5);
      else
        dc_.SelectClipRegionLogical(std::nullopt, 5);
      break;
    }
    case SELECTOBJECT:
    case SELECTPALETTE:
      if (GdiObject* o = Slot(r.U16())) SelectInto(dc_, *o);
      break;
    case DELETEOBJECT:
      if (GdiObject* o = Slot(r.U16())) *o = GdiObject();
      break;
    case SETPALENTRIES: {
      if (!s.palette) break;
      std::uint16_t start = r.U16(), n = r.U16();
      auto pal = std::make_shared<Palette>(*s.palette);
      for (std::uint16_t i = 0; i < n; ++i) {
        int red = r.U8(), green = r.U8(), blue = r.U8();
        r.U8();
        if (static_cast<std::size_t>(start) + i < pal->entries.size()) pal->entries[start + i] = qRgb(red, green, blue);
      }
      for (auto& o : objects_)
        if (o.palette == s.palette) o.palette = pal;
      s.palette = std::move(pal);
      break;
    }
    case CREATEPALETTE: {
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
      Add(std::move(obj));
      break;
    }
    case CREATEPENINDIRECT: {
      GdiObject obj;
      obj.type = GdiObject::Type::Pen;
      obj.pen.style = r.U16();
      obj.pen.width = std::abs(static_cast<double>(r.I16()));
      r.I16();
      obj.pen.color = dc_.Color(ReadColor(r));
      Add(std::move(obj));
      break;
    }
    case CREATEBRUSHINDIRECT: {
      GdiObject obj;
      obj.type = GdiObject::Type::Brush;
      std::uint16_t style = r.U16();
      obj.brush.style = style == 1 || style == 2 ? style : 0;
      obj.brush.color = dc_.Color(ReadColor(r));
      obj.brush.hatch = r.Left() >= 2 ? r.U16() : 0;
      Add(std::move(obj));
      break;
    }
    case CREATEFONTINDIRECT: {
      GdiObject obj;
      obj.type = GdiObject::Type::Font;
      Font& f = obj.font;
      f.height = r.I16();
      f.width = r.I16();
      f.escapement = r.I16();
      r.I16();
      f.weight = r.I16();
      f.italic = r.U8();
      f.underline = r.U8();
      f.strikeOut = r.U8();
      f.charset = r.U8();
      r.Skip(4);
      std::string face;
      while (r.Left() > 0 && face.size() < 32) {
        char c = static_cast<char>(r.U8());
        if (c == 0) break;
        face.push_back(c);
      }
      f.face = DecodeCharsetText(face.data(), face.size(), f.charset);
      Add(std::move(obj));
      break;
    }
    case DIBCREATEPATTERNBRUSH: {
      GdiObject obj;
      obj.type = GdiObject::Type::Brush;
      r.U16();  // style
      int usage = r.U16();
      QImage img;
      try {
        img = PackedDib(r, usage);
      } catch (const Exception&) {
      }
      if (img.isNull()) {
        obj.brush.style = 0;
        obj.brush.color = 0xFF000000u;
      } else {
        obj.brush.style = 5;
        obj.brush.pattern = img;
      }
      Add(std::move(obj));
      break;
    }
    case CREATEPATTERNBRUSH: {
      GdiObject obj;
      obj.type = GdiObject::Type::Brush;
      obj.brush.style = 0;
      obj.brush.color = 0xFF000000u;
      try {
        r.I16();
        int w = r.I16(), h = r.I16(), widthBytes = r.I16();
        int planes = r.U8(), bpp = r.U8();
        r.Skip(4 + 18);
        if (planes == 1 && bpp == 1 && w > 0 && h > 0 && w <= 64 && h <= 64 && widthBytes * 8 >= w) {
          QImage mono(w, h, QImage::Format_Mono);
          for (int y = 0; y < h; ++y) {
            ByteReader row = r.Sub(static_cast<std::size_t>(widthBytes));
            for (int x = 0; x < w; ++x) mono.setPixel(x, y, (row.Data()[x / 8] >> (7 - x % 8)) & 1);
          }
          obj.brush.style = 3;
          obj.brush.pattern = mono;
        }
      } catch (const Exception&) {
      }
      Add(std::move(obj));
      break;
    }
    case CREATEREGION: {
      GdiObject obj;
      obj.type = GdiObject::Type::Region;
      std::vector<QRect> rects;
      try {
        r.Skip(2 + 2 + 4 + 2);
        int scans = r.I16();
        r.I16();
        LRect b = ReadRectRev(r);
        std::swap(b.left, b.bottom);  // stored left, top, right, bottom
        std::swap(b.top, b.right);
        for (int i = 0; i < scans; ++i) {
          int count = r.U16();
          int top = r.I16(), bottom = r.I16();
          for (int k = 0; k + 1 < count; k += 2) {
            int left = r.I16(), right = r.I16();
            if (right > left && bottom > top) rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
          }
          r.U16();
        }
        if (scans == 0 && b.right > b.left && b.bottom > b.top)
          rects.emplace_back(QPoint(static_cast<int>(b.left), static_cast<int>(b.top)),
                             QPoint(static_cast<int>(b.right) - 1, static_cast<int>(b.bottom) - 1));
      } catch (const Exception&) {
        // A region cut short keeps the spans it has.
      }
      obj.region = RegionOfRects(rects);
      Add(std::move(obj));
      break;
    }
    case BITBLT:
    case STRETCHBLT:
    case DIBBITBLT:
    case DIBSTRETCHBLT:
    case STRETCHDIB:
    case SETDIBTODEV: Blit(function, words, r); break;
    default: break;
  }
  return true;
}

struct Layout {
  std::size_t header = 0;
  std::uint16_t objects = 0;
};

Layout ReadLayout(const std::uint8_t* data, std::size_t size, MetafileInfo& info) {
  ByteReader r(data, size);
  Layout l;
  if (r.U32() == kPlaceableKey) {
    r.U16();
    std::int16_t left = r.I16(), top = r.I16(), right = r.I16(), bottom = r.I16();
    std::uint16_t inch = r.U16();
    info.placeable = true;
    info.windowLeft = left;
    info.windowTop = top;
    info.windowWidth = static_cast<double>(right) - left;
    info.windowHeight = static_cast<double>(bottom) - top;
    if (inch == 0) throw EInvalidGraphic("Metafile is not valid");
    info.width = static_cast<int>(std::floor(std::fabs(info.windowWidth) * 96 / inch + 0.5));
    info.height = static_cast<int>(std::floor(std::fabs(info.windowHeight) * 96 / inch + 0.5));
    l.header = kPlaceableSize;
  }
  r.Seek(l.header);
  std::uint16_t type = r.U16();
  std::uint16_t headerWords = r.U16();
  std::uint16_t version = r.U16();
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
    throw EInvalidGraphic("Metafile is not valid");
  r.U32();  // size in words
  l.objects = r.U16();
  r.U32();  // largest record
  r.U16();  // unused
  return l;
}

}  // namespace

MetafileInfo ProbeWmf(const std::uint8_t* data, std::size_t size) {
  MetafileInfo info;
  Layout l = ReadLayout(data, size, info);
  info.wmfOffset = l.header;
  if (!info.placeable) {
    // Without the placeable header the picture is the window the file sets.
    std::size_t pos = l.header + kHeaderSize;
    bool haveExt = false;
    while (pos <= size && size - pos >= 6 && !haveExt) {
      ByteReader head(data + pos, 6);
      std::uint32_t words = head.U32();
      std::uint16_t function = head.U16();
      if (words < 3 || words > (size - pos) / 2 || function == EOF_) break;
      ByteReader p(data + pos + 6, words * 2 - 6);
      try {
        if (function == SETWINDOWORG) {
          QPointF o = ReadPointRev(p);
          info.windowLeft = o.x();
          info.windowTop = o.y();
        } else if (function == SETWINDOWEXT) {
          QPointF e = ReadPointRev(p);
          info.windowWidth = e.x();
          info.windowHeight = e.y();
          haveExt = true;
        }
      } catch (const Exception&) {
      }
      pos += static_cast<std::size_t>(words) * 2;
    }
    info.width = static_cast<int>(std::fabs(info.windowWidth));
    info.height = static_cast<int>(std::fabs(info.windowHeight));
  }
  CheckPictureSize(info.width, info.height);
  return info;
}

void PlayWmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, QImage& target,
             const QRect& dest) {
  if (info.width <= 0 || info.height <= 0 || dest.width() <= 0 || dest.height() <= 0) return;
  MetafileInfo scratch;
  Layout l = ReadLayout(data, size, scratch);
  Device dc(target, dest);
  dc.LockViewport(QPointF(dest.left(), dest.top()), QPointF(dest.width(), dest.height()));
  dc.SetWindowOrg(QPointF(info.windowLeft, info.windowTop));
  dc.SetWindowExt(QPointF(info.windowWidth, info.windowHeight));
  WmfPlayer player(dc, l.objects);
  std::size_t pos = l.header + kHeaderSize;
  while (pos <= size && size - pos >= 6) {
    ByteReader head(data + pos, 6);
    std::uint32_t words = head.U32();
    std::uint16_t function = head.U16();
    if (words < 3 || words > (size - pos) / 2) break;
    ByteReader params(data + pos + 6, static_cast<std::size_t>(words) * 2 - 6);
    bool more = true;
    try {
      more = player.Record(function, words, params);
    } catch (const Exception&) {
      // A record whose fields do not fit is skipped; the rest may be sound.
    }
    if (!more) break;
    pos += static_cast<std::size_t>(words) * 2;
  }
}

MetafileInfo ProbeMetafile(const std::uint8_t* data, std::size_t size) {
  if (size >= 44) {
    ByteReader r(data, size);
    if (r.U32() == 1) {
      r.Seek(40);
      if (r.U32() == 0x464D4520) return ProbeEmf(data, size);
    }
  }
  return ProbeWmf(data, size);
}

void PlayMetafile(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, QImage& target,
                  const QRect& dest) {
  if (info.emf)
    PlayEmf(data, size, info, target, dest);
  else
    PlayWmf(data, size, info, target, dest);
}

}  // namespace sg::mf
