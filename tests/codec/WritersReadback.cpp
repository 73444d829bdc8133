/*
 * Decodes files with libjpeg, libpng and libtiff into the header's fact structures. Each decoded
 * picture becomes a Decoded holding top-row-first RGB triples. Any failure is reported by leaving
 * `pixels.ok` false; nothing throws. For JPEG, ReadJpeg opens the file and hands it to DecodeJpeg,
 * which uses setjmp and a replacement error_exit so libjpeg errors return false, and gets its
 * output buffer through the GrowJpeg callback. For PNG, the whole file is loaded into memory, its
 * chunks are walked for the IHDR fields and the PLTE size, and then the libpng simplified API
 * converts it to RGB. For TIFF, each directory becomes one TiffPageRead holding its tags and an
 * RGBA raster reduced to RGB.
 */
#include "codec/WritersReadback.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace sg::test {
namespace {

// `pub` comes first so the jpeg_error_mgr pointer stored in `cinfo.err` can be cast back to the
// whole JpegError.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// Replaces the default error_exit, which ends the process, with a jump back to the setjmp in
// DecodeJpeg.
void JpegErrorExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

// Plain C shape: nothing here has a destructor, so longjmp is safe.
bool DecodeJpeg(std::FILE* f, JpegFacts* facts, std::uint8_t* (*grow)(JpegFacts*, std::size_t)) {
  jpeg_decompress_struct cinfo;
  // Zeroed so that destroying in the error branch acts on defined contents even if the jump comes
  // from jpeg_create_decompress.
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  // Returns 0 when first reached. Any later libjpeg error jumps back here with 1, and the decoder
  // is destroyed before reporting false.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  facts->components = cinfo.num_components;
  facts->progressive = cinfo.progressive_mode != 0;
  // Starts true, and any value other than 1 in any present table clears it. Unused table slots are
  // null and are skipped.
  facts->allQuantOne = true;
  for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
    if (!cinfo.quant_tbl_ptrs[t]) continue;
    for (int i = 0; i < DCTSIZE2; ++i)
      if (cinfo.quant_tbl_ptrs[t]->quantval[i] != 1) facts->allQuantOne = false;
  }
  // Requests RGB output, so each pixel is 3 bytes whatever the file's component count.
  cinfo.out_color_space = JCS_RGB;
  cinfo.do_fancy_upsampling = FALSE;  // edges between flat blocks stay sharp
  jpeg_start_decompress(&cinfo);
  // Packed buffer of width × height × 3 bytes, so 32 × 16 gives 1536.
  std::uint8_t* out = grow(facts, static_cast<std::size_t>(cinfo.output_width) * cinfo.output_height * 3);
  facts->pixels.width = static_cast<int>(cinfo.output_width);
  facts->pixels.height = static_cast<int>(cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline is read straight into its own row of the packed buffer.
    JSAMPROW row = out + static_cast<std::size_t>(cinfo.output_scanline) * cinfo.output_width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Resizes and zeroes the RGB vector and hands back its storage, so the vector is only handled
// outside DecodeJpeg.
std::uint8_t* GrowJpeg(JpegFacts* f, std::size_t n) {
  f->pixels.rgb.assign(n, 0);
  return f->pixels.rgb.data();
}

// Discards every libtiff message and returns 1, so failed reads print nothing.
int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

JpegFacts ReadJpeg(const std::string& path) {
  JpegFacts facts;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // When the file cannot be opened, `pixels.ok` stays false and the other fields keep their
  // defaults.
  if (!f) return facts;
  facts.pixels.ok = DecodeJpeg(f, &facts, GrowJpeg);
  std::fclose(f);
  return facts;
}

PngFacts ReadPng(const std::string& path) {
  PngFacts facts;
  // Header facts straight from IHDR and PLTE.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return facts;
  std::vector<std::uint8_t> bytes;
  int ch;
  while ((ch = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(ch));
  std::fclose(f);
  // 33 bytes is the 8-byte signature plus a complete IHDR chunk. Bit depth and colour type sit at
  // 24 and 25, after 8 + 8 + 4 + 4 bytes.
  if (bytes.size() < 33) return facts;
  facts.bitDepth = bytes[24];
  facts.colorType = bytes[25];
  // Each chunk is a big-endian length, a 4-byte type, the data and a 4-byte CRC, hence the step of
  // 12 + len. PLTE entries are 3 bytes each, so a length of 48 means 16 entries.
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t len = (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    if (std::memcmp(&bytes[at + 4], "PLTE", 4) == 0) facts.paletteSize = static_cast<int>(len / 3);
    at += 12 + len;
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return facts;
  // The format is set after the header read, so PNG_IMAGE_SIZE and finish_read both use 3 bytes a
  // pixel, expanding indexed and low-depth data to RGB.
  image.format = PNG_FORMAT_RGB;
  facts.pixels.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, facts.pixels.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return facts;
  }
  facts.pixels.width = static_cast<int>(image.width);
  facts.pixels.height = static_cast<int>(image.height);
  facts.pixels.ok = true;
  return facts;
}

std::vector<TiffPageRead> ReadTiff(const std::string& path) {
  std::vector<TiffPageRead> pages;
  // The quiet handlers are installed before opening, so open failures and page problems print
  // nothing.
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietTiff, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return pages;
  // Reads the current directory first, then TIFFReadDirectory moves to the next one and the loop
  // ends when none is left.
  do {
    TiffPageRead p;
    std::uint32_t w = 0, h = 0;
    std::uint16_t v = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // Without these tags, photometric and compression stay at −1.
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v)) p.photometric = v;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &v)) p.compression = v;
    // The defaulted reads give the format's default when the tag is absent.
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &v)) p.bitsPerSample = v;
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &v)) p.samplesPerPixel = v;
    std::uint16_t *r, *g, *b;
    if (p.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
      p.colorMapEntries = 1 << p.bitsPerSample;
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
    // Top-left orientation makes row 0 the top row, as Decoded expects. Each packed value is split
    // into red, green and blue, and alpha is dropped.
    if (w > 0 && h > 0 && TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      p.pixels.width = static_cast<int>(w);
      p.pixels.height = static_cast<int>(h);
      p.pixels.rgb.reserve(raster.size() * 3);
      for (std::uint32_t px : raster) {
        p.pixels.rgb.push_back(static_cast<std::uint8_t>(TIFFGetR(px)));
        p.pixels.rgb.push_back(static_cast<std::uint8_t>(TIFFGetG(px)));
        p.pixels.rgb.push_back(static_cast<std::uint8_t>(TIFFGetB(px)));
      }
      p.pixels.ok = true;
    }
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

}  // namespace sg::test
