#pragma once
// Readers shared by the EMF and WMF players: one bounds-checked byte reader
// whose short reads say the metafile is truncated, the field layouts both
// formats use, and the DIBs and regions records carry.
#include <QPointF>
#include <QRegion>
#include <QTransform>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/ByteReader.h"
#include "codec/MetafileDevice.h"

namespace sg::mf {

using codec::ByteReader;
using Bytes = std::span<const std::uint8_t>;

constexpr const char* kTruncated = "Metafile is truncated";

inline ByteReader Reader(Bytes data) { return ByteReader(data, kTruncated); }

// `count` points of two 16-bit coordinates, x first; the count is checked
// against the bytes left before anything is allocated.
inline std::vector<QPointF> ReadPoints16(ByteReader& r, std::size_t count) {
  if (count > r.Remaining() / 4) r.Fail();
  std::vector<QPointF> pts;
  pts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double x = r.I16LE();
    const double y = r.I16LE();
    pts.emplace_back(x, y);
  }
  return pts;
}

inline QPointF ReadPointL(ByteReader& r) {
  const double x = r.I32LE();
  const double y = r.I32LE();
  return QPointF(x, y);
}

inline std::vector<QPointF> ReadPoints32(ByteReader& r, std::size_t count) {
  if (count > r.Remaining() / 8) r.Fail();
  std::vector<QPointF> pts;
  pts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) pts.push_back(ReadPointL(r));
  return pts;
}

// Edges left, top, right, bottom in 32 bits.
inline LRect ReadRectL(ByteReader& r) {
  LRect x;
  x.left = r.I32LE();
  x.top = r.I32LE();
  x.right = r.I32LE();
  x.bottom = r.I32LE();
  return x;
}

// Six floats: m11, m12, m21, m22, dx, dy.
inline QTransform ReadXform(ByteReader& r) {
  const double m11 = r.F32LE(), m12 = r.F32LE(), m21 = r.F32LE(), m22 = r.F32LE(), dx = r.F32LE(), dy = r.F32LE();
  return QTransform(m11, m12, m21, m22, dx, dy);
}

// `count` palette entries of red, green, blue and flags.
inline std::vector<QRgb> ReadPaletteEntries(ByteReader& r, std::size_t count) {
  if (count > r.Remaining() / 4) r.Fail();
  std::vector<QRgb> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int red = r.U8(), green = r.U8(), blue = r.U8();
    r.U8();
    entries.push_back(qRgb(red, green, blue));
  }
  return entries;
}

// The part of a LOGFONT both formats share, up to the face name; `Wide`
// reads 32-bit fields (EMF), else 16-bit (WMF).
template <bool Wide>
Font ReadLogFontFields(ByteReader& r) {
  auto field = [&r] { return Wide ? r.I32LE() : static_cast<std::int32_t>(r.I16LE()); };
  Font f;
  f.height = field();
  f.width = field();
  f.escapement = field();
  field();  // orientation
  f.weight = field();
  f.italic = r.U8();
  f.underline = r.U8();
  f.strikeOut = r.U8();
  f.charset = r.U8();
  r.Skip(4);  // precision, quality, pitch and family
  return f;
}

// A DIB of a record as a top-down ARGB32 image (null when the decoder does not
// read its kind), and whether its rows were stored top-down. Alpha is 255
// unless `keepAlpha`, which keeps a 32-bit DIB's stored (premultiplied) alpha.
struct RecordDib {
  QImage image;
  bool topDown = false;
};
RecordDib DecodeRecordDib(Bytes info, Bytes bits, int usage, const Palette* palette, bool keepAlpha = false);
// A DIB whose bits follow its header and colour table.
RecordDib DecodePackedDib(Bytes packed, int usage, const Palette* palette);

// GDI's rectangle-list region data (RGNDATA) as a region; none when unreadable.
std::optional<QRegion> ReadRegionData(Bytes data);

// A region built from many rectangles without quadratic cost.
QRegion RegionOfRects(const std::vector<QRect>& rects);

}  // namespace sg::mf
