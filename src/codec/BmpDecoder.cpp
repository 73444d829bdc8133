// BMP files and device-independent bitmaps: 1, 4 and 8 bits with a colour
// table, 16 and 32 bits with or without bit fields (and alpha), 24 bits, RLE4
// and RLE8, bottom-up and top-down rows, core (12-byte) and 40- to 124-byte
// headers. The one DIB reader: icons and metafile records decode theirs here.
#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>

#include "codec/BitmapStreams.h"
#include "codec/ByteReader.h"
#include "codec/Decoders.h"

namespace sg {

namespace codec {
namespace {

constexpr const char* kBmpError = "Bitmap image is not valid";

struct DibHeader {
  std::uint32_t size = 0;
  int width = 0;
  int height = 0;  // always positive here
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = BI_RGB;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasMasks = false;
  std::vector<TRGBQuad> palette;
  // 16 bits with an alpha mask decode to 32 bits, as 32-bit alpha does.
  bool Alpha16() const { return bits == 16 && hasMasks && masks[3] != 0; }
};

[[noreturn]] void Bad() { throw EInvalidGraphic(kBmpError); }

// Reads the info header, masks and colour table; leaves the reader after them.
// `heightDivisor` is 2 for icon images, whose height covers colour and mask.
// `indexes`, when given, makes the colour table 16-bit indexes into it.
DibHeader ReadDibHeader(ByteReader& r, int heightDivisor, std::size_t paletteLimit,
                        const std::vector<TRGBQuad>* indexes = nullptr) {
  DibHeader h;
  const std::size_t start = r.Pos();
  h.size = r.U32LE();
  std::int64_t height = 0;
  if (h.size == 12) {
    h.width = r.U16LE();
    height = r.U16LE();
    r.U16LE();  // planes
    h.bits = r.U16LE();
  } else if (h.size >= 40 && h.size <= 124) {
    h.width = r.I32LE();
    height = r.I32LE();
    r.U16LE();  // planes
    h.bits = r.U16LE();
    h.compression = r.U32LE();
    r.U32LE();  // image size
    r.U32LE();  // resolution
    r.U32LE();
    h.colorsUsed = r.U32LE();
    r.U32LE();  // important colours
    if (h.size >= 52) {
      for (int i = 0; i < 3; ++i) h.masks[i] = r.U32LE();
      h.hasMasks = true;
    }
    if (h.size >= 56) h.masks[3] = r.U32LE();
    r.Seek(start + h.size);
  } else {
    Bad();
  }
  if (h.width <= 0 || height == 0 || height == INT32_MIN) Bad();
  if (height < 0) {
    h.topDown = true;
    height = -height;
  }
  if (heightDivisor > 1) height /= heightDivisor;
  h.height = static_cast<int>(height);
  if (h.height <= 0) Bad();

  switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: Bad();
  }
  switch (h.compression) {
    case BI_RGB: break;
    case BI_RLE8:
      if (h.bits != 8 || h.topDown) Bad();
      break;
    case BI_RLE4:
      if (h.bits != 4 || h.topDown) Bad();
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (h.bits != 16 && h.bits != 32) Bad();
      if (h.size == 40) {
        for (int i = 0; i < 3; ++i) h.masks[i] = r.U32LE();
        if (h.compression == BI_ALPHABITFIELDS) h.masks[3] = r.U32LE();
      }
      h.hasMasks = true;
      break;
    default: Bad();
  }
  if (!h.hasMasks || h.compression == BI_RGB) {
    h.hasMasks = false;
    h.masks[3] = 0;
  }

