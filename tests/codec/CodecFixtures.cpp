/*
 * Builds encoded pictures in memory for the codec tests. BMP, ICO and GIF files are assembled byte
 * by byte with ByteWriter, and GIF image data comes from a literal-only LZW coder. PNG, JPEG and
 * TIFF files are produced by libpng, libjpeg and libtiff. Each builder takes a plain layout
 * description and returns the whole file as a ByteVec. libtiff needs a path, so MakeTiff writes
 * into a TempDir and reads the file back with ReadBytes before the directory is removed.
 */
#include "codec/CodecFixtures.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}

namespace sg::test {

// A header of 12 writes the core header, with 16-bit sizes and 3-byte table entries. Any other
// value is written as the info header's size field, followed by the 40-byte field set, masks from
// 52 upward, and zeros up to that size.
ByteVec MakeBmp(const BmpLayout& s) {
  ByteWriter info;
  if (s.header == 12) {
    info.U32(12)
        .U16(static_cast<unsigned>(s.width))
        .U16(static_cast<unsigned>(s.height))
        .U16(1)
        .U16(static_cast<unsigned>(s.bits));
    for (TColor c : s.palette)
      info.U8(static_cast<unsigned>(GetBValue(c)))
          .U8(static_cast<unsigned>(GetGValue(c)))
          .U8(static_cast<unsigned>(GetRValue(c)));
  } else {
    info.U32(static_cast<std::uint32_t>(s.header)).I32(s.width).I32(s.height).U16(1).U16(static_cast<unsigned>(s.bits));
    // The image size field is the pixel byte count. 2835 pixels per metre in each direction is
    // about 72 dpi.
    info.U32(s.compression).U32(static_cast<std::uint32_t>(s.pixels.size())).I32(2835).I32(2835);
    // Colours used is 0 unless colorsUsed is set, which leaves the decoder to take the table size
    // from the bit count.
    info.U32(s.colorsUsed ? static_cast<std::uint32_t>(s.palette.size()) : 0).U32(0);
    if (s.header >= 52) {
      for (int i = 0; i < 4; ++i) {
        // A 52-byte header holds the red, green and blue masks, and a header of 56 or more also
        // holds alpha. Masks the layout doesn't give are written as 0.
        if (i == 3 && s.header < 56) break;
        info.U32(i < static_cast<int>(s.masks.size()) ? s.masks[static_cast<std::size_t>(i)] : 0);
      }
    }
    // Pads with zeros up to the declared size. For example, with 108 the fields and masks come to
    // 56 bytes, so 52 zeros follow.
    info.Zeros(static_cast<std::size_t>(s.header) + 0 - info.bytes.size());
    // A 40-byte header has no room for masks, so bit-field files carry three masks right after it.
    // masks must then hold at least three values.
    if (s.header == 40 && s.compression == 3)
      for (std::size_t i = 0; i < 3; ++i) info.U32(s.masks[i]);
    for (TColor c : s.palette)
      info.U8(static_cast<unsigned>(GetBValue(c)))
          .U8(static_cast<unsigned>(GetGValue(c)))
          .U8(static_cast<unsigned>(GetRValue(c)))
          .U8(0);
  }
  ByteWriter file;
  // Pixel data starts after the 14-byte file header, the info header and the table: 54 for a plain
  // 40-byte header with no table.
  const auto offBits = static_cast<std::uint32_t>(14 + info.bytes.size());
  // The file size field is the pixel offset plus the pixel bytes.
  file.Str("BM").U32(offBits + static_cast<std::uint32_t>(s.pixels.size())).U32(0).U32(offBits);
  file.Raw(info.bytes).Raw(s.pixels);
  return file.bytes;
}

ByteVec MakeIco(const std::vector<IconEntry>& images, unsigned type) {
  ByteWriter w;
  // Reserved 0, then the type, then the image count.
  w.U16(0).U16(type).U16(static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image. Two images of 100
  // and 200 bytes land at offsets 38 and 138.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& e : images) {
    // Width and height keep only their low byte, so 256 is stored as 0. Colour count and reserved
    // are 0 and planes is 1.
    w.U8(e.width & 0xFF).U8(e.height & 0xFF).U8(0).U8(0).U16(1).U16(static_cast<unsigned>(e.bits));
    w.U32(static_cast<std::uint32_t>(e.data.size())).U32(offset);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const auto& e : images) w.Raw(e.data);
  return w.bytes;
}

// Emits one code per index and never a string code. That stays decodable as long as the code width
// tracks the decoder's growing table.
ByteVec GifLzw(const std::vector<std::uint8_t>& indices, int minCode) {
  const unsigned clear = 1u << minCode, eoi = clear + 1;
  unsigned width = static_cast<unsigned>(minCode) + 1, next = eoi + 1;
  ByteVec out;
  std::uint32_t buf = 0;
  unsigned nbits = 0;
  auto emit = [&](unsigned code) {
    // Codes are packed low bit first. buf holds at most 7 leftover bits plus one code of up to 12
    // bits.
    buf |= code << nbits;
    nbits += width;
    while (nbits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buf));
      buf >>= 8;
      nbits -= 8;
    }
  };
  emit(clear);
  bool first = true;
  for (std::uint8_t idx : indices) {
    emit(idx);
    // The first code after a clear adds no table entry.
    if (first) {
      first = false;
      continue;
    }
    // Mirror the decoder's table so the code width stays in step.
    if (next < 4096) {
      ++next;
      // Example with minCode 2: clear is 4, end is 5, next is 6 and width is 3. The second index
      // makes next 7, the third makes next 8 = 1 << 3, so the fourth code is written with 4 bits.
      if (next == (1u << width) && width < 12) ++width;
    }
    // Sending a clear at 4000, before the table reaches 4096, restarts it before it can fill.
    if (next >= 4000) {
      emit(clear);
      width = static_cast<unsigned>(minCode) + 1;
      next = eoi + 1;
      first = true;
    }
  }
  emit(eoi);
  // Flushes the last partial byte.
  if (nbits) out.push_back(static_cast<std::uint8_t>(buf));
  return out;
}

