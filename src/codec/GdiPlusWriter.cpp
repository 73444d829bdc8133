// SaveBitmapWithGdiPlus: the encoder is picked from GdiPlusOutputTypes by the
// target's extension and chosen by MIME type, each with its default settings.
#include <cstring>
#include <memory>
#include <sstream>

#include "codec/ByteSink.h"
#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "gfx/AsciiCase.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"
#include "gfx/Picture.h"
#include "gif/GIFImage.h"

namespace sg {

// Keys are lowercase extensions with their leading dot, compared with the lowercased extension of
// the target path. Two rows lead to the TIFF encoder. An extension not listed here means no
// encoder is picked.
const std::array<TGdiPlusOutputType, 6> GdiPlusOutputTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".tif", "image/tiff"},
    {".exif", "image/tiff"},
}};

namespace {

enum class Encoder { kNone, kPng, kJpeg, kGif, kBmp, kTiff };

// The comparison is exact and case-sensitive, so "IMAGE/PNG" gives kNone. Callers treat kNone as a
// type they do not handle.
Encoder EncoderFor(const std::string& mimeType) {
  if (mimeType == "image/png") return Encoder::kPng;
  if (mimeType == "image/jpeg") return Encoder::kJpeg;
  if (mimeType == "image/gif") return Encoder::kGif;
  if (mimeType == "image/bmp") return Encoder::kBmp;
  if (mimeType == "image/tiff") return Encoder::kTiff;
  return Encoder::kNone;
}

// kNone writes nothing to the sink. Every other case either fills the sink or throws.
void Encode(const TBitmap& bmp, Encoder encoder, codec::ByteSink& sink) {
  switch (encoder) {
    case Encoder::kPng: EncodePng(bmp, sink); break;
    case Encoder::kJpeg: EncodeJpeg(bmp, 75, sink); break;  // the encoder's own default quality
    case Encoder::kGif: EncodeGif(bmp, sink); break;
    case Encoder::kBmp: EncodeBmp(bmp, sink); break;
    case Encoder::kTiff: EncodeTiff(bmp, sink); break;
    case Encoder::kNone: break;
  }
}

}  // namespace

// GIF stores its width and height in 16 bits, so either side above 65535 is refused before any
// conversion. The picture is serialised into memory first and then handed to the sink in one
// write. A nonzero return from that write is an errno value, turned into text by strerror.
void EncodeGif(const TBitmap& bmp, codec::ByteSink& sink) {
  if (bmp.Empty()) codec::ThrowWriteError(sink.Name(), "the picture is empty");
  if (bmp.Width() > 0xFFFF || bmp.Height() > 0xFFFF)
    codec::ThrowWriteError(sink.Name(), "the picture is too large for GIF");
  const std::unique_ptr<TPicture> gif = BitmapToGifPicture(bmp, false, clBlack);
  std::ostringstream out(std::ios::binary);
  gif->Graphic()->SaveToStream(out);
  const std::string bytes = std::move(out).str();
  if (const int error = sink.Write(bytes.data(), bytes.size()))
    codec::ThrowWriteError(sink.Name(), std::strerror(error));
}

// An unknown type returns false without touching the sink. Encoding failures surface as
// exceptions, not as false.
bool EncodeByMimeType(const TBitmap& bmp, const std::string& mimeType, codec::ByteSink& sink) {
  const Encoder encoder = EncoderFor(mimeType);
  if (encoder == Encoder::kNone) return false;
  Encode(bmp, encoder, sink);
  return true;
}

bool SaveBitmapByMimeType(const TBitmap& bmp, const std::string& mimeType, const std::string& path) {
  const Encoder encoder = EncoderFor(mimeType);
  switch (encoder) {
    case Encoder::kNone: return false;
    // The writers of these formats check the picture before they create the file.
    case Encoder::kPng: WritePngFile(bmp, path); return true;
    case Encoder::kTiff: WriteTiffFile(bmp, path); return true;
    case Encoder::kBmp: SaveBitmapAsBmp(bmp, path); return true;
    default: break;
  }
  // Only JPEG and GIF reach this point. Encoding comes before the commit, so a throw from the
  // encoder skips the commit.
  codec::FileSink sink(path);
  Encode(bmp, encoder, sink);
  codec::CommitEncodedFile(sink);
  return true;
}

// For example, "Photo.JPG" lowers to ".jpg" and is saved through image/jpeg. An extension missing
// from the table writes nothing and raises no error, since the result of SaveBitmapByMimeType is
// not looked at.
void SaveBitmapWithGdiPlus(const TBitmap& bmp, const std::string& path) {
  const std::string ext = AsciiLower(FileExtensionAsTyped(path));
  // The walk goes on after a match; no two rows share an extension.
  for (const TGdiPlusOutputType& row : GdiPlusOutputTypes)
    if (ext == row.Extension) SaveBitmapByMimeType(bmp, row.MimeType, path);
}

}  // namespace sg
