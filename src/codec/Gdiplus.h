#pragma once
// The imaging bridge: decoded images with frames along time (animated GIF)
// and pages (multi-page TIFF), encoders found by MIME type, saving and
// multi-page saving. Two kinds of object sit on it: the wrappers TGPImage and
// TGPBitmap, which record a status and never raise, and TGpBitmap, which
// raises "Gdiplus Error!" on every failure and serves TGdipBitmap.
//
// Layout of a decoded image (bits per pixel as the file has them):
//   1, 4, 8  palette layouts with the file's own palette (padded with black)
//   16       5-6-5
//   24       blue, green, red
//   32       blue, green, red, alpha; colours flattened onto black, alpha kept
//            and AlphaValid set when the picture has transparency
//   48, 64   reduced to 8 bits a channel: 24 or 32 as above
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/Exception.h"
#include "gfx/PictureMetadata.h"

namespace sg {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

inline constexpr TGUID FrameDimensionTime{0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
inline constexpr TGUID FrameDimensionPage{0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};
inline constexpr TGUID EncoderSaveFlag{0x292266FC, 0xAC40, 0x47BF, {0x8C, 0xFC, 0xA8, 0x5B, 0x89, 0xA6, 0x55, 0xDE}};

// Values of the save flag.
constexpr std::uint32_t EncoderValueMultiFrame = 18;
constexpr std::uint32_t EncoderValueFlush = 20;
constexpr std::uint32_t EncoderValueFrameDimensionPage = 23;
constexpr std::uint32_t EncoderParameterValueTypeLong = 4;

enum class TStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  FileNotFound = 10,
  UnknownImageFormat = 13,
};

struct TEncoderParameter {
  TGUID Guid;
  std::uint32_t NumberOfValues = 0;
  std::uint32_t Type = 0;
  const void* Value = nullptr;  // for the save flag: one std::uint32_t
};
struct TEncoderParameters {
  std::vector<TEncoderParameter> Parameter;
};

struct TImageCodecInfo {
  TGUID Clsid;
  std::string CodecName;
  std::string FilenameExtension;
  std::string MimeType;
};

// The encoders in list order: image/bmp, image/jpeg, image/gif, image/tiff, image/png.
const std::vector<TImageCodecInfo>& GetImageEncoders();
// Index of the encoder whose MIME type equals `mime` exactly (the last such
// one) and its CLSID; -1 and `clsid` untouched when none matches.
int LookupEncoderClsid(const std::string& mime, TGUID& clsid);
// Like LookupEncoderClsid, ignoring letter case and stopping at the first match.
int FindMimeEncoder(const std::string& mime, TGUID& clsid);

// "image/" + the file name's extension ("jpg" -> "jpeg", "tif" -> "tiff",
// none -> "bmp", others as typed).
std::string MimeTypeForFileName(const std::string& path);

// "Gdiplus Error!": a failure of the bridge. The decoder's own reason travels
// along for the callers that know the file, which name it and the reason:
// "Gdiplus Error! photo.png: IDAT: CRC error".
class EGdiplusError : public Exception {
 public:
  explicit EGdiplusError(std::string reason = {}) : Exception("Gdiplus Error!"), reason_(std::move(reason)) {}
  EGdiplusError(const std::string& path, std::string reason)
      : Exception("Gdiplus Error! " + path + (reason.empty() ? "" : ": " + reason)), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

[[noreturn]] void ThrowGdipError(const std::string& reason = {});
// Raises "Gdiplus Error!" for any status but Ok.
void CheckGdipStatus(TStatus status);

namespace codec {
class NativeImage;
}

// Wrapper over a decoded image; every failure is recorded, none raises.
class TGPImage {
 public:
  TGPImage();
  // Image from file; an unreadable file leaves the image without content.
  explicit TGPImage(const std::string& filename, bool useEmbeddedColorManagement = false);
  // Destroying completes a multi-page file that Save started.
  virtual ~TGPImage();
  TGPImage(const TGPImage&) = delete;
  TGPImage& operator=(const TGPImage&) = delete;

  // The last failure, reset to Ok by reading it.
  TStatus GetLastStatus();
  unsigned GetWidth();
  unsigned GetHeight();
  // Bits per pixel of the active frame's layout; 0 without content.
  unsigned GetBitsPerPixel();
  unsigned GetFrameCount(const TGUID& dimension);
  TStatus SelectActiveFrame(const TGUID& dimension, unsigned frameIndex);
  // Saves the active frame. With the save flag EncoderValueMultiFrame and the
  // TIFF encoder the file stays open for SaveAdd until this image is destroyed.
  TStatus Save(const std::string& filename, const TGUID& clsidEncoder, const TEncoderParameters* params = nullptr);
  // Appends `newImage`'s active frame as a page of the file Save opened.
  TStatus SaveAdd(TGPImage* newImage, const TEncoderParameters* params);

  // The active frame's pixels; nullptr without content.
  const TBitmap* ActiveFrame() const;

 protected:
  TStatus SetStatus(TStatus status);
  std::unique_ptr<codec::NativeImage> native_;
  TStatus lastResult_ = TStatus::Ok;
};

class TGPBitmap : public TGPImage {
 public:
  explicit TGPBitmap(const std::string& filename, bool useEmbeddedColorManagement = false);
  // A copy of a bitmap's pixels and palette.
  explicit TGPBitmap(const TBitmap& bitmap);
  // The active frame as a new 32-bit bitmap composed over `argbBackground`
  // (0xAARRGGBB; alpha 0 keeps the frame's colours as they are).
  TStatus GetHBITMAP(std::uint32_t argbBackground, TBitmap& out);
};

// The raising object behind TGdipBitmap.
class TGpBitmap {
 public:
  // `decodeInto`, when given, receives the decoded pixels at once and must
  // outlive this object; GetHBitmap into it then has nothing left to copy.
  explicit TGpBitmap(std::istream& stream, TBitmap* decodeInto = nullptr);
  explicit TGpBitmap(const TBitmap& bitmap);
  ~TGpBitmap();
  TGpBitmap(const TGpBitmap&) = delete;
  TGpBitmap& operator=(const TGpBitmap&) = delete;

  // The decoded image into `out` in the layout of the header comment.
  void GetHBitmap(TBitmap& out) const;
  int GetPixelFormatBits() const;
  // What the file said beyond the pixels (EXIF, XMP, IPTC, ICC); nullptr for none.
  std::shared_ptr<const PictureMetadata> Metadata() const;
  void SaveToStream(std::ostream& stream, const TGUID& clsidEncoder) const;

 private:
  std::unique_ptr<codec::NativeImage> native_;
};

// A bitmap that loads by content through the bridge and saves by the MIME
// type of the file name: the type travels as a parameter, so saving is
// re-entrant and safe on several threads.
class TGdipBitmap : public TBitmap {
 public:
  std::string ClassName() const override { return "TGdipBitmap"; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TGdipBitmap>(*this); }
  void LoadFromStream(std::istream& in) override;
  // As BMP, the layout of a type without an encoder.
  void SaveToStream(std::ostream& out) const override;
  // With the encoder FindMimeEncoder finds for `mimeType`, else as BMP.
  void SaveToStream(std::ostream& out, const std::string& mimeType) const;
  void SaveToFile(const std::string& path) const;
};

}  // namespace sg