namespace {
// Returns the smallest bit count, at least 1, whose power of two holds n. For example, 3 entries
// give 2 and 256 give 8.
int TableBits(std::size_t n) {
  int bits = 1;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}
void PutTable(ByteWriter& w, std::vector<Rgba> t) {
  // GIF tables hold a power of two entries, so the table is padded up to that size. Only red,
  // green and blue are written, not alpha.
  t.resize(std::size_t{1} << TableBits(t.size()));
  for (const auto& c : t) w.U8(c.r).U8(c.g).U8(c.b);
}
}  // namespace

ByteVec MakeGif(int screenW, int screenH, const std::vector<Rgba>& global, const std::vector<GifFrameLayout>& frames) {
  ByteWriter w;
  w.Str("GIF89a").U16(static_cast<unsigned>(screenW)).U16(static_cast<unsigned>(screenH));
  // In the packed screen byte, 0x80 marks a global table and the low three bits hold its bit count
  // minus one. The background index and aspect bytes are 0.
  w.U8(global.empty() ? 0 : 0x80 | static_cast<unsigned>(TableBits(global.size()) - 1)).U8(0).U8(0);
  if (!global.empty()) PutTable(w, global);
  for (const auto& f : frames) {
    // A graphic control block is written only when there is a transparent index or a disposal
    // method. The frame delay is fixed at 10.
    if (f.transparent >= 0 || f.disposal) {
      w.U8(0x21).U8(0xF9).U8(4);
      w.U8(static_cast<unsigned>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0))).U16(10);
      w.U8(f.transparent >= 0 ? static_cast<unsigned>(f.transparent) : 0).U8(0);
    }
    // 0x2C starts the image descriptor, followed by the frame's position and size.
    w.U8(0x2C).U16(static_cast<unsigned>(f.left)).U16(static_cast<unsigned>(f.top));
    w.U16(static_cast<unsigned>(f.width)).U16(static_cast<unsigned>(f.height));
    // 0x40 marks an interlaced frame. A local table adds 0x80 and its size bits, as for the global
    // table.
    unsigned flags = f.interlaced ? 0x40 : 0;
    if (!f.localTable.empty()) flags |= 0x80 | static_cast<unsigned>(TableBits(f.localTable.size()) - 1);
    w.U8(flags);
    if (!f.localTable.empty()) PutTable(w, f.localTable);
    std::vector<std::uint8_t> order = f.indices;
    if (f.interlaced) {
      order.clear();
      // Rows are sent in the four interlace passes, starting at rows 0, 4, 2 and 1 with steps 8,
      // 8, 4 and 2. A 5-row frame is therefore sent as rows 0, 4, 2, 1, 3.
      static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = kStart[p]; y < f.height; y += kStep[p])
          for (int x = 0; x < f.width; ++x) order.push_back(f.indices[static_cast<std::size_t>(y * f.width + x)]);
    }
    const std::size_t tableSize = f.localTable.empty() ? global.size() : f.localTable.size();
    // A nonzero codeSize overrides the derived one. Otherwise the minimum code size follows the
    // table's bit count but is never below 2.
    const int codeSize = f.codeSize ? f.codeSize : std::max(2, TableBits(tableSize));
    w.U8(static_cast<unsigned>(codeSize));
    const ByteVec data = GifLzw(order, codeSize);
    // Data goes out in sub-blocks of at most 255 bytes, each preceded by its length. 300 bytes
    // become blocks of 255 and 45, then a zero byte ends the frame.
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - at);
      w.U8(static_cast<unsigned>(n));
      w.bytes.insert(w.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    w.U8(0);
  }
  // 0x3B ends the file.
  w.U8(0x3B);
  return w.bytes;
}

