// The imaging bridge over the decoders of this folder and the writers of
// Writers.h.
#include "codec/Gdiplus.h"

#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>

#include "codec/ByteSink.h"
#include "codec/Decoders.h"
#include "codec/Exif.h"
#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "gfx/AsciiCase.h"
#include "gfx/AtomicFile.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"

namespace sg {

namespace {

// The five built-in encoders get IDs that differ only in their last byte, numbered 1 to 5 in
// GetImageEncoders.
constexpr TGUID EncoderClsid(std::uint8_t n) {
  return TGUID{0x51667C0D, 0x8A1E, 0x4F3B, {0x9C, 0x21, 0x53, 0x69, 0x67, 0x69, 0x6C, n}};
}

// These are positions in the GetImageEncoders list, whose order they must follow, since EncoderOf
// returns a list position.
enum EncoderIndex { kBmp = 0, kJpeg = 1, kGif = 2, kTiff = 3, kPng = 4 };

// A type of its own lets StatusOf report UnknownImageFormat for an unrecognised file. Other
// EInvalidGraphic failures fall through to GenericError.
class EUnknownFormat : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};
// Carries the exact status chosen where it is thrown, so StatusOf can return it unchanged.
class EStatus : public Exception {
 public:
  EStatus(TStatus s, const std::string& text) : Exception(text), status(s) {}
  TStatus status;
};

// The catch clauses are tried in order, so a derived exception must come before anything it
// derives from. Both a too-large picture and a failed allocation report OutOfMemory.
TStatus StatusOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const EStatus& s) {
    return s.status;
  } catch (const EUnknownFormat&) {
    return TStatus::UnknownImageFormat;
  } catch (const codec::EPictureSize&) {
    return TStatus::OutOfMemory;
  } catch (const std::bad_alloc&) {
    return TStatus::OutOfMemory;
  } catch (const EFileError&) {
    return TStatus::Win32Error;
  } catch (...) {
    return TStatus::GenericError;
  }
}

// The first EncoderSaveFlag parameter with at least one value wins, and its value is read as a
// 32-bit integer. No parameters, or no such parameter, gives 0, which matches none of the flag
// values tested by the callers.
std::uint32_t SaveFlag(const TEncoderParameters* params) {
  if (!params) return 0;
  for (const auto& p : params->Parameter)
    if (p.Guid == EncoderSaveFlag && p.NumberOfValues >= 1 && p.Value)
      return *static_cast<const std::uint32_t*>(p.Value);
  return 0;
}

// Returns the ID's position in the encoder list, which equals its EncoderIndex, or -1 for an ID
// not in the list.
int EncoderOf(const TGUID& clsid) {
  const auto& list = GetImageEncoders();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].Clsid == clsid) return static_cast<int>(i);
  return -1;
}

}  // namespace

