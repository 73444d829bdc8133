// Device-independent bitmaps and region data as metafile records carry them.
// The bitmaps decode through the BMP decoder, so a DIB reads the same in a
// metafile as in a BMP file.
#include <algorithm>

#include "codec/ByteReader.h"
#include "codec/Decoders.h"
#include "codec/MetafileDevice.h"
#include "codec/MetafileRecords.h"
#include "gfx/PixelRows.h"

namespace sg::mf {

namespace {

RecordDib ToImage(const TBitmap& bmp, bool topDown, bool keepAlpha) {
  QImage img(bmp.Width(), bmp.Height(), QImage::Format_ARGB32);
  if (img.isNull()) throw EInvalidGraphic("Metafile bitmap is too large");
  // Only a 32-bit DIB has a fourth byte worth keeping, and only for blending.
  const bool alpha = keepAlpha && bmp.BitsPerPixel() == 32;
  for (int y = 0; y < bmp.Height(); ++y) {
    auto* row = reinterpret_cast<TRGBQuad*>(img.scanLine(y));
    DecodeRow(bmp, y, 0, bmp.Width(), row);
    if (!alpha)
      for (int x = 0; x < bmp.Width(); ++x) row[x].rgbReserved = 0xFF;
  }
  return RecordDib{std::move(img), topDown};
}

codec::DibOptions OptionsFor(int usage, const Palette* palette, std::vector<TRGBQuad>& indexes) {
  codec::DibOptions options;
  // GDI draws a DIB's stored alpha only when blending with it.
  options.storedAlpha = true;
  if (usage == kDibPalColors) {
    if (palette)
      for (QRgb c : palette->entries)
        indexes.push_back(TRGBQuad{static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                                   static_cast<std::uint8_t>(qRed(c)), 0});
    options.paletteIndexes = &indexes;
  }
  return options;
}

}  // namespace

RecordDib DecodeRecordDib(Bytes info, Bytes bits, int usage, const Palette* palette, bool keepAlpha) {
  std::vector<TRGBQuad> indexes;
  const codec::DibOptions options = OptionsFor(usage, palette, indexes);
  TBitmap bmp;
  codec::DibLayout layout;
  try {
    layout = codec::DecodeDib(info, bits, bmp, options);
  } catch (const codec::EPictureSize&) {
    throw;
  } catch (const EInvalidGraphic&) {
    return {};  // a kind of bitmap the decoder does not read: the record draws without it
  }
  return ToImage(bmp, layout.topDown, keepAlpha);
}

RecordDib DecodePackedDib(Bytes packed, int usage, const Palette* palette) {
  std::vector<TRGBQuad> indexes;
  const codec::DibOptions options = OptionsFor(usage, palette, indexes);
  std::size_t infoSize = 0;
  try {
    infoSize = codec::PackedDibInfoSize(packed, options);
  } catch (const EInvalidGraphic&) {
    return {};
  }
  return DecodeRecordDib(packed.first(infoSize), packed.subspan(infoSize), usage, palette, false);
}

QRegion RegionOfRects(const std::vector<QRect>& rects) {
  if (rects.empty()) return {};
  struct Builder {
    const std::vector<QRect>& v;
    QRegion Build(std::size_t lo, std::size_t hi) const {
      if (hi - lo == 1) return QRegion(v[lo]);
      std::size_t mid = lo + (hi - lo) / 2;
      return Build(lo, mid) | Build(mid, hi);
    }
  };
  return Builder{rects}.Build(0, rects.size());
}

std::optional<QRegion> ReadRegionData(Bytes data) {
  try {
    ByteReader r = Reader(data);
    std::uint32_t headerSize = r.U32LE();
    r.U32LE();
    std::uint32_t count = r.U32LE();
    if (headerSize < 32 || headerSize > data.size()) return std::nullopt;
    r.Seek(headerSize);
    if (count > r.Remaining() / 16 || count > (1u << 18)) return std::nullopt;
    std::vector<QRect> rects;
    rects.reserve(count);
    constexpr std::int32_t kLimit = 1 << 26;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::int32_t l = std::clamp(r.I32LE(), -kLimit, kLimit), t = std::clamp(r.I32LE(), -kLimit, kLimit);
      std::int32_t rr = std::clamp(r.I32LE(), -kLimit, kLimit), b = std::clamp(r.I32LE(), -kLimit, kLimit);
      if (rr > l && b > t) rects.emplace_back(QPoint(l, t), QPoint(rr - 1, b - 1));
    }
    return RegionOfRects(rects);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

}  // namespace sg::mf