  if (h.bits <= 8) {
    std::size_t n = std::size_t{1} << h.bits;
    if (h.size != 12 && h.colorsUsed != 0 && h.colorsUsed < n) n = h.colorsUsed;
    n = std::min(n, paletteLimit);
    const std::size_t entry = indexes ? 2 : h.size == 12 ? 3 : 4;
    h.palette.resize(n);
    for (auto& q : h.palette) {
      auto b = r.Bytes(entry);
      if (indexes) {
        const std::size_t i = b[0] | (b[1] << 8);
        q = i < indexes->size() ? (*indexes)[i] : TRGBQuad{};
        q.rgbReserved = 0;
      } else {
        q = TRGBQuad{b[0], b[1], b[2], 0};
      }
    }
  }
  CheckSize(h.width, h.height);
  return h;
}

// One channel under a bit mask, scaled to 8 bits.
struct MaskChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  explicit MaskChannel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    width = std::bit_width(m >> shift);
  }
  std::uint8_t Get(std::uint32_t v) const {
    if (mask == 0) return 0;
    const std::uint32_t x = (v & mask) >> shift;
    if (width >= 8) return static_cast<std::uint8_t>(x >> (width - 8));
    const std::uint32_t full = (1u << width) - 1;
    return static_cast<std::uint8_t>((x * 255 + full / 2) / full);
  }
};

void DecodeRle(ByteReader& r, const DibHeader& h, TBitmap& bmp) {
  const int bits = h.bits;
  int x = 0;
  int y = h.height - 1;  // bottom-up
  auto put = [&](unsigned idx) {
    if (x >= h.width) return;
    if (y >= 0) PutIndex(bmp.ScanLine(y), bits, x, idx);
    ++x;
  };
  for (;;) {
    const unsigned count = r.U8();
    const unsigned value = r.U8();
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) {
        if (bits == 8)
          put(value);
        else
          put((i & 1) ? (value & 0x0F) : (value >> 4));
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        --y;
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta
        const unsigned dx = r.U8();
        const unsigned dy = r.U8();
        x += static_cast<int>(dx);
        y -= static_cast<int>(dy);
        if (x > h.width) x = h.width;
        break;
      }
      default: {  // absolute run, padded to a 16-bit boundary
        const unsigned n = value;
        const std::size_t bytes = bits == 8 ? n : (n + 1) / 2;
        auto run = r.Bytes(bytes);
        for (unsigned i = 0; i < n; ++i) {
          if (bits == 8)
            put(run[i]);
          else
            put((i & 1) ? (run[i / 2] & 0x0F) : (run[i / 2] >> 4));
        }
        if (bytes & 1) r.Skip(1);
        break;
      }
    }
    if (y < -1) y = -1;  // further runs are ignored until the end marker
  }
}

std::size_t StrideOf(const DibHeader& h) { return static_cast<std::size_t>(RowBytes(h.width, h.bits)); }

// Refuses pixel data that cannot be there, before anything is allocated:
// uncompressed rows must all be present (`extraPerRow` more bytes a row for an
// icon's mask), and run-length data cannot describe a picture out of all
// proportion to its size.
void CheckDataPresent(const DibHeader& h, std::size_t available, std::size_t extraPerRow = 0) {
  const std::uint64_t rows = static_cast<std::uint64_t>(h.height);
  if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * rows;
    if (pixels > std::max<std::uint64_t>(std::uint64_t{1} << 22, std::uint64_t{256} * available)) Bad();
    return;
  }
  if ((StrideOf(h) + extraPerRow) * rows > available) Bad();
}