namespace codec {

// Holds the active frame, the documents that multi-frame formats decode later frames from, the
// file's metadata, and a multi-page TIFF writer that stays open between Save and SaveAdd.
class NativeImage {
 public:
  // Decodes the first frame, into `target` when one is given (which saves a
  // copy of a large picture) or else into a bitmap of its own.
  static std::unique_ptr<NativeImage> Decode(std::vector<std::uint8_t> bytes, TBitmap* target = nullptr) {
    auto img = std::make_unique<NativeImage>();
    // frame_ starts out pointing at own_; a caller's target replaces it, so the target must
    // outlive this image.
    if (target) img->frame_ = target;
    img->bytes_ = std::move(bytes);
    // The format comes from the bytes themselves, never from a file name.
    img->format_ = SniffFormat(img->bytes_);
    switch (img->format_) {
      case ImageFormat::Bmp: DecodeBmp(img->bytes_, *img->frame_); break;
      case ImageFormat::Jpeg: {
        // JPEG metadata is read before decoding because the decoder takes the ICC profile. A true
        // result means the pixels were converted, and the profile no longer applies.
        auto metadata = std::make_shared<PictureMetadata>(ReadMetadata(img->bytes_));
        if (DecodeJpeg(img->bytes_, *img->frame_, metadata->icc)) metadata->icc.clear();  // now sRGB
        img->metadata_ = std::move(metadata);
        break;
      }
      case ImageFormat::Png: DecodePng(img->bytes_, *img->frame_); break;
      case ImageFormat::Tiff:
        img->tiff_ = std::make_unique<TiffDocument>(img->bytes_);
        img->tiff_->DecodePage(0, *img->frame_);
        break;
      case ImageFormat::Gif:
        img->gif_ = std::make_unique<GifDocument>(img->bytes_);
        img->composer_ = std::make_unique<GifComposer>(*img->gif_);
        img->composer_->Compose(0, *img->frame_);
        break;
      case ImageFormat::Ico: img->DecodeIconImage(); break;
      case ImageFormat::Unknown: throw EUnknownFormat("Unknown image format");
    }
    // PNG and TIFF metadata is read after decoding; BMP, GIF and icon images keep a null metadata
    // pointer.
    if (img->format_ == ImageFormat::Png || img->format_ == ImageFormat::Tiff)
      img->metadata_ = std::make_shared<const PictureMetadata>(ReadMetadata(img->bytes_));
    // Only TIFF pages are read from the file bytes later on.
    if (!img->tiff_) std::vector<std::uint8_t>().swap(img->bytes_);
    return img;
  }

  // The image has no source document, so it has one page, no time dimension and no metadata.
  static std::unique_ptr<NativeImage> FromBitmap(const TBitmap& bmp) {
    auto img = std::make_unique<NativeImage>();
    *img->frame_ = bmp;
    return img;
  }

  NativeImage() = default;
  // Closing here finishes a multi-page file left open without a Flush. The exceptions are
  // swallowed because a destructor must not throw.
  ~NativeImage() {
    try {
      if (multi_) multi_->Close();
    } catch (...) {
      // A destroyed image cannot report; the page writer leaves no partial file.
    }
  }

  const TBitmap& Frame() const { return *frame_; }
  // The file's metadata; nullptr for formats that carry none.
  const std::shared_ptr<const PictureMetadata>& Metadata() const { return metadata_; }

  // Frames along a dimension; -1 for a dimension the image does not have.
  int FrameCount(const TGUID& dim) const {
    if (dim == FrameDimensionTime) return gif_ ? gif_->FrameCount() : -1;
    // GIF has only the time dimension and TIFF has its page count; every other format counts as
    // one page. For example, a PNG gives Page 1 and Time -1.
    if (dim == FrameDimensionPage) return gif_ ? -1 : tiff_ ? tiff_->PageCount() : 1;
    return -1;
  }

  void Select(const TGUID& dim, int index) {
    const int n = FrameCount(dim);
    if (n < 0 || index < 0 || index >= n) throw EStatus(TStatus::InvalidParameter, "no such frame");
    // Only index 0 is valid for single-page images, and it is already active, so they never reach
    // the decoding below.
    if (index == active_) return;
    // The new frame is decoded into a temporary, so a throw leaves both the frame and active_
    // unchanged.
    TBitmap next;
    if (gif_)
      composer_->Compose(index, next);
    else if (tiff_)
      tiff_->DecodePage(index, next);
    *frame_ = next;
    active_ = index;
  }

  void Save(const std::string& path, int encoder, const TEncoderParameters* params) {
    // An open multi-page file is finished first, so any new Save ends the previous one.
    if (multi_) {
      multi_->Close();
      multi_.reset();
    }
    if (encoder < kBmp || encoder > kPng) throw EStatus(TStatus::NotImplemented, "no encoder");
    // With the MultiFrame flag the current frame becomes the first page. Later pages come through
    // SaveAdd, and the file is finished by a Flush, the next Save or the destructor.
    if (encoder == kTiff && SaveFlag(params) == EncoderValueMultiFrame) {
      multi_ = std::make_unique<TiffPageWriter>(path);
      multi_->AddPage(*frame_);
      return;
    }
    codec::FileSink file(path);
    EncodeFrame(encoder, file);
    codec::CommitEncodedFile(file);
  }

