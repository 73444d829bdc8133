// PNG reading over libpng. As with libjpeg, the calls that may longjmp live in
// plain functions; the error text comes out in the job and is thrown after.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "codec/Decoders.h"

namespace sg::codec {

namespace {

// State shared by DecodePng, the step helpers and the libpng callbacks, which reach it through the
// error and io pointers. ReadHeader fills the header fields, and OnError fills message.
struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  char message[256] = {0};
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  bool trns = false;
};

// Records the text, then longjmps back to the setjmp of whichever helper is running. That helper
// returns false, so its caller can throw outside libpng.
void OnError(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "PNG image is not valid");
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // Written as a subtraction because pos never passes size, so the test cannot overflow. A read
  // past the end becomes a libpng error through OnError.
  if (n > job->size - job->pos) png_error(png, "Read past the end of the PNG data");
  std::memcpy(out, job->data + job->pos, n);
  job->pos += n;
}

bool ReadHeader(PngJob* job) {
  // Each helper sets its own jump point, since a longjmp may only return into a frame that is
  // still live.
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_read_fn(job->png, job, OnRead);
  // Lifts libpng's width and height limit to the largest int, because the size check is CheckSize
  // in DecodePng. Chunk allocations are capped at 64 MiB.
  png_set_user_limits(job->png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_malloc_max(job->png, 64u * 1024 * 1024);
  png_read_info(job->png, job->info);
  png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->depth, &job->colour, &job->interlace, nullptr,
               nullptr);
  // tRNS is recorded here because it decides the output layout before any transform is set.
  job->trns = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  return true;
}

// Transformations for the chosen layout: `index` keeps palette or grey values
// one byte a pixel; otherwise BGR or BGRA bytes, 8 bits a channel.
bool SetTransforms(PngJob* job, bool index, bool alpha) {
  // The BGR path expands palette, low-depth grey and tRNS to full channels, scales 16 bits to 8
  // and widens grey to RGB. Interlace handling lets png_read_image return whole rows.
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_structp p = job->png;
  if (index) {
    png_set_packing(p);
    if (job->depth == 16) png_set_scale_16(p);
  } else {
    png_set_expand(p);
    png_set_scale_16(p);
    if (job->colour == PNG_COLOR_TYPE_GRAY || job->colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(p);
    png_set_bgr(p);
    if (!alpha) png_set_strip_alpha(p);
  }
  png_set_interlace_handling(p);
  png_read_update_info(p, job->info);
  return true;
}

bool ReadImage(PngJob* job, png_bytepp rows) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_read_image(job->png, rows);
  png_read_end(job->png, nullptr);
  return true;
}

// Each entry is scaled by its tRNS alpha with rounding: red 200 at alpha 128 gives
// (200*128+127)/255 = 100. DecodePng calls this only without tRNS, where a is 255 and every entry
// comes out unchanged.
bool ReadPalette(PngJob* job, std::vector<TRGBQuad>* out) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_colorp pal = nullptr;
  int n = 0;
  // A missing PLTE gives an empty palette instead of an error.
  if (png_get_PLTE(job->png, job->info, &pal, &n) == 0) n = 0;
  png_bytep alpha = nullptr;
  int na = 0;
  if (job->trns) png_get_tRNS(job->png, job->info, &alpha, &na, nullptr);
  out->resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    unsigned a = (alpha && i < na) ? alpha[i] : 255;
    (*out)[static_cast<std::size_t>(i)] = TRGBQuad{static_cast<std::uint8_t>((pal[i].blue * a + 127) / 255),
                                                   static_cast<std::uint8_t>((pal[i].green * a + 127) / 255),
                                                   static_cast<std::uint8_t>((pal[i].red * a + 127) / 255), 0};
  }
  return true;
}

struct PngHolder {
  PngJob job;
  // Frees the libpng structures on every exit, including throws from Fail and CheckSize. The info
  // structure is passed only once it exists.
  ~PngHolder() {
    if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  }
};

// Called outside any setjmp frame, so the exception unwinds normally. An empty message means
// libpng gave no text.
[[noreturn]] void Fail(const PngJob& job) {
  throw EInvalidGraphic(job.message[0] ? job.message : "PNG image is not valid");
}

// Deflate turns at most 2 bits into 258 bytes: no zlib stream expands more
// than 1032 times (plus its few bytes of framing).
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The bytes of all IDAT chunks, as far as the data holds them.
std::uint64_t ImageDataBytes(Bytes d) {
  std::uint64_t total = 0;
  // Chunks follow the 8-byte signature, and each is a 4-byte length, a 4-byte type, the body and a
  // 4-byte CRC. A body cut short by the end of the data counts only its present bytes.
  std::size_t pos = 8;
  while (d.size() - pos >= 8) {
    const std::uint32_t length = (static_cast<std::uint32_t>(d[pos]) << 24) |
                                 (static_cast<std::uint32_t>(d[pos + 1]) << 16) |
                                 (static_cast<std::uint32_t>(d[pos + 2]) << 8) | d[pos + 3];
    const std::size_t body = pos + 8;
    const std::size_t available = std::min<std::size_t>(length, d.size() - body);
    if (std::memcmp(d.data() + pos + 4, "IDAT", 4) == 0) total += available;
    // Stops at IEND, at a truncated body, or when no full CRC follows. Otherwise pos never passes
    // the data size, which keeps the loop test from wrapping.
    if (std::memcmp(d.data() + pos + 4, "IEND", 4) == 0 || available < length || d.size() - body - available < 4) break;
    pos = body + available + 4;
  }
  return total;
}

}  // namespace

