// Device-independent bitmaps and region data as metafile records carry them.
#include <algorithm>
#include <bit>
#include <cmath>

#include "codec/MetafileBytes.h"
#include "codec/MetafileDevice.h"
#include "gfx/Bitmap.h"

namespace sg::mf {

namespace {

struct Mask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Mask(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m >> shift);
  }
  // Channels narrower than 8 bits repeat their bits (5 bits abcde give abcdeabc).
  int Get(std::uint32_t px) const {
    if (bits == 0) return 0;
    std::uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return static_cast<int>((v >> (bits - 8)) & 0xFF);
    std::uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits)
      out |= filled + bits <= 8 ? v << (8 - filled - bits) : v >> (filled + bits - 8);
    return static_cast<int>(out & 0xFF);
  }
};

struct Header {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t clrUsed = 0;
  std::size_t tableOffset = 0;
  int tableEntrySize = 4;
  std::uint32_t masks[4] = {0, 0, 0, 0};
};

Header ReadHeader(const std::uint8_t* info, std::size_t infoSize) {
  ByteReader r(info, infoSize);
  Header h;
  std::uint32_t size = r.U32();
  if (size == 12) {
    h.width = r.U16();
    h.height = r.I16();
    r.U16();
    h.bitCount = r.U16();
    h.tableOffset = 12;
    h.tableEntrySize = 3;
    return h;
  }
  if (size < 40 || size > infoSize) throw EInvalidGraphic("Metafile bitmap header is not valid");
  h.width = r.I32();
  h.height = r.I32();
  r.U16();
  h.bitCount = r.U16();
  h.compression = r.U32();
  r.Skip(12);
  h.clrUsed = r.U32();
  r.U32();
  h.tableOffset = size;
  if (h.compression == 3 || h.compression == 6) {
    if (size >= 52) {
      r.Seek(40);
      for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) h.masks[i] = r.U32();
    } else {
      int n = h.compression == 6 ? 4 : 3;
      for (int i = 0; i < n; ++i) h.masks[i] = r.U32();
      h.tableOffset = 40 + 4 * static_cast<std::size_t>(n);
    }
  }
  return h;
}

}  // namespace

std::size_t PackedDibInfoSize(const std::uint8_t* dib, std::size_t size, int usage) {
  Header h = ReadHeader(dib, size);
  std::size_t n = 0;
  if (h.bitCount <= 8 && h.bitCount > 0)
    n = h.clrUsed ? std::min<std::size_t>(h.clrUsed, 256) : (std::size_t{1} << h.bitCount);
  else
    n = std::min<std::size_t>(h.clrUsed, 256);
  std::size_t entry = usage == 1 ? 2 : static_cast<std::size_t>(h.tableEntrySize);
  std::size_t total = h.tableOffset + n * entry;
  if (total > size) throw ETruncated();
  return total;
}

int DibHeight(const std::uint8_t* info, std::size_t infoSize) {
  try {
    return ReadHeader(info, infoSize).height;
  } catch (const Exception&) {
    return 0;
  }
}

