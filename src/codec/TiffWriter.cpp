// The TIFF writer over libtiff: LZW, every page in its own layout (palette
// pages keep their palette, 24 bits become RGB with the horizontal
// predictor, 32 bits with a real alpha channel become RGBA likewise).
// libtiff writes the tags; the strips are compressed here, with a
// dictionary that stays in the caches, and handed over raw.
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/ByteSink.h"
#include "codec/Exif.h"
#include "codec/TiffLzw.h"
#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "gfx/Exception.h"
#include "gfx/PictureMetadata.h"

namespace sg {
namespace {

// libtiff reports through callbacks; the first error of a handle is kept.
struct TiffErrors {
  std::string first;
  int errnum = 0;  // the system's reason behind the first error, when there is one
};

// Failures of the file itself, which say more than libtiff's
// "Write error at scanline 194".
bool IsFileFailure(int errnum) {
  switch (errnum) {
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EFBIG:
    case EROFS:
    case EBADF:
    case EPIPE:
    case EACCES:
    case EPERM: return true;
    default: return false;
  }
}

int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* e = static_cast<TiffErrors*>(user);
  if (e->first.empty()) {
    // Taken first: formatting the message must not change it.
    e->errnum = IsFileFailure(errno) ? errno : 0;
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

// libtiff's input and output, over a sink. A failed write leaves the sink's
// error number in errno, where the error handler looks for the reason.
codec::ByteSink& SinkOf(thandle_t handle) { return *static_cast<codec::ByteSink*>(handle); }

tmsize_t OnTiffRead(thandle_t handle, void* data, tmsize_t size) {
  if (size < 0) return -1;
  return static_cast<tmsize_t>(SinkOf(handle).Read(data, static_cast<std::size_t>(size)));
}

tmsize_t OnTiffWrite(thandle_t handle, void* data, tmsize_t size) {
  if (size < 0) return -1;
  if (const int error = SinkOf(handle).Write(data, static_cast<std::size_t>(size))) {
    errno = error;
    return -1;
  }
  return size;
}

toff_t OnTiffSeek(thandle_t handle, toff_t offset, int whence) {
  codec::ByteSink& sink = SinkOf(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = sink.Position();
  else if (whence == SEEK_END)
    base = sink.Size();
  if (const int error = sink.Seek(base + offset)) {
    errno = error;
    return static_cast<toff_t>(-1);
  }
  return sink.Position();
}

int OnTiffClose(thandle_t) { return 0; }
toff_t OnTiffSize(thandle_t handle) { return SinkOf(handle).Size(); }
int OnTiffMap(thandle_t, void**, toff_t*) { return 0; }
void OnTiffUnmap(thandle_t, void*, toff_t) {}

// The page's own tags that describe the picture, taken from the EXIF block.
constexpr std::uint16_t kTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                                       TIFFTAG_MODEL,        TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME,
                                       TIFFTAG_ARTIST,       TIFFTAG_HOSTCOMPUTER,     TIFFTAG_COPYRIGHT};

// The metadata a page carries: profile (34675), XMP (700), Photoshop
// resources with the IPTC records (34377), the descriptive text tags and the
// orientation of pixels that were not turned.
void SetMetadataTags(TIFF* tif, const PictureMetadata& m) {
  if (m.orientation >= 2 && m.orientation <= 8)
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(m.orientation));
  if (m.icc.size() >= 132 && m.icc.size() <= 0x7FFFFFFF)
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(m.icc.size()), m.icc.data());
  if (!m.xmp.empty() && m.xmp.size() <= 0x7FFFFFFF)
    TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(m.xmp.size()), m.xmp.data());
  if (!m.photoshop.empty() && m.photoshop.size() <= 0x7FFFFFFF)
    TIFFSetField(tif, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(m.photoshop.size()), m.photoshop.data());
  if (const auto exif = codec::Exif::Parse(m.exif)) {
    for (std::uint16_t tag : kTextTags)
      if (const auto text = exif->Text(codec::Exif::Directory::kImage, tag)) TIFFSetField(tif, tag, text->c_str());
  }
}

