// The TIFF writer over libtiff: LZW, every page in its own layout (palette
// pages keep their palette, 24 bits become RGB with the horizontal
// predictor, 32 bits with a real alpha channel become RGBA likewise).
// libtiff writes the tags; the strips are compressed here, with a
// dictionary that stays in the caches, and handed over raw.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/TiffLzw.h"
#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

// libtiff reports through callbacks; the first error of a handle is kept.
struct TiffErrors {
  std::string first;
};

int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* e = static_cast<TiffErrors*>(user);
  if (e->first.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    e->first = (module && *module) ? std::string(module) + ": " + buf : std::string(buf);
  }
  return 1;  // handled: keep libtiff from printing to stderr
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

bool WritePage(TIFF* tif, const TBitmap& page, int pageIndex) {
  const int w = page.Width();
  const int h = page.Height();
  const int bits = page.BitsPerPixel();
  const bool palette = bits <= 8 && !page.Palette().empty();
  const bool alpha = bits == 32 && page.AlphaValid();

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (pageIndex > 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);

  std::vector<std::uint16_t> map;
  if (palette) {
    const std::size_t n = std::size_t{1} << bits;
    map.assign(3 * n, 0);
    const auto& pal = page.Palette();
    for (std::size_t i = 0; i < n && i < pal.size(); ++i) {
      map[i] = static_cast<std::uint16_t>(pal[i].rgbRed * 257);
      map[n + i] = static_cast<std::uint16_t>(pal[i].rgbGreen * 257);
      map[2 * n + i] = static_cast<std::uint16_t>(pal[i].rgbBlue * 257);
    }
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{1});
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  } else {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(alpha ? 4 : 3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (alpha) {
      // Colours are already flattened onto black: associated alpha.
      std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t{1}, &extra);
    }
  }
  // Colour samples are stored as differences from their left neighbour,
  // which LZW packs far better on photographs.
  if (!palette) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);

  // Strips of about 256 KB, each compressed here in one go.
  const std::size_t samples = palette ? 1 : (alpha ? 4 : 3);
  const std::size_t rowBytes =
      palette ? (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8 : static_cast<std::size_t>(w) * samples;
  const int rowsPerStrip = static_cast<int>(std::clamp<std::size_t>((std::size_t{256} << 10) / rowBytes, 1, static_cast<std::size_t>(h)));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));

  std::vector<std::uint8_t> strip(rowBytes * static_cast<std::size_t>(rowsPerStrip));
  std::vector<std::uint8_t> packed;
  for (int y0 = 0, index = 0; y0 < h; y0 += rowsPerStrip, ++index) {
    const int rows = std::min(rowsPerStrip, h - y0);
    for (int y = y0; y < y0 + rows; ++y) {
      std::uint8_t* d = strip.data() + static_cast<std::size_t>(y - y0) * rowBytes;
      if (palette) {
        std::memcpy(d, page.ScanLine(y), rowBytes);
        continue;
      }
      if (alpha) {
        const std::uint8_t* s = page.ScanLine(y);
        for (int x = 0; x < w; ++x, s += 4) {
          d[4 * x] = s[2];
          d[4 * x + 1] = s[1];
          d[4 * x + 2] = s[0];
          d[4 * x + 3] = s[3];
        }
      } else {
        codec::RowToRGB(page, y, d);
      }
      for (std::size_t i = rowBytes - 1; i >= samples; --i) d[i] = static_cast<std::uint8_t>(d[i] - d[i - samples]);
    }
    packed.clear();
    codec::TiffLzwEncode(strip.data(), rowBytes * static_cast<std::size_t>(rows), packed);
    if (TIFFWriteRawStrip(tif, static_cast<std::uint32_t>(index), packed.data(), static_cast<tmsize_t>(packed.size())) < 0)
      return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

struct TiffPageWriter::Impl {
  std::string path;
  std::optional<AtomicFile> file;
  TiffErrors errors;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options;
  TIFF* tif = nullptr;
  int pages = 0;

  [[noreturn]] void Fail(const std::string& fallback) {
    std::string reason = errors.first.empty() ? fallback : errors.first;
    codec::ThrowWriteError(path, reason);
  }
};

TiffPageWriter::TiffPageWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  impl_->file.emplace(path);
  impl_->options.reset(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(impl_->options.get(), OnTiffError, &impl_->errors);
  TIFFOpenOptionsSetWarningHandlerExtR(impl_->options.get(), OnTiffWarning, nullptr);
  // libtiff closes the descriptor it is given; the file keeps its own.
  int fd = ::dup(impl_->file->Fd());
  if (fd < 0) codec::ThrowWriteError(path, std::strerror(errno));
  impl_->tif = TIFFFdOpenExt(fd, path.c_str(), "w", impl_->options.get());
  if (!impl_->tif) {
    ::close(fd);
    impl_->Fail("cannot start a TIFF file");
  }
}

TiffPageWriter::~TiffPageWriter() {
  if (impl_ && impl_->tif) TIFFClose(impl_->tif);
}

void TiffPageWriter::AddPage(const TBitmap& page) {
  if (!impl_->tif) codec::ThrowWriteError(impl_->path, "the file is already closed");
  if (page.Empty()) codec::ThrowWriteError(impl_->path, "the picture is empty");
  if (page.PixelFormat() == TPixelFormat::pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (!WritePage(impl_->tif, page, impl_->pages)) impl_->Fail("cannot write a page");
  ++impl_->pages;
}

int TiffPageWriter::PageCount() const { return impl_->pages; }

void TiffPageWriter::Close() {
  if (!impl_->tif) return;
  if (impl_->pages == 0) codec::ThrowWriteError(impl_->path, "no page to write");
  const bool flushed = TIFFFlush(impl_->tif) != 0;
  TIFFClose(impl_->tif);
  impl_->tif = nullptr;
  if (!flushed || !impl_->errors.first.empty()) impl_->Fail("cannot finish the file");
  impl_->file->Commit();
}

void WriteTiffFile(const TBitmap& bmp, const std::string& path) {
  TiffPageWriter writer(path);
  writer.AddPage(bmp);
  writer.Close();
}

}  // namespace sg
