// The PNG writer over libpng: palette layouts as indexed PNG with their own
// palette, every other layout as 8-bit RGB. libpng writes the chunks around
// the pixels; the pixels themselves are filtered here and deflated as one
// stream by libdeflate, several times faster than zlib at the same size. The
// setjmp libpng needs lives in EncodeRows alone, which owns nothing with a
// destructor.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codec/ByteSink.h"
#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "gfx/Exception.h"
#include "gfx/PictureMetadata.h"

namespace sg {
namespace {

struct PngJob {
  int width;
  int height;
  int bitDepth;
  int colorType;
  const png_color* palette;
  int paletteSize;
  // The zlib stream of the filtered rows, the content of the IDAT chunks.
  const std::uint8_t* idat;
  std::size_t idatSize;
  codec::ByteSink* sink;
  int writeErrno;
  char message[256];
  // Metadata to carry (eXIf, iCCP, iTXt XMP); null for none.
  const PictureMetadata* metadata;
  png_text xmp;
};

// An RGB profile whose header states its own length: libpng refuses others
// with an error that would end the whole file.
bool FitsPng(const std::vector<std::uint8_t>& icc) {
  if (icc.size() < 132) return false;
  const std::uint32_t length =
      (std::uint32_t{icc[0]} << 24) | (std::uint32_t{icc[1]} << 16) | (std::uint32_t{icc[2]} << 8) | icc[3];
  return length == icc.size() && icc[16] == 'R' && icc[17] == 'G' && icc[18] == 'B' && icc[19] == ' ';
}

void OnError(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  job->writeErrno = job->sink->Write(data, size);
  if (job->writeErrno != 0) png_error(png, "write failed");
}
void OnFlush(png_structp) {}

bool EncodeRows(PngJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, OnError, OnWarning);
  if (!png) {
    std::snprintf(job->message, sizeof job->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(job->message, sizeof job->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job, OnWrite, OnFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), job->bitDepth,
               job->colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job->colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, job->palette, job->paletteSize);
  if (const PictureMetadata* m = job->metadata) {
    png_set_benign_errors(png, 1);
    if (!m->exif.empty() && m->exif.size() <= 0x7FFFFFFF)
      png_set_eXIf_1(png, info, static_cast<png_uint_32>(m->exif.size()), const_cast<png_bytep>(m->exif.data()));
    if (FitsPng(m->icc))
      png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, m->icc.data(),
                   static_cast<png_uint_32>(m->icc.size()));
    if (!m->xmp.empty()) png_set_text(png, info, &job->xmp, 1);
  }
  png_write_info(png, info);
  // libpng only ends a file whose rows it compressed itself, so the end
  // chunk is written here as well.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  for (std::size_t at = 0; at < job->idatSize; at += kChunk)
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), job->idat + at,
                    std::min(kChunk, job->idatSize - at));
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Filter types of a row.
enum : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterPaeth = 4 };

// Filters one row of `n` bytes (`bpp` bytes a pixel) against the row above
// (`up`, zeros for the first row) with Sub, Up and Paeth, and keeps the one
// whose bytes, read as signed, have the least sum of magnitudes: the usual
// heuristic, on three filters only, which is where photographs find their
// best row. Returns the filter type; the filtered bytes are in `out`.
std::uint8_t FilterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp,
                       std::uint8_t* out, std::uint8_t* sub, std::uint8_t* vert, std::uint8_t* paeth) {
  auto magnitude = [](std::uint8_t v) { return static_cast<unsigned>(v < 128 ? v : 256 - v); };
  unsigned sumSub = 0, sumUp = 0, sumPaeth = 0;
  for (std::size_t i = 0; i < bpp && i < n; ++i) {
    sub[i] = row[i];
    vert[i] = static_cast<std::uint8_t>(row[i] - up[i]);
    paeth[i] = static_cast<std::uint8_t>(row[i] - up[i]);  // left and upper left are 0: Paeth picks up
  }
  for (std::size_t i = bpp; i < n; ++i) {
    const int a = row[i - bpp], b = up[i], c = up[i - bpp];
    sub[i] = static_cast<std::uint8_t>(row[i] - a);
    vert[i] = static_cast<std::uint8_t>(row[i] - b);
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pc = a + b - 2 * c > 0 ? a + b - 2 * c : 2 * c - a - b;
    const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    paeth[i] = static_cast<std::uint8_t>(row[i] - pred);
  }
  for (std::size_t i = 0; i < n; ++i) {
    sumSub += magnitude(sub[i]);
    sumUp += magnitude(vert[i]);
    sumPaeth += magnitude(paeth[i]);
  }
  std::uint8_t type = kFilterPaeth;
  const std::uint8_t* best = paeth;
  if (sumSub < sumPaeth && sumSub <= sumUp) {
    type = kFilterSub;
    best = sub;
  } else if (sumUp < sumPaeth) {
    type = kFilterUp;
    best = vert;
  }
  std::memcpy(out, best, n);
  return type;
}