bool PngHeader(Bytes d, int& w, int& h, int& bits) {
  // The 33 bytes cover the signature, the IHDR length and type, its 13-byte body and its CRC. The
  // fields are read straight from fixed offsets, without libpng.
  if (d.size() < 33 || png_sig_cmp(d.data(), 0, 8) != 0) return false;
  auto be = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(d[at]) << 24) | (static_cast<std::uint32_t>(d[at + 1]) << 16) |
           (static_cast<std::uint32_t>(d[at + 2]) << 8) | d[at + 3];
  };
  if (std::memcmp(d.data() + 12, "IHDR", 4) != 0) return false;
  const std::uint32_t uw = be(16), uh = be(20);
  if (uw > 0x7FFFFFFF || uh > 0x7FFFFFFF) return false;
  w = static_cast<int>(uw);
  h = static_cast<int>(uh);
  const int depth = d[24], colour = d[25];
  // Colour types 0 and 3 have one channel, so 8-bit RGBA gives bits 32 and an 8-bit palette gives
  // 8.
  const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  bits = depth * channels;
  return true;
}

void DecodePng(Bytes data, TBitmap& bmp) {
  PngHolder holder;
  PngJob& job = holder.job;
  job.data = data.data();
  job.size = data.size();
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) throw EInvalidGraphic("PNG image is not valid");
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
  if (!job.png) throw EInvalidGraphic("PNG image is not valid");
  job.info = png_create_info_struct(job.png);
  if (!job.info) throw EInvalidGraphic("PNG image is not valid");
  if (!ReadHeader(&job)) Fail(job);
  CheckSize(job.width, job.height);
  const int w = static_cast<int>(job.width), h = static_cast<int>(job.height);
  // A header may claim any size; before a byte of the picture is allocated,
  // the compressed data must be able to fill it.
  const int channels = job.colour == PNG_COLOR_TYPE_RGB          ? 3
                       : job.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : job.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                 : 1;
  const std::uint64_t rawBytes =
      (static_cast<std::uint64_t>(job.width) * static_cast<std::uint64_t>(job.depth * channels) + 7) / 8 * job.height;
  // rawBytes counts the unfiltered rows without their filter bytes. For 10000x10000 8-bit RGB it
  // is 300000000, so a file with fewer than about 290700 bytes of IDAT is rejected. The 1024
  // leaves room for small images.
  if (ImageDataBytes(data) * kMaxDeflateRatio + 1024 < rawBytes) throw EInvalidGraphic("Not enough image data");

  // Palette pictures keep their own palette; grey without transparency keeps
  // its grey levels as a palette; everything else is 24 or 32 bits. A palette
  // with transparent entries becomes 32 bits with alpha, so a logo chosen as
  // watermark keys out its transparent area instead of showing a black box.
  const bool palette = job.colour == PNG_COLOR_TYPE_PALETTE && !job.trns;
  const bool grey = job.colour == PNG_COLOR_TYPE_GRAY && !job.trns;
  const bool alpha = !palette && !grey &&
                     (job.trns || job.colour == PNG_COLOR_TYPE_GRAY_ALPHA || job.colour == PNG_COLOR_TYPE_RGB_ALPHA);
  const bool index = palette || grey;
  if (!SetTransforms(&job, index, alpha)) Fail(job);

  if (!index) {
    PrepareBitmap(bmp, w, h, alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    // libpng writes straight into the bitmap's scanlines, so the 24 and 32-bit paths make no copy.
    for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = bmp.ScanLine(y);
    if (!ReadImage(&job, rows.data())) {
      bmp.SetSize(0, 0);
      Fail(job);
    }
    if (alpha) {
      bool translucent = false;
      for (int y = 0; y < h; ++y) translucent |= FlattenOntoBlack(bmp.ScanLine(y), static_cast<std::size_t>(w));
      bmp.SetAlphaValid(true);
      (void)translucent;
    }
    return;
  }

  const int depth = job.depth == 16 ? 8 : job.depth;
  // 16-bit grey was already scaled to 8 bits. The bitmap layouts are 1, 4 and 8 bits only, so
  // 2-bit samples are stored at 4 bits a pixel.
  const int bits = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
  std::vector<TRGBQuad> pal;
  if (palette) {
    if (!ReadPalette(&job, &pal)) Fail(job);
  } else if (depth == 2) {
    pal = GreyPalette(2);
  } else {
    pal = GreyPalette(depth);
  }
  // One byte a pixel, because png_set_packing unpacks the samples. The bitmap's packed rows are
  // built from this buffer afterwards.
  std::vector<png_byte> buffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  std::vector<png_bytep> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = buffer.data() + static_cast<std::size_t>(y) * w;
  if (!ReadImage(&job, rows.data())) Fail(job);
  PrepareBitmap(bmp, w, h,
                bits == 1   ? TPixelFormat::pf1bit
                : bits == 4 ? TPixelFormat::pf4bit
                            : TPixelFormat::pf8bit,
                std::move(pal));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    const png_byte* src = rows[static_cast<std::size_t>(y)];
    if (bits == 8) {
      std::memcpy(row, src, static_cast<std::size_t>(w));
    } else {
      // The whole row, padding included, is zeroed before PutIndex places each index.
      std::memset(row, 0, static_cast<std::size_t>(bmp.BytesPerLine()));
      for (int x = 0; x < w; ++x) PutIndex(row, bits, x, src[x]);
    }
  }
}

}  // namespace sg::codec