QImage DecodeDib(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* bits, std::size_t bitsSize,
                 int usage, const Palette* palette, bool keepAlpha) {
  Header h = ReadHeader(info, infoSize);
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return {};
  const int w = h.width;
  const int height = std::abs(h.height);
  const bool topDown = h.height < 0;
  CheckPictureSize(w, height);
  const int bc = h.bitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return {};
  const bool rle = h.compression == 1 || h.compression == 2;
  if (rle) {
    if ((h.compression == 1 && bc != 8) || (h.compression == 2 && bc != 4)) return {};
    // Run-length data may describe far more pixels than it carries; refuse
    // pictures out of all proportion to their data.
    std::int64_t pixels = static_cast<std::int64_t>(w) * height;
    if (pixels > std::max<std::int64_t>(std::int64_t{1} << 22, static_cast<std::int64_t>(bitsSize) * 256))
      throw EInvalidGraphic("Metafile bitmap is not valid");
  } else if (h.compression != 0 && h.compression != 3 && h.compression != 6) {
    return {};
  }

  std::vector<QRgb> table;
  if (bc <= 8) {
    std::size_t n = h.clrUsed ? std::min<std::size_t>(h.clrUsed, 256) : (std::size_t{1} << bc);
    ByteReader t(info, infoSize);
    t.Seek(h.tableOffset);
    table.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (usage == 1) {
        std::uint16_t index = t.U16();
        QRgb c = 0xFF000000u;
        if (palette && index < palette->entries.size()) c = palette->entries[index] | 0xFF000000u;
        table.push_back(c);
      } else if (h.tableEntrySize == 3) {
        int b = t.U8(), g = t.U8(), r = t.U8();
        table.push_back(qRgb(r, g, b));
      } else {
        int b = t.U8(), g = t.U8(), r = t.U8();
        t.U8();
        table.push_back(qRgb(r, g, b));
      }
    }
  }
  auto lookup = [&table](unsigned i) -> QRgb { return i < table.size() ? table[i] : 0xFF000000u; };

  const std::int64_t stride = ((static_cast<std::int64_t>(w) * bc + 31) / 32) * 4;
  if (!rle && stride * height > static_cast<std::int64_t>(bitsSize)) throw ETruncated();
  QImage img(w, height, QImage::Format_ARGB32);
  if (img.isNull()) throw EInvalidGraphic("Metafile bitmap is too large");
  img.fill(0xFF000000u);
  auto rowOf = [&](int stored) { return topDown ? stored : height - 1 - stored; };

  if (rle) {
    ByteReader r(bits, bitsSize);
    int x = 0, y = 0;  // y counts stored rows
    auto put = [&](int px, QRgb c) {
      if (px >= 0 && px < w && y >= 0 && y < height) reinterpret_cast<QRgb*>(img.scanLine(rowOf(y)))[px] = c;
    };
    const bool four = h.compression == 2;
    while (r.Left() >= 2 && y < height) {
      int count = r.U8();
      int value = r.U8();
      if (count > 0) {
        for (int i = 0; i < count; ++i) {
          int index = four ? ((i & 1) ? (value & 0xF) : (value >> 4)) : value;
          put(x++, lookup(static_cast<unsigned>(index)));
        }
        continue;
      }
      if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        x += r.U8();
        y += r.U8();
      } else {
        int n = value;
        int bytes = four ? (n + 1) / 2 : n;
        ByteReader run = r.Sub(static_cast<std::size_t>(bytes));
        for (int i = 0; i < n; ++i) {
          int index;
          if (four) {
            int b = run.Data()[i / 2];
            index = (i & 1) ? (b & 0xF) : (b >> 4);
          } else {
            index = run.Data()[i];
          }
          put(x++, lookup(static_cast<unsigned>(index)));
        }
        if (bytes & 1) r.Skip(std::min<std::size_t>(1, r.Left()));
      }
    }
    return img;
  }

  Mask masks[4] = {Mask(0), Mask(0), Mask(0), Mask(0)};
  const bool fields = h.compression == 3 || h.compression == 6;
  if (bc == 16 && !fields) {
    masks[0] = Mask(0x7C00);
    masks[1] = Mask(0x03E0);
    masks[2] = Mask(0x001F);
  } else if (fields) {
    for (int i = 0; i < 4; ++i) masks[i] = Mask(h.masks[i]);
  }
  for (int sy = 0; sy < height; ++sy) {
    const std::uint8_t* src = bits + stride * sy;
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(rowOf(sy)));
    for (int x = 0; x < w; ++x) {
      QRgb c;
      switch (bc) {
        case 1: c = lookup((src[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: c = lookup((src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF); break;
        case 8: c = lookup(src[x]); break;
        case 16: {
          std::uint32_t px = static_cast<std::uint32_t>(src[2 * x] | (src[2 * x + 1] << 8));
          c = qRgb(masks[0].Get(px), masks[1].Get(px), masks[2].Get(px));
          break;
        }
        case 24: c = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
        default: {
          const std::uint8_t* p = src + 4 * x;
          if (fields) {
            std::uint32_t px = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            c = qRgba(masks[0].Get(px), masks[1].Get(px), masks[2].Get(px),
                      keepAlpha && masks[3].mask ? masks[3].Get(px) : 255);
          } else {
            c = qRgba(p[2], p[1], p[0], keepAlpha ? p[3] : 255);
          }
          break;
        }
      }
      out[x] = c;
    }
  }
  return img;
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

std::optional<QRegion> ReadRegionData(const std::uint8_t* data, std::size_t size) {
  try {
    ByteReader r(data, size);
    std::uint32_t headerSize = r.U32();
    r.U32();
    std::uint32_t count = r.U32();
    if (headerSize < 32 || headerSize > size) return std::nullopt;
    r.Seek(headerSize);
    if (count > r.Left() / 16 || count > (1u << 18)) return std::nullopt;
    std::vector<QRect> rects;
    rects.reserve(count);
    constexpr std::int32_t kLimit = 1 << 26;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::int32_t l = std::clamp(r.I32(), -kLimit, kLimit), t = std::clamp(r.I32(), -kLimit, kLimit);
      std::int32_t rr = std::clamp(r.I32(), -kLimit, kLimit), b = std::clamp(r.I32(), -kLimit, kLimit);
      if (rr > l && b > t) rects.emplace_back(QPoint(l, t), QPoint(rr - 1, b - 1));
    }
    return RegionOfRects(rects);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

}  // namespace sg::mf
