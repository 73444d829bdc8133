// TIFF reading over libtiff's RGBA interface, from memory, every page. The
// layout follows the page: bilevel, palette and grey pages keep an index
// layout with their own palette, the rest become 24 or 32 bits.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "codec/Decoders.h"

namespace sg::codec {

namespace {

// libtiff stops counting directories at 2^20; a file that reaches that
// count is refused rather than cut short.
constexpr tdir_t kMaxPages = tdir_t{1} << 20;

// The most a strip or tile can expand under each compression (deflate 1032,
// LZW's longest string per 12-bit code, PackBits 128 per 2 bytes); raw data
// gets room for subsampled colour, and other schemes a generous bound.
std::uint64_t MaxExpansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 4;
    case COMPRESSION_PACKBITS: return 128;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1100;
    case COMPRESSION_LZW: return 4096;
    default: return 1u << 16;
  }
}

// Whether the strips or tiles the page names hold data enough for its
// pixels, counting only bytes inside the file.
bool DataCanFill(TIFF* tif, std::uint64_t fileSize, std::uint32_t w, std::uint32_t h) {
  std::uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(w) * h * spp * bps / 8;
  const std::uint64_t needed = pixelBytes / MaxExpansion(compression);
  std::uint64_t available = 0;
  const std::uint32_t n = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (std::uint32_t i = 0; i < n && available < needed; ++i) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
    const std::uint64_t count = TIFFGetStrileByteCount(tif, i);
    if (offset < fileSize) available += std::min(count, fileSize - offset);
  }
  return available >= needed;
}

struct MemFile {
  const std::uint8_t* data = nullptr;
  toff_t size = 0;
  toff_t pos = 0;
  std::string error;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (n <= 0 || f->pos >= f->size) return 0;
  const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->pos);
  std::memcpy(buf, f->data + f->pos, static_cast<std::size_t>(take));
  f->pos += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR)
    base = f->pos;
  else if (whence == SEEK_END)
    base = f->size;
  // Offsets are unsigned; a seek before the start wraps to a huge value.
  const toff_t target = base + off;
  if (target > (toff_t{1} << 62)) return static_cast<toff_t>(-1);
  f->pos = target;
  return target;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }
int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  *base = const_cast<std::uint8_t*>(f->data);
  *size = f->size;
  return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemFile*>(user);
  if (f && f->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    f->error = module ? std::string(module) + ": " + buf : std::string(buf);
  }
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

struct TiffDocument::Impl {
  MemFile file;
  TIFF* tif = nullptr;
  // The directory libtiff has read, -1 when unknown: the next page is read
  // by advancing, as TIFFSetDirectory walks the chain from the start.
  std::int64_t current = 0;
  ~Impl() {
    if (tif) TIFFClose(tif);
  }
  [[noreturn]] void Fail(const char* fallback) {
    const std::string text = file.error.empty() ? fallback : file.error;
    file.error.clear();
    throw EInvalidGraphic(text);
  }
};

TiffDocument::TiffDocument(Bytes data) : impl_(std::make_unique<Impl>()) {
  impl_->file.data = data.data();
  impl_->file.size = data.size();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &impl_->file);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &impl_->file);
  // A strip or tile of the largest picture we accept fits; under a fuzzing
  // limit far less does.
  const std::int64_t fuzzLimit = PixelLimitForFuzzing();
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, fuzzLimit > 0 ? static_cast<tmsize_t>(fuzzLimit * 16) : tmsize_t{1} << 30);
  // Mapped ("r", through MemMap): libtiff reads strips and tiles in place,
  // and its unmapped path ("rm") refuses valid uncompressed 16 x 16 RGB tiles
  // ("Invalid tile byte count for tile 0. Expected 768, got 1024").
  impl_->tif = TIFFClientOpenExt("memory", "r", &impl_->file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                 MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!impl_->tif) impl_->Fail("TIFF image is not valid");
  const tdir_t n = TIFFNumberOfDirectories(impl_->tif);
  if (n >= kMaxPages)
    throw EInvalidGraphic("TIFF image has more pages than the " + std::to_string(kMaxPages) + " that can be read");
  pages_ = static_cast<int>(n);
  if (pages_ == 0) impl_->Fail("TIFF image has no pages");
  impl_->current = TIFFCurrentDirectory(impl_->tif);
}

TiffDocument::~TiffDocument() = default;

