// The BMP writer: an uncompressed device-independent bitmap, bottom-up.
#include <cstring>
#include <ostream>

#include "codec/BitmapStreams.h"
#include "codec/ByteSink.h"
#include "codec/Writers.h"
#include "gfx/Exception.h"
#include "gfx/PixelRows.h"

namespace sg {
namespace {

// Values for the info header's compression field: plain pixels, or three colour masks following
// the 40-byte header.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// Little-endian regardless of host order; Put32 writes the low half then the high half, so
// 0x00010203 becomes 03 02 01 00.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// Streams a bitmap's BMP bytes into `sink(data, size)`.
template <typename Sink>
void WriteBmp(const TBitmap& bmp, Sink&& sink) {
  const int bits = bmp.BitsPerPixel();  // the device layout is 32 bits here
  if (bmp.PixelFormat() == TPixelFormat::pfCustom || bits == 0) throw EInvalidGraphic("Invalid pixel format");
  const int w = bmp.Width();
  const int h = bmp.Height();

  // 5-6-5 needs its masks; 5-5-5 and 32 bits are the plain layouts.
  const bool bitfields = bmp.PixelFormat() == TPixelFormat::pf16bit;
  // Only palette layouts carry a table, cut to 2^bits entries (300 colours at 8 bits write 256);
  // an empty palette is replaced by the format's default.
  std::vector<TRGBQuad> table;
  if (bits <= 8) {
    const std::size_t full = std::size_t{1} << bits;
    table = bmp.Palette();
    if (table.size() > full) table.resize(full);
    if (table.empty()) table = DefaultPalette(bmp.PixelFormat());
  }

  // 64-bit arithmetic so stride times height cannot wrap before the size check. Offset example: 8
  // bits with 256 colours gives 14 + 40 + 1024 = 1078.
  const std::uint64_t stride = static_cast<std::uint64_t>(RowBytes(w, bits));
  const std::uint64_t imageSize = stride * static_cast<std::uint64_t>(h);
  const std::uint32_t extra = (bitfields ? 12u : 0u) + static_cast<std::uint32_t>(table.size()) * 4u;
  const std::uint32_t offset = 14 + 40 + extra;
  const std::uint64_t fileSize = offset + imageSize;
  // BMP size fields hold 32 bits, so an oversized picture is refused before any byte reaches the
  // sink.
  if (fileSize > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap too large for a BMP file");

  // Zeroed so the fields not set (reserved, resolution, important colours) are written as zeros.
  std::uint8_t head[14 + 40 + 12] = {};
  head[0] = 'B';
  head[1] = 'M';
  Put32(head + 2, static_cast<std::uint32_t>(fileSize));
  Put32(head + 10, offset);
  std::uint8_t* info = head + 14;
  Put32(info + 0, 40);
  Put32(info + 4, static_cast<std::uint32_t>(w));
  // A positive height marks the rows as stored bottom-up, which the row loop below follows.
  Put32(info + 8, static_cast<std::uint32_t>(h));
  Put16(info + 12, 1);
  Put16(info + 14, static_cast<std::uint32_t>(bits));
  Put32(info + 16, bitfields ? kBiBitfields : kBiRgb);
  Put32(info + 20, static_cast<std::uint32_t>(imageSize));
  Put32(info + 32, static_cast<std::uint32_t>(table.size()));
  std::size_t headSize = 14 + 40;
  if (bitfields) {
    // The masks follow the info header: five red bits, six green, five blue.
    Put32(head + 54, 0xF800);
    Put32(head + 58, 0x07E0);
    Put32(head + 62, 0x001F);
    headSize += 12;
  }
  sink(head, headSize);
  for (const TRGBQuad& q : table) {
    // Entries go out blue, green, red, and a zero byte whatever rgbReserved holds.
    const std::uint8_t e[4] = {q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
    sink(e, 4);
  }

  // Pixels past the width are left as zeros, whatever the store holds there.
  const std::size_t used = (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
  // Last row first, because of the positive height.
  for (int y = h - 1; y >= 0; --y) {
    if (used > 0) std::memcpy(row.data(), bmp.ScanLine(y), used);  // a 0-wide row has no buffer
    if (bits < 8 && used > 0) {
      // Clears the unused low bits of the last byte: 10 pixels at 1 bit give used 2, tail 2, mask
      // 0xC0.
      const int tail = (w * bits) % 8;
      if (tail != 0) row[used - 1] &= static_cast<std::uint8_t>(0xFF << (8 - tail));
    }
    sink(row.data(), row.size());
  }
}

}  // namespace

// Each chunk goes straight to the stream, and a failed write throws at once, so no later bytes are
// sent.
void codec::SaveBmpStream(const TBitmap& bitmap, std::ostream& out) {
  WriteBmp(bitmap, [&out](const void* data, std::size_t size) {
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw EFileError("Cannot write BMP data");
  });
}

// A sink's error number becomes an EFileError naming the sink.
void EncodeBmp(const TBitmap& bmp, codec::ByteSink& sink) {
  WriteBmp(bmp, [&sink](const void* data, std::size_t size) {
    if (const int error = sink.Write(data, size))
      throw EFileError(FileErrorText("Cannot write file", sink.Name(), error));
  });
}

// Commit comes only after the whole encode; if encoding throws, the target name is never taken.
void SaveBitmapAsBmp(const TBitmap& bmp, const std::string& path) {
  codec::FileSink sink(path);
  EncodeBmp(bmp, sink);
  sink.Commit();
}

}  // namespace sg
