#pragma once
// A JPEG changed without a second generation of loss: its DCT coefficients
// are read once, the areas to be marked decode to exactly the pixels a full
// decode gives, the blocks whose pixels change are coded again with the
// picture's own quantization tables and sampling, and every other block is
// written back as it was read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/OutputMetadata.h"
#include "gfx/Bitmap.h"
#include "gfx/Graphic.h"

namespace sg {

// A whole JPEG file decoded as the picture loader decodes it.
TBitmap DecodeJpegFile(const std::vector<std::uint8_t>& file);

class JpegCoefficients {
 public:
  // Reads the header. The coefficients are read when first needed (by
  // Prepare, or anything below it); reading throws EInvalidGraphic with
  // libjpeg's reason for data it cannot read, as does the header.
  explicit JpegCoefficients(std::vector<std::uint8_t> file);
  // The same for a file; EFileError when it cannot be read.
  static std::unique_ptr<JpegCoefficients> ReadFile(const std::string& path);
  ~JpegCoefficients();
  JpegCoefficients(const JpegCoefficients&) = delete;
  JpegCoefficients& operator=(const JpegCoefficients&) = delete;

  // Empty when the coefficients can be coded again; otherwise why not
  // (arithmetic coding, a precision other than 8 bits, a colour space other
  // than YCbCr or grey, a zero quantization step). Nothing below may be
  // called then.
  const std::string& Unsupported() const { return unsupported_; }

  int Width() const;
  int Height() const;
  // Pixels per MCU: areas, crops and recoded regions align to these.
  int McuWidth() const;
  int McuHeight() const;
  bool Grey() const;
  bool Progressive() const;
  int RestartInterval() const;
  // The whole file as it was read.
  const std::vector<std::uint8_t>& File() const;

  // Reads the coefficients for marking `areas` (rectangles on MCU
  // boundaries, as DecodeArea takes them). A sequential picture that is
  // neither turned nor cropped has its scan walked instead of decoded: only
  // the MCU rows under the areas keep their coefficients, and Encode copies
  // the other MCUs' coded bits as they are.
  void Prepare(const std::vector<TRect>& areas) const;

  // The pixels of `area` exactly as a full decode of the picture gives them
  // (24-bit blue-green-red, or 8-bit grey), provided the area reaches one
  // MCU beyond them on every side that is not the picture's edge (the
  // decoder smooths chroma across block edges). `area` starts on MCU
  // boundaries and lies within the picture.
  TBitmap DecodeArea(const TRect& area) const;

  // Codes again, from `marked` (the 24-bit pixels of `area`), every block of
  // every component that covers a pixel where `changed` (one byte per pixel
  // of `area`, row by row) is non-zero. `area` starts on MCU boundaries and
  // ends on them or at the picture's edge (or the crop's). Returns how many
  // blocks were coded again.
  int Recode(const TRect& area, const TBitmap& marked, const std::vector<std::uint8_t>& changed);

  // Turns the blocks so the picture stands upright from EXIF `orientation`
  // (2..8; other values leave it as it is): blocks move, the odd
  // frequencies along a mirrored axis change sign, a transpose swaps
  // frequencies, sampling factors and quantization steps. Lossless only
  // where every mirrored edge is a whole MCU; false, with nothing changed,
  // where it is not. Call before anything below; sizes and MCUs then are
  // the upright picture's.
  bool TurnUpright(int orientation);

  // Keeps the top-left width x height: each at most the picture's and a
  // multiple of the MCU unless equal to it.
  void Crop(int width, int height);

  // The whole file: a JFIF header when `jfif`, the given segments (APPn
  // markers, written in their order after the JFIF header), then the
  // picture's quantization tables, sampling, restart interval and scans
  // (progressive ones with the picture's own scan script). A sequential
  // picture keeps its own Huffman tables when they code every block, else
  // gets optimal ones.
  std::vector<std::uint8_t> Encode(const std::vector<JpegSegment>& segments, bool jfif) const;

 private:
  bool OwnTablesCodeEverything() const;
  void ReadAll() const;
  void Need(const TRect& area) const;
  std::optional<std::vector<std::uint8_t>> EncodeWalked(const std::vector<JpegSegment>& segments, bool jfif) const;

 public:
  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string unsupported_;
};

}  // namespace sg