// One EXIF or GPS value into the custom directory being built, converted to
// the type libtiff keeps for the tag; tags it does not know are left out.
void SetExifField(TIFF* tif, const codec::Exif& exif, const codec::Exif::Field& f) {
  constexpr std::uint16_t kInteropPointer = 0xA005;  // points into the old block
  if (f.tag == kInteropPointer || f.count == 0) return;
  const TIFFField* field = TIFFFindField(tif, f.tag, TIFF_ANY);
  if (!field) return;
  const auto block = exif.Block();
  const bool big = exif.BigEndian();
  auto unsignedAt = [&](std::size_t at, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= std::uint32_t{block[at + i]} << (8 * (big ? size - 1 - i : i));
    return v;
  };
  const std::size_t unit = f.size / f.count;
  // Value i as a number, whatever its stored type.
  auto number = [&](std::size_t i) -> double {
    const std::size_t at = f.valueAt + unit * i;
    switch (f.type) {
      case 5: {
        const double d = unsignedAt(at + 4, 4);
        return d == 0 ? 0 : unsignedAt(at, 4) / d;
      }
      case 10: {
        const double d = static_cast<std::int32_t>(unsignedAt(at + 4, 4));
        return d == 0 ? 0 : static_cast<std::int32_t>(unsignedAt(at, 4)) / d;
      }
      case 6: return static_cast<std::int8_t>(block[at]);
      case 8: return static_cast<std::int16_t>(unsignedAt(at, 2));
      case 9: return static_cast<std::int32_t>(unsignedAt(at, 4));
      default: return unit <= 4 ? unsignedAt(at, unit) : 0;
    }
  };
  const TIFFDataType type = TIFFFieldDataType(field);
  const bool passCount = TIFFFieldPassCount(field) != 0;
  const int writeCount = TIFFFieldWriteCount(field);
  if (type == TIFF_ASCII) {
    if (const auto text = exif.Text(f.directory, f.tag)) TIFFSetField(tif, f.tag, text->c_str());
    return;
  }
  const std::uint32_t count = passCount ? f.count : writeCount > 0 ? static_cast<std::uint32_t>(writeCount) : 0;
  if (count == 0 || count > f.count || count > 0xFFFF) return;
  const int size = TIFFFieldSetGetSize(field);
  std::vector<std::uint8_t> raw(count * static_cast<std::size_t>(size > 0 ? size : 1));
  for (std::uint32_t i = 0; i < count; ++i) {
    const double v = number(i);
    std::uint8_t* p = raw.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
    if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE) {
      if (size == 4) {
        const auto x = static_cast<float>(v);
        std::memcpy(p, &x, 4);
      } else if (size == 8)
        std::memcpy(p, &v, 8);
      else
        return;
    } else if (f.type == 1 || f.type == 7 || f.type == 6) {
      if (size != 1) return;
      *p = block[f.valueAt + i];
    } else if (size == 1) {
      *p = static_cast<std::uint8_t>(v);
    } else if (size == 2) {
      const auto x = static_cast<std::uint16_t>(static_cast<std::int64_t>(v));
      std::memcpy(p, &x, 2);
    } else if (size == 4) {
      const auto x = static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
      std::memcpy(p, &x, 4);
    } else {
      return;
    }
  }
  if (passCount) {
    if (TIFFFieldSetGetCountSize(field) == 4)
      TIFFSetField(tif, f.tag, count, raw.data());
    else
      TIFFSetField(tif, f.tag, static_cast<int>(count), raw.data());
  } else if (count == 1) {
    // Single values travel by value: integers as such, fractions as double.
    if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE)
      TIFFSetField(tif, f.tag, number(0));
    else if (size == 4)
      TIFFSetField(tif, f.tag, static_cast<std::uint32_t>(static_cast<std::int64_t>(number(0))));
    else
      TIFFSetField(tif, f.tag, static_cast<int>(number(0)));
  } else {
    TIFFSetField(tif, f.tag, raw.data());
  }
}

// The EXIF and GPS directories of the page's metadata, written ahead of the
// page; their offsets go into the page's own directory. Zero where none.
struct SubDirectories {
  std::uint64_t exif = 0;
  std::uint64_t gps = 0;
};

SubDirectories WriteSubDirectories(TIFF* tif, const PictureMetadata* m) {
  SubDirectories at;
  if (!m) return at;
  const auto exif = codec::Exif::Parse(m->exif);
  if (!exif) return at;
  using D = codec::Exif::Directory;
  auto write = [&](D which, int (*create)(TIFF*), std::uint64_t& offset) {
    bool any = false;
    for (const auto& f : exif->Fields()) any = any || f.directory == which;
    if (!any || create(tif) != 0) return;
    for (const auto& f : exif->Fields())
      if (f.directory == which) SetExifField(tif, *exif, f);
    if (!TIFFWriteCustomDirectory(tif, &offset)) offset = 0;
    TIFFFreeDirectory(tif);
    TIFFCreateDirectory(tif);
  };
  write(D::kExif, TIFFCreateEXIFDirectory, at.exif);
  write(D::kGps, TIFFCreateGPSDirectory, at.gps);
  return at;
}

