#pragma once
// Crafted files whose headers claim huge pictures that their few bytes
// cannot hold ("decompression bombs"), shared by the decoder tests and the
// memory test that runs the CLI on them. Each is built here, byte by byte or
// through zlib and libtiff, so no binary fixture is needed.
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace sg::test::bombs {

using ByteString = std::string;

inline void PutLE16(ByteString& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void PutLE32(ByteString& s, std::uint32_t v) {
  PutLE16(s, v & 0xFFFF);
  PutLE16(s, v >> 16);
}
inline void PutBE32(ByteString& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

inline void PngChunk(ByteString& png, const char* type, const ByteString& data) {
  PutBE32(png, static_cast<std::uint32_t>(data.size()));
  const ByteString body = type + data;
  png += body;
  PutBE32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG of w x h (colour type and depth as given) whose one IDAT is `idat`.
inline ByteString Png(std::uint32_t w, std::uint32_t h, int depth, int colour, const ByteString& idat,
                      bool interlaced = false) {
  ByteString png = "\x89PNG\r\n\x1a\n";
  ByteString ihdr;
  PutBE32(ihdr, w);
  PutBE32(ihdr, h);
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(colour);
  ihdr += ByteString(2, '\0');
  ihdr += static_cast<char>(interlaced ? 1 : 0);
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", idat);
  PngChunk(png, "IEND", "");
  return png;
}

inline ByteString Deflated(const ByteString& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  ByteString out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// zlib data of `rows` rows of `rowBytes` zero bytes, each behind PNG filter
// type 0, compressed a row at a time so no full-size buffer is ever held.
inline ByteString ZeroRowsDeflated(std::size_t rows, std::size_t rowBytes) {
  z_stream z{};
  deflateInit(&z, 9);
  const ByteString row(rowBytes + 1, '\0');
  ByteString out;
  char buf[1 << 15];
  for (std::size_t y = 0; y <= rows; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = y < rows ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < rows ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// GIF whose logical screen is `screenW` x `screenH` and whose one frame
// claims 16384 x 16384 but codes a single pixel (clear, index 0, end).
inline ByteString GifWithHugeFrame(unsigned screenW, unsigned screenH, bool interlaced = false) {
  ByteString gif = "GIF89a";
  PutLE16(gif, screenW);
  PutLE16(gif, screenH);
  gif += ByteString("\x80\x00\x00", 3);  // global table of two colours
  gif += ByteString("\xff\x00\x00\x00\x00\xff", 6);
  gif += '\x2c';
  PutLE16(gif, 0);
  PutLE16(gif, 0);
  PutLE16(gif, 16384);
  PutLE16(gif, 16384);
  gif += static_cast<char>(interlaced ? 0x40 : 0);
  gif += '\x02';                             // minimum code size
  gif += ByteString("\x02\x44\x01\x00", 4);  // codes 4 (clear), 0, 5 (end)
  gif += '\x3b';
  return gif;
}

// An icon file of one directory entry (`entryW` x `entryH`) whose data is `image`.
inline ByteString IconOf(const ByteString& image, unsigned entryW = 32, unsigned entryH = 32) {
  ByteString ico;
  PutLE16(ico, 0);
  PutLE16(ico, 1);
  PutLE16(ico, 1);
  ico += static_cast<char>(entryW & 0xFF);
  ico += static_cast<char>(entryH & 0xFF);
  ico += ByteString(2, '\0');
  PutLE16(ico, 1);
  PutLE16(ico, 32);
  PutLE32(ico, static_cast<std::uint32_t>(image.size()));
  PutLE32(ico, 22);
  return ico + image;
}

// The info header of an icon DIB of w x h at 32 bits (height doubled for
// the mask), followed by `pixelBytes` zero bytes.
inline ByteString IconDib(std::int32_t w, std::int32_t h, std::size_t pixelBytes) {
  ByteString dib;
  PutLE32(dib, 40);
  PutLE32(dib, static_cast<std::uint32_t>(w));
  PutLE32(dib, static_cast<std::uint32_t>(2 * h));
  PutLE16(dib, 1);
  PutLE16(dib, 32);
  dib += ByteString(24, '\0');
  return dib + ByteString(pixelBytes, '\0');
}

// A one-strip RGB TIFF of w x h whose strip is `strip`, written with
// libtiff's raw strip call (which records the byte count it is given).
inline ByteString TiffWithStrip(std::uint32_t w, std::uint32_t h, int compression, const ByteString& strip) {
  char path[] = "/tmp/sg-bomb-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  TIFF* tif = TIFFOpen(path, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  TIFFWriteRawStrip(tif, 0, const_cast<char*>(strip.data()), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  ByteString bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(path);
  return bytes;
}

}  // namespace sg::test::bombs