// Pixel rows of an uncompressed DIB into `bmp`, already prepared. With
// `storedAlpha` the fourth byte of 32-bit pixels stays as the data has it.
void DecodeRows(ByteReader& r, const DibHeader& h, TBitmap& bmp, bool& translucent, bool storedAlpha = false) {
  const std::size_t stride = StrideOf(h);
  if (stride * static_cast<std::size_t>(h.height) > r.Remaining()) Bad();
  translucent = false;
  const MaskChannel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  bool sawAlpha = false;
  for (int row = 0; row < h.height; ++row) {
    const std::uint8_t* src = r.Bytes(stride).data();
    const int y = h.topDown ? row : h.height - 1 - row;
    std::uint8_t* dst = bmp.ScanLine(y);
    if (h.bits <= 8 || h.bits == 24 || bmp.PixelFormat() == TPixelFormat::pf15bit) {
      std::memcpy(dst, src, static_cast<std::size_t>(bmp.BytesPerLine()) < stride ? bmp.BytesPerLine() : stride);
    } else if (h.Alpha16()) {
      for (int x = 0; x < h.width; ++x) {
        const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
        dst[4 * x] = blue.Get(v);
        dst[4 * x + 1] = green.Get(v);
        dst[4 * x + 2] = red.Get(v);
        dst[4 * x + 3] = alpha.Get(v);
        if (dst[4 * x + 3] != 0) sawAlpha = true;
      }
    } else if (h.bits == 16) {
      const bool is565 = h.hasMasks && h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F;
      for (int x = 0; x < h.width; ++x) {
        const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
        unsigned out;
        if (is565) {
          out = v;
        } else if (!h.hasMasks) {
          const unsigned r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
          out = (r5 << 11) | (((g5 << 1) | (g5 >> 4)) << 5) | b5;
        } else {
          const unsigned r8 = red.Get(v), g8 = green.Get(v), b8 = blue.Get(v);
          out = ((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3);
        }
        dst[2 * x] = static_cast<std::uint8_t>(out);
        dst[2 * x + 1] = static_cast<std::uint8_t>(out >> 8);
      }
    } else {  // 32
      if (!h.hasMasks) {
        std::memcpy(dst, src, static_cast<std::size_t>(h.width) * 4);
      } else {
        for (int x = 0; x < h.width; ++x) {
          const std::uint32_t v =
              static_cast<std::uint32_t>(src[4 * x]) | (static_cast<std::uint32_t>(src[4 * x + 1]) << 8) |
              (static_cast<std::uint32_t>(src[4 * x + 2]) << 16) | (static_cast<std::uint32_t>(src[4 * x + 3]) << 24);
          dst[4 * x] = blue.Get(v);
          dst[4 * x + 1] = green.Get(v);
          dst[4 * x + 2] = red.Get(v);
          dst[4 * x + 3] = h.masks[3] ? alpha.Get(v) : 255;
          if (h.masks[3] && dst[4 * x + 3] != 0) sawAlpha = true;
        }
      }
    }
  }
  if ((h.bits == 32 || h.Alpha16()) && h.masks[3] && !storedAlpha) {
    if (!sawAlpha) {
      // An alpha mask over an all-zero channel is an unused channel, not a
      // fully transparent picture.
      for (int y = 0; y < h.height; ++y) {
        std::uint8_t* p = bmp.ScanLine(y);
        for (int x = 0; x < h.width; ++x) p[4 * x + 3] = 255;
      }
    } else {
      for (int y = 0; y < h.height; ++y)
        translucent |= FlattenOntoBlack(bmp.ScanLine(y), static_cast<std::size_t>(h.width));
    }
  }
}

TPixelFormat FormatFor(const DibHeader& h) {
  if (h.Alpha16()) return TPixelFormat::pf32bit;
  switch (h.bits) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16: return TPixelFormat::pf16bit;
    case 24: return TPixelFormat::pf24bit;
    default: return TPixelFormat::pf32bit;
  }
}

}  // namespace

void DecodeBmp(Bytes data, TBitmap& bmp, std::size_t* tableSize) {
  ByteReader r(data, kBmpError);
  if (r.U8() != 'B' || r.U8() != 'M') Bad();
  r.U32LE();  // file size, often wrong
  r.U32LE();  // reserved
  const std::uint32_t offBits = r.U32LE();
  const std::size_t headerStart = r.Pos();
  std::size_t paletteLimit = 256;
  {
    // Core headers carry no colour count: the gap before the pixels tells.
    ByteReader peek(data, kBmpError);
    peek.Seek(headerStart);
    if (peek.U32LE() == 12 && offBits > headerStart + 12) paletteLimit = (offBits - headerStart - 12) / 3;
  }
  DibHeader h = ReadDibHeader(r, 1, paletteLimit);
  if (tableSize) *tableSize = h.palette.size();
  if (offBits != 0) {
    if (offBits < headerStart + h.size) Bad();
    r.Seek(offBits);
  }
  CheckDataPresent(h, r.Remaining());
  PrepareBitmap(bmp, h.width, h.height, FormatFor(h), h.palette);
  if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
    for (int y = 0; y < h.height; ++y) std::memset(bmp.ScanLine(y), 0, static_cast<std::size_t>(bmp.BytesPerLine()));
    DecodeRle(r, h, bmp);
    return;
  }
  bool translucent = false;
  DecodeRows(r, h, bmp, translucent);
  bmp.SetAlphaValid(translucent);
}