  // Needs a multi-page file opened by Save. Flush closes it, and FrameDimensionPage appends the
  // given image's active frame. Any other flag, including 0 when none is passed, is
  // InvalidParameter.
  void SaveAdd(const NativeImage& page, const TEncoderParameters* params) {
    if (!multi_) throw EStatus(TStatus::WrongState, "no multi-page file");
    const std::uint32_t flag = SaveFlag(params);
    if (flag == EncoderValueFlush) {
      multi_->Close();
      multi_.reset();
      return;
    }
    if (flag != EncoderValueFrameDimensionPage) throw EStatus(TStatus::InvalidParameter, "bad save flag");
    multi_->AddPage(*page.frame_);
  }

  // Encoding into memory first means a failed encode writes nothing to the stream. The bytes then
  // go out in one write, and a failed stream becomes Win32Error.
  void Encode(std::ostream& out, int encoder) const {
    codec::MemorySink bytes;
    EncodeFrame(encoder, bytes);
    out.write(reinterpret_cast<const char*>(bytes.Bytes().data()), static_cast<std::streamsize>(bytes.Bytes().size()));
    if (!out) throw EStatus(TStatus::Win32Error, "write failed");
  }

 private:
  // The active frame through one of the encoders, each at its default
  // settings (JPEG at quality 100, as the batch writes it).
  void EncodeFrame(int encoder, codec::ByteSink& sink) const {
    switch (encoder) {
      case kBmp: EncodeBmp(*frame_, sink); break;
      case kJpeg: EncodeJpeg(*frame_, 100, sink); break;
      case kPng: EncodePng(*frame_, sink); break;
      case kTiff: EncodeTiff(*frame_, sink); break;
      case kGif: EncodeGif(*frame_, sink); break;
      default: throw EStatus(TStatus::NotImplemented, "no encoder");
    }
  }

  // With an alpha channel the colour rows are copied four bytes at a time, in blue, green, red,
  // alpha order. Without one, a set mask bit gives transparent black and anything else an opaque
  // colour. The mask holds one entry per pixel, row by row, so pixel (x, y) is at y*w+x. An empty
  // mask leaves every pixel opaque.
  void DecodeIconImage() {
    IconImage icon;
    if (!DecodeIcon(bytes_, icon)) throw EUnknownFormat("Icon file without an image");
    const int w = icon.Width(), h = icon.Height();
    PrepareBitmap(*frame_, w, h, TPixelFormat::pf32bit);
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = frame_->ScanLine(y);
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = row + 4 * x;
        if (icon.alpha) {
          std::memcpy(p, icon.colour.ScanLine(y) + 4 * x, 4);
          continue;
        }
        const bool masked =
            !icon.mask.bits.empty() &&
            icon.mask.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        const TColor c = masked ? clBlack : icon.colour.GetPixel(x, y);
        p[0] = static_cast<std::uint8_t>(GetBValue(c));
        p[1] = static_cast<std::uint8_t>(GetGValue(c));
        p[2] = static_cast<std::uint8_t>(GetRValue(c));
        p[3] = masked ? 0 : 255;
      }
    }
    // Both branches write a real alpha byte, so the alpha is marked valid either way.
    frame_->SetAlphaValid(true);
  }

  std::vector<std::uint8_t> bytes_;
  ImageFormat format_ = ImageFormat::Unknown;
  // Shared, so a caller of Metadata() can keep it after this image is destroyed.
  std::shared_ptr<const PictureMetadata> metadata_;
  std::unique_ptr<GifDocument> gif_;
  std::unique_ptr<GifComposer> composer_;
  std::unique_ptr<TiffDocument> tiff_;
  TBitmap own_;
  TBitmap* frame_ = &own_;
  int active_ = 0;
  std::unique_ptr<TiffPageWriter> multi_;
};

}  // namespace codec

