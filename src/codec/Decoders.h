#pragma once
// The decoders behind the imaging bridge and the own loaders. Each fills a
// bitmap in the layout that matches the picture's own depth (see Gdiplus.h)
// and throws on bad input; none keeps state between calls. Internal to codec/.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/Exception.h"

namespace sg::codec {

using Bytes = std::span<const std::uint8_t>;

// The size limit, raised as its own kind so the bridge can pass it on instead
// of reporting a generic decoding failure.
class EPictureSize : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};
// sg::CheckPictureSize, plus the tighter limit a fuzzing harness may set.
void CheckSize(std::int64_t w, std::int64_t h);
void SetPixelLimitForFuzzing(std::int64_t maxPixels);
std::int64_t PixelLimitForFuzzing();  // 0 when none is set

enum class ImageFormat { Unknown, Bmp, Jpeg, Png, Tiff, Gif, Ico };
ImageFormat SniffFormat(Bytes data);

// Empties `bmp` and gives it layout, palette (padded with black to the full
// 2^bits entries for palette layouts) and size; pixels start undefined-white.
void PrepareBitmap(TBitmap& bmp, int w, int h, TPixelFormat pf, std::vector<TRGBQuad> palette = {});
// The same with the pixel bytes left as the store holds them, possibly an
// earlier picture's (see TBitmap::SetSizeUnfilled): for a decoder that writes
// every byte of every row, or fills what it could not write.
void PrepareUnfilledBitmap(TBitmap& bmp, int w, int h, TPixelFormat pf, std::vector<TRGBQuad> palette = {});
// A 256-entry grey ramp, or the 2^bits greys of a smaller depth.
std::vector<TRGBQuad> GreyPalette(int bits);
// Sets an index of a 1-, 4- or 8-bit row.
void PutIndex(std::uint8_t* row, int bits, int x, unsigned index);
// Multiplies the colour bytes of BGRA pixels by their alpha; reports whether
// any pixel is not fully opaque.
bool FlattenOntoBlack(std::uint8_t* bgra, std::size_t pixels);

// DIB compressions.
enum : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

// BMP file ("BM" header) and a bare DIB (info header onwards, as in icons).
// Errors: "Bitmap image is not valid".
// `tableSize`, when given, receives the number of colour-table entries the
// file itself holds (the bitmap's palette is padded to 2^bits).
void DecodeBmp(Bytes data, TBitmap& bmp, std::size_t* tableSize = nullptr);
struct DibMask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;  // one byte per pixel, top-down, 1 = transparent
};
// An icon image: the colour part into `bmp`, the AND mask into `mask`.
void DecodeIconDib(Bytes data, TBitmap& bmp, DibMask& mask);

// A DIB as metafile records carry it: `info` holds the info header, masks
// and colour table, `bits` the rows.
struct DibOptions {
  // The colour table holds 16-bit indexes into this palette.
  const std::vector<TRGBQuad>* paletteIndexes = nullptr;
  // 32-bit pixels keep their fourth byte as stored (premultiplied alpha for
  // blending) instead of being flattened onto black.
  bool storedAlpha = false;
};
struct DibLayout {
  bool topDown = false;
  std::size_t infoSize = 0;  // header, masks and colour table
};
DibLayout DecodeDib(Bytes info, Bytes bits, TBitmap& bmp, const DibOptions& options = {});
// Bytes of header, masks and colour table at the start of a packed DIB.
std::size_t PackedDibInfoSize(Bytes packed, const DibOptions& options = {});

// Library decoders. Errors are EInvalidGraphic with the library's message.
// CMYK pictures go through `icc` into sRGB when it is a CMYK profile (true
// is returned then: the pixels are no longer in that profile).
bool DecodeJpeg(Bytes data, TBitmap& bmp, Bytes icc = {});
void DecodePng(Bytes data, TBitmap& bmp);
// Width, height and bit depth from a PNG header without decoding it.
bool PngHeader(Bytes data, int& w, int& h, int& bitsPerPixel);

class TiffDocument {
 public:
  explicit TiffDocument(Bytes data);
  ~TiffDocument();
  TiffDocument(const TiffDocument&) = delete;
  TiffDocument& operator=(const TiffDocument&) = delete;
  int PageCount() const { return pages_; }
  void DecodePage(int index, TBitmap& bmp);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int pages_ = 0;
};

// GIF: the whole file is parsed on construction (frames are decoded on demand).
// Errors: "Unknown GIF version", "GIF encoded data is corrupt",
// "GIF code size not in range 2 to 9".
class GifDocument {
 public:
  struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    // Local table, else global, else a grey ramp; shared between frames so
    // that many tiny frames cannot multiply the global table.
    std::shared_ptr<const std::vector<TRGBQuad>> table;
    const std::vector<TRGBQuad>& Palette() const { return *table; }
    int transparent = -1;  // index, -1 without one
    int disposal = 0;
    int delay = 0;  // hundredths of a second
    int codeSize = 0;
    std::vector<std::uint8_t> data;  // LZW bytes, sub-blocks joined
  };
  explicit GifDocument(Bytes data);
  int ScreenWidth() const { return screenW_; }
  int ScreenHeight() const { return screenH_; }
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  const Frame& FrameAt(int i) const { return frames_[static_cast<std::size_t>(i)]; }
  // The NETSCAPE2.0 loop count (0 repeats forever), -1 when the file has none.
  int LoopCount() const { return loopCount_; }
  struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
  };
  // The part of a frame's rectangle that lies on the logical screen.
  Rect Visible(int i) const;
  // Colour indices of that visible part, row by row, top-down (missing data
  // leaves index 0).
  std::vector<std::uint8_t> DecodeIndices(int i) const;

 private:
  int screenW_ = 0, screenH_ = 0;
  int loopCount_ = -1;
  std::vector<Frame> frames_;
};

// Frames of a GIF composed on the logical screen, each after the disposal of
// the one before; sequential access is cheap, going back starts over.
class GifComposer {
 public:
  explicit GifComposer(const GifDocument& doc) : doc_(doc) {}
  void Compose(int index, TBitmap& out);
  // The screen after the last Compose: BGRA rows, alpha 0 where no frame has drawn.
  const std::vector<std::uint8_t>& Screen() const { return screen_; }

 private:
  void Advance();
  const GifDocument& doc_;
  int current_ = -1;
  std::vector<std::uint8_t> screen_;    // BGRA
  std::vector<std::uint8_t> previous_;  // screen before the current frame
};

// An icon file: the directory and the image that best fits 32 x 32.
// Errors: "Icon image is not valid".
struct IconImage {
  TBitmap colour;  // 24 or 32 bits; 32 carries alpha when alphaValid
  DibMask mask;    // empty for images with alpha
  bool alpha = false;
  int Width() const { return colour.Width(); }
  int Height() const { return colour.Height(); }
};
// type 0 gives false (no image: the default application icon is drawn).
bool DecodeIcon(Bytes data, IconImage& image);
// Draws an icon image at (x, y) over what `bmp` holds, clipped to it.
void DrawIconImage(const IconImage& image, TBitmap& bmp, int x, int y);
// The default application icon, drawn when an icon file names no image.
void DrawDefaultIcon(TBitmap& bmp, int x, int y);

// Whole file into memory; EFileError "Cannot open file" naming it and the reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
std::vector<std::uint8_t> ReadWholeStream(std::istream& in);

}  // namespace sg::codec