void DecodeIconDib(Bytes data, TBitmap& bmp, DibMask& mask) {
  ByteReader r(data, "Icon image is not valid");
  DibHeader h = ReadDibHeader(r, 2, 256);
  if (h.compression != BI_RGB) throw EInvalidGraphic("Icon image is not valid");
  // The colour rows and the mask rows must both be there.
  if (h.height > 0 &&
      (StrideOf(h) + static_cast<std::size_t>(RowBytes(h.width, 1))) * static_cast<std::uint64_t>(h.height) >
          r.Remaining())
    throw EInvalidGraphic("Icon image is not valid");
  PrepareBitmap(bmp, h.width, h.height, FormatFor(h), h.palette);
  bool translucent = false;
  DecodeRows(r, h, bmp, translucent);
  mask.width = h.width;
  mask.height = h.height;
  mask.bits.assign(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height), 0);
  const std::size_t stride = static_cast<std::size_t>(RowBytes(h.width, 1));
  for (int row = 0; row < h.height; ++row) {
    const std::uint8_t* src = r.Bytes(stride).data();
    const int y = h.topDown ? row : h.height - 1 - row;
    for (int x = 0; x < h.width; ++x)
      mask.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(h.width) + static_cast<std::size_t>(x)] =
          (src[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

DibLayout DecodeDib(Bytes info, Bytes bits, TBitmap& bmp, const DibOptions& options) {
  ByteReader r(info, kBmpError);
  DibHeader h = ReadDibHeader(r, 1, 256, options.paletteIndexes);
  ByteReader pixels(bits, kBmpError);
  CheckDataPresent(h, pixels.Remaining());
  // Kept as 5-5-5, the colours come out exactly as a record's bits give them.
  const bool rgb555 = h.bits == 16 && !h.hasMasks;
  PrepareBitmap(bmp, h.width, h.height, rgb555 ? TPixelFormat::pf15bit : FormatFor(h), h.palette);
  if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
    for (int y = 0; y < h.height; ++y) std::memset(bmp.ScanLine(y), 0, static_cast<std::size_t>(bmp.BytesPerLine()));
    try {
      DecodeRle(pixels, h, bmp);
    } catch (const EInvalidGraphic&) {
      // Run-length data cut short keeps the runs it has.
    }
  } else {
    bool translucent = false;
    DecodeRows(pixels, h, bmp, translucent, options.storedAlpha);
    bmp.SetAlphaValid(translucent);
  }
  return DibLayout{h.topDown, r.Pos()};
}

std::size_t PackedDibInfoSize(Bytes packed, const DibOptions& options) {
  ByteReader r(packed, kBmpError);
  ReadDibHeader(r, 1, 256, options.paletteIndexes);
  return r.Pos();
}

}  // namespace codec

void codec::LoadBmpStream(TBitmap& bitmap, std::istream& in) {
  const std::vector<std::uint8_t> bytes = codec::ReadWholeStream(in);
  TBitmap decoded;
  std::size_t tableSize = 0;
  codec::DecodeBmp(bytes, decoded, &tableSize);
  // The toolkit's bitmap keeps the file's own colour table (a 16-entry table
  // in an 8-bit file stays 16 entries), unless a pixel names an entry past it.
  const int bits = decoded.BitsPerPixel();
  if (bits <= 8 && tableSize > 0 && tableSize < decoded.Palette().size()) {
    bool inside = true;
    for (int y = 0; y < decoded.Height() && inside; ++y) {
      const std::uint8_t* row = decoded.ScanLine(y);
      for (int x = 0; x < decoded.Width(); ++x) {
        const unsigned index = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
        if (index >= tableSize) {
          inside = false;
          break;
        }
      }
    }
    if (inside) {
      std::vector<TRGBQuad> own(decoded.Palette().begin(),
                                decoded.Palette().begin() + static_cast<std::ptrdiff_t>(tableSize));
      decoded.SetPalette(std::move(own));
    }
  }
  bitmap = decoded;
}

}  // namespace sg