// ---- encoders and MIME types ----

const std::vector<TImageCodecInfo>& GetImageEncoders() {
  // The order must match EncoderIndex, since encoders are found by their position here.
  static const std::vector<TImageCodecInfo> list = {
      {EncoderClsid(1), "Built-in BMP Codec", "*.BMP;*.DIB;*.RLE", "image/bmp"},
      {EncoderClsid(2), "Built-in JPEG Codec", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg"},
      {EncoderClsid(3), "Built-in GIF Codec", "*.GIF", "image/gif"},
      {EncoderClsid(4), "Built-in TIFF Codec", "*.TIF;*.TIFF", "image/tiff"},
      {EncoderClsid(5), "Built-in PNG Codec", "*.PNG", "image/png"},
  };
  return list;
}

// The match is exact, and the loop goes on, so the last matching entry wins. With no match, clsid
// is left untouched and -1 returned.
int LookupEncoderClsid(const std::string& mime, TGUID& clsid) {
  const auto& list = GetImageEncoders();
  int found = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].MimeType == mime) {
      clsid = list[i].Clsid;
      found = static_cast<int>(i);
    }
  }
  return found;
}

// The first entry whose MIME type matches, ignoring ASCII case.
int FindMimeEncoder(const std::string& mime, TGUID& clsid) {
  const auto& list = GetImageEncoders();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (SameIgnoringAsciiCase(list[i].MimeType, mime)) {
      clsid = list[i].Clsid;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A path without an extension gives "image/bmp". "x.JPG" gives "image/jpeg", while "x.PNG" stays
// "image/PNG", which FindMimeEncoder still matches ignoring case. "x.webp" gives "image/webp",
// which has no encoder.
std::string MimeTypeForFileName(const std::string& path) {
  const std::string_view ext = FileExtensionAsTyped(path);
  std::string type;
  if (ext.empty()) {
    type = "bmp";
  } else {
    type = ext.substr(1);
    if (SameIgnoringAsciiCase(type, "jpg"))
      type = "jpeg";
    else if (SameIgnoringAsciiCase(type, "tif"))
      type = "tiff";
  }
  return "image/" + type;
}

void ThrowGdipError(const std::string& reason) { throw EGdiplusError(reason); }

void CheckGdipStatus(TStatus status) {
  if (status != TStatus::Ok) ThrowGdipError();
}

// ---- wrappers ----

TGPImage::TGPImage() = default;

// A file that cannot be read reports FileNotFound. On any failure native_ stays null, and later
// calls report InvalidParameter.
TGPImage::TGPImage(const std::string& filename, bool) {
  try {
    native_ = codec::NativeImage::Decode(codec::ReadWholeFile(filename));
  } catch (const EFileError&) {
    SetStatus(TStatus::FileNotFound);
  } catch (...) {
    SetStatus(StatusOf(std::current_exception()));
  }
}

TGPImage::~TGPImage() = default;

// Only failures are recorded, so an Ok never hides an earlier failure.
TStatus TGPImage::SetStatus(TStatus status) {
  if (status != TStatus::Ok) lastResult_ = status;
  return status;
}

// Reading the status resets it to Ok.
TStatus TGPImage::GetLastStatus() {
  const TStatus s = lastResult_;
  lastResult_ = TStatus::Ok;
  return s;
}

unsigned TGPImage::GetWidth() {
  // The comma operator records the failure and returns 0.
  if (!native_) return SetStatus(TStatus::InvalidParameter), 0;
  return static_cast<unsigned>(native_->Frame().Width());
}

unsigned TGPImage::GetHeight() {
  if (!native_) return SetStatus(TStatus::InvalidParameter), 0;
  return static_cast<unsigned>(native_->Frame().Height());
}

unsigned TGPImage::GetBitsPerPixel() {
  if (!native_) return SetStatus(TStatus::InvalidParameter), 0;
  return static_cast<unsigned>(native_->Frame().BitsPerPixel());
}

unsigned TGPImage::GetFrameCount(const TGUID& dimension) {
  if (!native_) return SetStatus(TStatus::InvalidParameter), 0;
  const int n = native_->FrameCount(dimension);
  if (n < 0) return SetStatus(TStatus::InvalidParameter), 0;
  return static_cast<unsigned>(n);
}

TStatus TGPImage::SelectActiveFrame(const TGUID& dimension, unsigned frameIndex) {
  if (!native_) return SetStatus(TStatus::InvalidParameter);
  try {
    // Indices above the int range become -1, which Select rejects as InvalidParameter.
    native_->Select(dimension, frameIndex > 0x7FFFFFFFu ? -1 : static_cast<int>(frameIndex));
    return TStatus::Ok;
  } catch (...) {
    return SetStatus(StatusOf(std::current_exception()));
  }
}

TStatus TGPImage::Save(const std::string& filename, const TGUID& clsidEncoder, const TEncoderParameters* params) {
  if (!native_) return SetStatus(TStatus::InvalidParameter);
  const int encoder = EncoderOf(clsidEncoder);
  // An unknown encoder ID is refused before any file is touched.
  if (encoder < 0) return SetStatus(TStatus::InvalidParameter);
  try {
    native_->Save(filename, encoder, params);
    return TStatus::Ok;
  } catch (...) {
    return SetStatus(StatusOf(std::current_exception()));
  }
}

TStatus TGPImage::SaveAdd(TGPImage* newImage, const TEncoderParameters* params) {
  if (!newImage) return SetStatus(TStatus::InvalidParameter);
  if (!native_ || !newImage->native_) return SetStatus(TStatus::InvalidParameter);
  try {
    native_->SaveAdd(*newImage->native_, params);
    return TStatus::Ok;
  } catch (...) {
    return SetStatus(StatusOf(std::current_exception()));
  }
}

const TBitmap* TGPImage::ActiveFrame() const { return native_ ? &native_->Frame() : nullptr; }

TGPBitmap::TGPBitmap(const std::string& filename, bool icm) : TGPImage(filename, icm) {}

TGPBitmap::TGPBitmap(const TBitmap& bitmap) {
  try {
    native_ = codec::NativeImage::FromBitmap(bitmap);
  } catch (...) {
    SetStatus(StatusOf(std::current_exception()));
  }
}

// The background is premultiplied by its own alpha, and each channel adds it in proportion to the
// pixel's transparency, clamped at 255. For example, a pixel of alpha 0 over 0x80FF0000 gives bgA
// 128 and a red term of 255*128/255 = 128, so red becomes its own value plus 128 and alpha becomes
// 0 + 128*255/255 = 128. A source without valid alpha counts as opaque and is copied unchanged.
TStatus TGPBitmap::GetHBITMAP(std::uint32_t argb, TBitmap& out) {
  if (!native_) return SetStatus(TStatus::InvalidParameter);
  try {
    const TBitmap& f = native_->Frame();
    const unsigned bgA = argb >> 24;
    const unsigned bg[3] = {(argb & 0xFF) * bgA / 255, ((argb >> 8) & 0xFF) * bgA / 255,
                            ((argb >> 16) & 0xFF) * bgA / 255};  // blue, green, red
    const bool alpha = f.BitsPerPixel() == 32 && f.AlphaValid();
    codec::PrepareBitmap(out, f.Width(), f.Height(), TPixelFormat::pf32bit);
    for (int y = 0; y < f.Height(); ++y) {
      std::uint8_t* row = out.ScanLine(y);
      const std::uint8_t* src = f.ScanLine(y);
      for (int x = 0; x < f.Width(); ++x) {
        const TColor c = f.GetPixel(x, y);
        const unsigned a = alpha ? src[4 * x + 3] : 255;
        const unsigned ch[3] = {static_cast<unsigned>(GetBValue(c)), static_cast<unsigned>(GetGValue(c)),
                                static_cast<unsigned>(GetRValue(c))};
        for (int k = 0; k < 3; ++k)
          row[4 * x + k] = static_cast<std::uint8_t>(std::min(255u, ch[k] + bg[k] * (255 - a) / 255));
        row[4 * x + 3] = static_cast<std::uint8_t>(a + bgA * (255 - a) / 255);
      }
    }
    // An opaque background, or a source without alpha, gives a fully opaque result.
    out.SetAlphaValid(alpha && bgA < 255);
    return TStatus::Ok;
  } catch (...) {
    return SetStatus(StatusOf(std::current_exception()));
  }
}

// ---- the raising object ----

TGpBitmap::TGpBitmap(std::istream& stream, TBitmap* decodeInto) {
  try {
    native_ = codec::NativeImage::Decode(codec::ReadWholeStream(stream), decodeInto);
  } catch (...) {
    // The target may hold part of a picture, so it is emptied before the exception is translated.
    if (decodeInto) decodeInto->SetSize(0, 0);  // no half-decoded picture
    try {
      throw;
    } catch (const codec::EPictureSize&) {
      throw;  // the size message tells the user more than a generic failure
    } catch (const std::bad_alloc&) {
      ThrowGdipError("out of memory");
    } catch (const std::exception& e) {
      ThrowGdipError(e.what());
    } catch (...) {
      ThrowGdipError();
    }
  }
}

TGpBitmap::TGpBitmap(const TBitmap& bitmap) {
  try {
    native_ = codec::NativeImage::FromBitmap(bitmap);
  } catch (...) {
    ThrowGdipError();
  }
}

TGpBitmap::~TGpBitmap() = default;

void TGpBitmap::GetHBitmap(TBitmap& out) const {
  try {
    // LoadFromStream decodes straight into the bitmap it then passes here, so copying it onto
    // itself is skipped.
    if (&out != &native_->Frame()) out = native_->Frame();
  } catch (...) {
    ThrowGdipError();
  }
}

int TGpBitmap::GetPixelFormatBits() const { return native_->Frame().BitsPerPixel(); }

std::shared_ptr<const PictureMetadata> TGpBitmap::Metadata() const { return native_->Metadata(); }

void TGpBitmap::SaveToStream(std::ostream& stream, const TGUID& clsidEncoder) const {
  const int encoder = EncoderOf(clsidEncoder);
  // An unknown encoder ID fails before anything is encoded.
  if (encoder < 0) ThrowGdipError();
  try {
    native_->Encode(stream, encoder);
  } catch (...) {
    ThrowGdipError();
  }
}

// ---- TGdipBitmap ----

void TGdipBitmap::LoadFromStream(std::istream& in) {
  // Passing this as the decode target writes the pixels straight into this bitmap, and GetHBitmap
  // then finds nothing to copy.
  TGpBitmap gp(in, this);
  gp.GetHBitmap(*this);
  SetMetadata(gp.Metadata());
  switch (gp.GetPixelFormatBits()) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: throw EInvalidGraphic("Invalid pixel format");
  }
}

void TGdipBitmap::SaveToStream(std::ostream& out) const { SaveToStream(out, std::string()); }

// An empty MIME type, or one with no encoder, falls back to the base class's own format. Otherwise
// the pixels are copied into a temporary image and encoded.
void TGdipBitmap::SaveToStream(std::ostream& out, const std::string& mimeType) const {
  TGUID clsid;
  if (!mimeType.empty() && FindMimeEncoder(mimeType, clsid) >= 0) {
    TGpBitmap gp(static_cast<const TBitmap&>(*this));
    gp.SaveToStream(out, clsid);
    return;
  }
  TBitmap::SaveToStream(out);
}

// The MIME type comes from the path's extension, for example "out.gif" gives the GIF encoder. The
// whole file is encoded in memory before anything is written, so a failed encode never touches the
// path.
void TGdipBitmap::SaveToFile(const std::string& path) const {
  std::ostringstream out(std::ios::binary);
  SaveToStream(out, MimeTypeForFileName(path));
  const std::string bytes = std::move(out).str();
  WriteFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace sg