namespace {
// libpng passes each piece of output here. The io pointer is the ByteVec that was given to
// png_set_write_fn.
void PngWriteFn(png_structp p, png_bytep d, png_size_t n) {
  auto* out = static_cast<ByteVec*>(png_get_io_ptr(p));
  out->insert(out->end(), d, d + n);
}
// Output goes to memory, so flushing has nothing to do.
void PngFlushFn(png_structp) {}
bool WritePngCore(png_structp p, png_infop info, const PngLayout* s, ByteVec* out, png_bytepp rows) {
  // libpng reports errors by longjmp back to this setjmp. The function then returns false, and
  // MakePng destroys the structs.
  if (setjmp(png_jmpbuf(p))) return false;
  png_set_write_fn(p, out, PngWriteFn, PngFlushFn);
  png_set_IHDR(p, info, static_cast<png_uint_32>(s->width), static_cast<png_uint_32>(s->height), s->depth,
               s->colourType, s->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Fixed arrays of 256 entries, so the palette must hold at most 256 colours.
  png_color pal[256];
  png_byte alpha[256];
  if (!s->palette.empty()) {
    for (std::size_t i = 0; i < s->palette.size(); ++i) {
      pal[i] = png_color{s->palette[i].r, s->palette[i].g, s->palette[i].b};
      alpha[i] = s->palette[i].a;
    }
    png_set_PLTE(p, info, pal, static_cast<int>(s->palette.size()));
    bool anyAlpha = false;
    for (const auto& c : s->palette) anyAlpha |= c.a != 255;
    // A tRNS chunk for the palette is written only if some entry is not fully opaque.
    if (anyAlpha) png_set_tRNS(p, info, alpha, static_cast<int>(s->palette.size()), nullptr);
  }
  png_color_16 trans{};
  // A trnsGrey or trnsR value of 0 or more selects a grey or colour key for transparency.
  if (s->trnsGrey >= 0) {
    trans.gray = static_cast<png_uint_16>(s->trnsGrey);
    png_set_tRNS(p, info, nullptr, 0, &trans);
  }
  if (s->trnsR >= 0) {
    trans.red = static_cast<png_uint_16>(s->trnsR);
    trans.green = static_cast<png_uint_16>(s->trnsG);
    trans.blue = static_cast<png_uint_16>(s->trnsB);
    png_set_tRNS(p, info, nullptr, 0, &trans);
  }
  png_write_info(p, info);
  // Makes png_write_image write all seven interlace passes from the full rows.
  if (s->interlaced) png_set_interlace_handling(p);
  png_write_image(p, rows);
  png_write_end(p, info);
  return true;
}
}  // namespace

ByteVec MakePng(const PngLayout& layout) {
  ByteVec out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // Rows are copied because libpng takes non-const row pointers. ptrs point into this copy, which
  // lives until the write is done.
  std::vector<ByteVec> rows = layout.rows;
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  const bool ok = WritePngCore(p, info, &layout, &out, ptrs.data());
  // The structs are destroyed before the throw, so a failed write holds on to nothing.
  png_destroy_write_struct(&p, &info);
  if (!ok) throw std::runtime_error("test PNG writer failed");
  return out;
}

namespace {
// Pixels are packed top row first, w times components bytes per row, with no padding.
bool WriteJpegCore(jpeg_compress_struct* c, int w, int h, JpegKind kind, const std::uint8_t* px, int quality) {
  c->image_width = static_cast<JDIMENSION>(w);
  c->image_height = static_cast<JDIMENSION>(h);
  switch (kind) {
    case JpegKind::Grey:
      c->input_components = 1;
      c->in_color_space = JCS_GRAYSCALE;
      break;
    case JpegKind::Rgb:
    case JpegKind::RgbProgressive:
      c->input_components = 3;
      c->in_color_space = JCS_RGB;
      break;
    case JpegKind::Cmyk:
    case JpegKind::Ycck:
      c->input_components = 4;
      c->in_color_space = JCS_CMYK;
      break;
  }
  // jpeg_set_defaults reads in_color_space, so the colour fields must be set before it is called.
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  // The input stays CMYK; only the colour space stored in the file becomes YCCK.
  if (kind == JpegKind::Ycck) jpeg_set_colorspace(c, JCS_YCCK);
  if (kind == JpegKind::RgbProgressive) jpeg_simple_progression(c);
  jpeg_start_compress(c, TRUE);
  const std::size_t stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(c->input_components);
  while (c->next_scanline < c->image_height) {
    // The row pointer is taken from next_scanline, which each jpeg_write_scanlines call moves on
    // by one.
    JSAMPROW row = const_cast<JSAMPROW>(px + c->next_scanline * stride);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}
}  // namespace

ByteVec MakeJpeg(int w, int h, JpegKind kind, const ByteVec& pixels, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer and sets buf and size once compression finishes.
  // Freeing buf is then up to the caller.
  jpeg_mem_dest(&c, &buf, &size);
  WriteJpegCore(&c, w, h, kind, pixels.data(), quality);
  // The bytes are copied out before the buffer is freed.
  ByteVec out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

ByteVec MakeTiff(const std::vector<TiffPage>& pages) {
  TempDir dir;
  const std::string path = dir.File("t.tif");
  // libtiff writes to a path, hence the temporary directory. It is removed when dir goes out of
  // scope, which happens after ReadBytes has built the result.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("test TIFF writer failed");
  for (const auto& pg : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(pg.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(pg.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(pg.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(pg.samplesPerPixel));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(pg.photometric));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(pg.compression));
    if (pg.extraSample >= 0) {
      std::uint16_t v = static_cast<std::uint16_t>(pg.extraSample);
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &v);
    }
    if (!pg.colormap.empty()) {
      // colormap holds all the red values, then all the green, then all the blue, n of each.
      const std::size_t n = pg.colormap.size() / 3;
      std::vector<std::uint16_t> map = pg.colormap;
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    if (pg.tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
      // Bytes per pixel assumes whole bytes per pixel: 8 bits times 3 samples gives 3.
      const std::size_t bpp = static_cast<std::size_t>(pg.bitsPerSample * pg.samplesPerPixel / 8);
      ByteVec tile(16 * 16 * bpp);
      // Writes 16 x 16 tiles, leaving parts past the right or bottom edge as zero. A 20 x 20 page
      // gives four tiles, and the right-hand ones copy 4 columns each.
      for (int ty = 0; ty < pg.height; ty += 16)
        for (int tx = 0; tx < pg.width; tx += 16) {
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = 0; y < 16 && ty + y < pg.height; ++y)
            for (int x = 0; x < 16 && tx + x < pg.width; ++x)
              std::memcpy(tile.data() + (static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)) * bpp,
                          pg.rows[static_cast<std::size_t>(ty + y)].data() + static_cast<std::size_t>(tx + x) * bpp,
                          bpp);
          TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
        }
    } else {
      // Two rows per strip, so pages taller than two rows get several strips.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
      for (int y = 0; y < pg.height; ++y) {
        // Each row is copied because TIFFWriteScanline takes a non-const buffer.
        ByteVec row = pg.rows[static_cast<std::size_t>(y)];
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
      }
    }
    // Ends the page, and the next pass of the loop starts a new directory, so the file gets one
    // page per TiffPage.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ReadBytes(path);
}

TempDir::TempDir() {
  // mkdtemp fills in the X's in place, so the string must be writable. A failure throws.
  std::string templ = (std::filesystem::temp_directory_path() / "sigilloro-test-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}
TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, const ByteVec& bytes) {
  // Replaces the file if it already exists.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ByteVec ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes. A missing file gives an empty vector.
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace sg::test