// The zlib stream of the whole picture's filtered rows. `row` gives row y
// in PNG byte order, `rowBytes` long; palette rows stay unfiltered, as
// filters only help where neighbouring values are close.
template <typename RowFn>
std::vector<std::uint8_t> DeflatedRows(int height, std::size_t rowBytes, std::size_t bpp, bool filter, RowFn row) {
  const std::size_t h = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> raw(h * (rowBytes + 1));
  std::vector<std::uint8_t> scratch(filter ? 5 * rowBytes : 0);
  std::uint8_t* prev = scratch.data();
  std::uint8_t* cur = prev + rowBytes;
  std::uint8_t* sub = cur + rowBytes;
  std::uint8_t* vert = sub + rowBytes;
  std::uint8_t* paeth = vert + rowBytes;
  if (filter) std::fill_n(prev, rowBytes, std::uint8_t{0});
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* out = raw.data() + y * (rowBytes + 1);
    if (!filter) {
      out[0] = kFilterNone;
      row(static_cast<int>(y), out + 1);
      continue;
    }
    row(static_cast<int>(y), cur);
    out[0] = FilterRow(cur, prev, rowBytes, bpp, out + 1, sub, vert, paeth);
    std::swap(prev, cur);
  }

  // Level 4: on photographs within a few percent of zlib's default size
  // (smaller, with the filter choice above) at a fifth of its time.
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(4));
  if (!compressor) throw std::bad_alloc();
  std::vector<std::uint8_t> zlib(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), zlib.data(), zlib.size());
  zlib.resize(size);
  return zlib;
}

// Highest palette index a pixel uses, so the palette written covers it.
int HighestIndex(const TBitmap& bmp) {
  const int bits = bmp.BitsPerPixel();
  const int mask = (1 << bits) - 1;
  int top = 0;
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      const int bit = x * bits;
      const int v = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
      top = std::max(top, v);
    }
  }
  return top;
}

}  // namespace

void EncodePng(const TBitmap& bmp, codec::ByteSink& sink) {
  if (bmp.Empty()) codec::ThrowWriteError(sink.Name(), "the picture is empty");

  auto job = std::make_unique<PngJob>();
  job->width = bmp.Width();
  job->height = bmp.Height();
  job->sink = &sink;
  job->metadata = bmp.Metadata();
  std::string xmp;
  if (job->metadata && !job->metadata->xmp.empty()) {
    xmp.assign(job->metadata->xmp.begin(), job->metadata->xmp.end());
    job->xmp.compression = PNG_ITXT_COMPRESSION_NONE;
    job->xmp.key = const_cast<char*>("XML:com.adobe.xmp");
    job->xmp.text = xmp.data();
    job->xmp.itxt_length = xmp.size();
    job->xmp.lang = const_cast<char*>("");
    job->xmp.lang_key = const_cast<char*>("");
  }
  std::vector<png_color> palette;
  std::vector<std::uint8_t> idat;
  const int bits = bmp.BitsPerPixel();
  if (bits <= 8 && !bmp.Palette().empty()) {
    for (const TRGBQuad& q : bmp.Palette()) palette.push_back(png_color{q.rgbRed, q.rgbGreen, q.rgbBlue});
    const std::size_t needed = static_cast<std::size_t>(HighestIndex(bmp)) + 1;
    if (palette.size() < needed) palette.resize(needed, png_color{0, 0, 0});
    palette.resize(std::min(palette.size(), std::size_t{1} << bits));
    job->bitDepth = bits;
    job->colorType = PNG_COLOR_TYPE_PALETTE;
    job->palette = palette.data();
    job->paletteSize = static_cast<int>(palette.size());
    const std::size_t rowBytes = (static_cast<std::size_t>(bmp.Width()) * static_cast<std::size_t>(bits) + 7) / 8;
    idat = DeflatedRows(bmp.Height(), rowBytes, 1, false,
                        [&](int y, std::uint8_t* out) { std::memcpy(out, bmp.ScanLine(y), rowBytes); });
  } else {
    job->bitDepth = 8;
    job->colorType = PNG_COLOR_TYPE_RGB;
    idat = DeflatedRows(bmp.Height(), static_cast<std::size_t>(bmp.Width()) * 3, 3, true,
                        [&](int y, std::uint8_t* out) { codec::RowToRGB(bmp, y, out); });
  }
  job->idat = idat.data();
  job->idatSize = idat.size();
  if (!EncodeRows(job.get())) {
    if (job->writeErrno != 0) codec::ThrowWriteError(sink.Name(), std::strerror(job->writeErrno));
    codec::ThrowWriteError(sink.Name(), std::string("PNG error (") + job->message + ")");
  }
}

void WritePngFile(const TBitmap& bmp, const std::string& path) {
  if (bmp.Empty()) codec::ThrowWriteError(path, "the picture is empty");
  codec::FileSink sink(path);
  EncodePng(bmp, sink);
  codec::CommitEncodedFile(sink);
}

}  // namespace sg