void TiffDocument::DecodePage(int index, TBitmap& bmp) {
  TIFF* tif = impl_->tif;
  if (index < 0 || index >= pages_) impl_->Fail("TIFF page cannot be read");
  if (index != impl_->current) {
    const bool next = index == impl_->current + 1;
    impl_->current = -1;
    if (!(next ? TIFFReadDirectory(tif) : TIFFSetDirectory(tif, static_cast<tdir_t>(index))))
      impl_->Fail("TIFF page cannot be read");
    impl_->current = index;
  }
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
    impl_->Fail("TIFF page has no size");
  CheckSize(w, h);
  if (!DataCanFill(tif, impl_->file.size, w, h))
    throw EInvalidGraphic("Not enough image data for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  char emsg[1024] = {0};
  if (!TIFFRGBAImageOK(tif, emsg)) {
    impl_->file.error.clear();
    throw EInvalidGraphic(emsg[0] ? emsg : "TIFF page cannot be read");
  }
  std::uint16_t photometric = 0, bps = 1, spp = 1, extra = 0;
  std::uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool hasAlpha =
      extra > 0 && extraTypes && (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);

  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  std::vector<std::uint32_t> raster(pixels);
  // The pixels as stored: asked for the page's own orientation, libtiff flips
  // nothing. Turning them upright is the caller's choice (the orientation is
  // part of the file's metadata).
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), orientation, 1)) impl_->Fail("TIFF page cannot be read");
  impl_->file.error.clear();
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);

  const bool single = spp - extra == 1 && !hasAlpha;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (single && ((bps <= 8 && (grey || photometric == PHOTOMETRIC_PALETTE)) || (bps == 16 && grey))) {
    // Index layouts: the palette is what libtiff made of each sample value,
    // so every pixel finds its colour in it exactly.
    // Sixteen-bit grey is reduced to 256 levels.
    const int bits = bps == 1 ? 1 : bps <= 4 ? 4 : 8;
    const int levelBits = std::min<int>(bps, 8);
    std::vector<TRGBQuad> pal;
    std::unordered_map<std::uint32_t, unsigned> lookup;
    if (photometric == PHOTOMETRIC_PALETTE) {
      std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) impl_->Fail("TIFF palette is missing");
      const std::size_t n = std::size_t{1} << bps;
      bool wide = false;
      for (std::size_t i = 0; i < n; ++i) wide |= r[i] >= 256 || g[i] >= 256 || b[i] >= 256;
      for (std::size_t i = 0; i < n; ++i) {
        auto c = [&](std::uint16_t v) { return static_cast<std::uint8_t>(wide ? v >> 8 : v); };
        pal.push_back(TRGBQuad{c(b[i]), c(g[i]), c(r[i]), 0});
      }
    } else {
      const int levels = 1 << levelBits;
      for (int i = 0; i < levels; ++i) {
        int v = i * 255 / (levels - 1);
        if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
        pal.push_back(
            TRGBQuad{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), 0});
      }
    }
    for (std::size_t i = pal.size(); i-- > 0;) lookup[ColorOf(pal[i]) & 0xFFFFFF] = static_cast<unsigned>(i);
    PrepareBitmap(bmp, iw, ih,
                  bits == 1   ? TPixelFormat::pf1bit
                  : bits == 4 ? TPixelFormat::pf4bit
                              : TPixelFormat::pf8bit,
                  pal);
    for (int y = 0; y < ih; ++y) {
      std::uint8_t* row = bmp.ScanLine(y);
      std::memset(row, 0, static_cast<std::size_t>(bmp.BytesPerLine()));
      const std::uint32_t* src = raster.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < iw; ++x) {
        const std::uint32_t p = src[x];
        const TColor c = RGB(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
        auto it = lookup.find(static_cast<std::uint32_t>(c));
        const unsigned idx = it != lookup.end() ? it->second : static_cast<unsigned>(NearestPaletteIndex(pal, c));
        PutIndex(row, bits, x, idx);
      }
    }
    return;
  }

  const bool alpha = hasAlpha;
  PrepareBitmap(bmp, iw, ih, alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  const bool greyUnassociated = alpha && extraTypes[0] == EXTRASAMPLE_UNASSALPHA && spp - extra == 1;
  for (int y = 0; y < ih; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    const std::uint32_t* src = raster.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < iw; ++x) {
      const std::uint32_t p = src[x];
      if (alpha) {
        row[4 * x] = static_cast<std::uint8_t>(TIFFGetB(p));
        row[4 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
        row[4 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(p));
        row[4 * x + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
      } else {
        row[3 * x] = static_cast<std::uint8_t>(TIFFGetB(p));
        row[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
        row[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(p));
      }
    }
    // libtiff premultiplies unassociated colour alpha itself, but not grey.
    if (greyUnassociated) FlattenOntoBlack(row, static_cast<std::size_t>(w));
  }
  if (alpha) bmp.SetAlphaValid(true);
}

}  // namespace sg::codec
