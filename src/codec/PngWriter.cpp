// The PNG writer over libpng: palette layouts as indexed PNG with their own
// palette, every other layout as 8-bit RGB. The setjmp libpng needs lives in
// EncodeRows alone, which owns nothing with a destructor.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
  // Gives row y in PNG byte order; must not throw.
  const std::uint8_t* (*row)(void* ctx, int y) noexcept;
  void* rowCtx;
  int fd;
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
  const std::uint32_t length = (std::uint32_t{icc[0]} << 24) | (std::uint32_t{icc[1]} << 16) |
                               (std::uint32_t{icc[2]} << 8) | icc[3];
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
  while (size > 0) {
    ssize_t k = ::write(job->fd, data, size);
    if (k < 0) {
      if (errno == EINTR) continue;
      job->writeErrno = errno;
      png_error(png, "write failed");
    }
    data += k;
    size -= static_cast<png_size_t>(k);
  }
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height),
               job->bitDepth, job->colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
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
  for (int y = 0; y < job->height; ++y) {
    png_const_bytep row = job->row(job->rowCtx, y);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct RgbRows {
  const TBitmap* bmp;
  std::vector<std::uint8_t> buffer;
};
const std::uint8_t* RgbRow(void* ctx, int y) noexcept {
  auto* r = static_cast<RgbRows*>(ctx);
  codec::RowToRGB(*r->bmp, y, r->buffer.data());
  return r->buffer.data();
}
const std::uint8_t* PaletteRow(void* ctx, int y) noexcept { return static_cast<const TBitmap*>(ctx)->ScanLine(y); }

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

void WritePngFile(const TBitmap& bmp, const std::string& path) {
  if (bmp.Empty()) codec::ThrowWriteError(path, "the picture is empty");
  AtomicFile file(path);

  auto job = std::make_unique<PngJob>();
  job->width = bmp.Width();
  job->height = bmp.Height();
  job->fd = file.Fd();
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
  RgbRows rgb{&bmp, {}};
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
    job->row = PaletteRow;
    job->rowCtx = const_cast<TBitmap*>(&bmp);
  } else {
    rgb.buffer.resize(static_cast<std::size_t>(bmp.Width()) * 3);
    job->bitDepth = 8;
    job->colorType = PNG_COLOR_TYPE_RGB;
    job->row = RgbRow;
    job->rowCtx = &rgb;
  }
  if (!EncodeRows(job.get())) {
    if (job->writeErrno != 0) codec::ThrowWriteError(path, std::strerror(job->writeErrno));
    codec::ThrowWriteError(path, std::string("PNG error (") + job->message + ")");
  }
  file.Commit();
}

}  // namespace sg