bool WritePage(TIFF* tif, const TBitmap& page, int pageIndex) {
  const int w = page.Width();
  const int h = page.Height();
  const int bits = page.BitsPerPixel();
  const bool palette = bits <= 8 && !page.Palette().empty();
  const bool alpha = bits == 32 && page.AlphaValid();
  const SubDirectories sub = WriteSubDirectories(tif, page.Metadata());

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (pageIndex > 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  if (const PictureMetadata* m = page.Metadata()) SetMetadataTags(tif, *m);
  if (sub.exif != 0) TIFFSetField(tif, TIFFTAG_EXIFIFD, sub.exif);
  if (sub.gps != 0) TIFFSetField(tif, TIFFTAG_GPSIFD, sub.gps);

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
  const std::size_t rowBytes = palette ? (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8
                                       : static_cast<std::size_t>(w) * samples;
  const int rowsPerStrip =
      static_cast<int>(std::clamp<std::size_t>((std::size_t{256} << 10) / rowBytes, 1, static_cast<std::size_t>(h)));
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
    if (TIFFWriteRawStrip(tif, static_cast<std::uint32_t>(index), packed.data(), static_cast<tmsize_t>(packed.size())) <
        0)
      return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

struct TiffPageWriter::Impl {
  std::string path;
  std::optional<codec::FileSink> file;  // when writing to a path
  codec::ByteSink* sink = nullptr;
  TiffErrors errors;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options;
  TIFF* tif = nullptr;
  int pages = 0;

  [[noreturn]] void Fail(const std::string& fallback) {
    std::string reason = errors.errnum != 0     ? std::strerror(errors.errnum)
                         : errors.first.empty() ? fallback
                                                : errors.first;
    codec::ThrowWriteError(path, reason);
  }

  void Open(codec::ByteSink& into) {
    sink = &into;
    path = into.Name();
    options.reset(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, nullptr);
    tif = TIFFClientOpenExt(path.c_str(), "w", sink, OnTiffRead, OnTiffWrite, OnTiffSeek, OnTiffClose, OnTiffSize,
                            OnTiffMap, OnTiffUnmap, options.get());
    if (!tif) Fail("cannot start a TIFF file");
  }
};

TiffPageWriter::TiffPageWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->file.emplace(path);
  impl_->Open(*impl_->file);
}

TiffPageWriter::TiffPageWriter(codec::ByteSink& sink) : impl_(std::make_unique<Impl>()) { impl_->Open(sink); }

TiffPageWriter::~TiffPageWriter() {
  if (impl_ && impl_->tif) TIFFClose(impl_->tif);
}

void TiffPageWriter::AddPage(const TBitmap& page) {
  if (!impl_->tif) codec::ThrowWriteError(impl_->path, "the file is already closed");
  if (page.Empty()) codec::ThrowWriteError(impl_->path, "the picture is empty");
  if (page.PixelFormat() == TPixelFormat::pfCustom) throw EInvalidGraphic("Invalid pixel format");
  errno = 0;  // what a failed write leaves here is the reason shown
  if (!WritePage(impl_->tif, page, impl_->pages)) impl_->Fail("cannot write a page");
  ++impl_->pages;
}

int TiffPageWriter::PageCount() const { return impl_->pages; }

void TiffPageWriter::Close() {
  if (!impl_->tif) return;
  if (impl_->pages == 0) codec::ThrowWriteError(impl_->path, "no page to write");
  errno = 0;
  const bool flushed = TIFFFlush(impl_->tif) != 0;
  TIFFClose(impl_->tif);
  impl_->tif = nullptr;
  if (!flushed || !impl_->errors.first.empty()) impl_->Fail("cannot finish the file");
  if (impl_->file) codec::CommitEncodedFile(*impl_->file);
}

void EncodeTiff(const TBitmap& bmp, codec::ByteSink& sink) {
  TiffPageWriter writer(sink);
  writer.AddPage(bmp);
  writer.Close();
}

void WriteTiffFile(const TBitmap& bmp, const std::string& path) {
  TiffPageWriter writer(path);
  writer.AddPage(bmp);
  writer.Close();
}

}  // namespace sg
