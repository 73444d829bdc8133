#pragma once
// The GIF document: logical screen, colour tables, frames with their
// extension blocks, written byte for byte by SaveToStream; and the assembly
// operations that build one frame by frame from bitmaps.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/Graphic.h"
#include "gfx/Picture.h"
#include "gif/ColorReduction.h"
#include "gif/GIFException.h"

namespace sg {

class TGIFImage;
class TGIFSubImage;

// Entries of red, green, blue; at most 256.
class TGIFColorMap {
 public:
  static constexpr int kMaxColors = 256;

  int Count() const { return static_cast<int>(entries_.size()); }
  const TPaletteEntry& Entry(int i) const { return entries_.at(static_cast<std::size_t>(i)); }
  // Red in the low byte, then green, then blue.
  TColor Colors(int i) const {
    const TPaletteEntry& e = Entry(i);
    return RGB(e.r, e.g, e.b);
  }
  // Appends one entry; GIFException "Color table overflow" beyond 256.
  void Add(const TPaletteEntry& e);
  void Clear() { entries_.clear(); }
  // Colour-table bit count: 0 for none, else the smallest k >= 1 with 2^k >= Count().
  int BitsPerPixel() const;
  // A table sorted by importance; nothing here sorts, so it stays false.
  bool Optimized() const { return optimized_; }
  void SetOptimized(bool on) { optimized_ = on; }

 private:
  std::vector<TPaletteEntry> entries_;
  bool optimized_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {};
class TGIFLocalColorMap : public TGIFColorMap {};

class TGIFExtension {
 public:
  virtual ~TGIFExtension() = default;
  // A copy belonging to `owner`.
  virtual std::unique_ptr<TGIFExtension> Clone(TGIFSubImage& owner) const = 0;
  // Appends the whole block, introducer to terminator.
  virtual void Write(std::vector<std::uint8_t>& out) const = 0;
};

// Delay, disposal and transparent colour of the frame it belongs to.
class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  explicit TGIFGraphicControlExtension(TGIFSubImage& owner) : owner_(&owner) {}

  std::unique_ptr<TGIFExtension> Clone(TGIFSubImage& owner) const override;
  void Write(std::vector<std::uint8_t>& out) const override;

  bool Transparent() const { return (packed_ & 0x01) != 0; }
  // Also sets the owning frame's transparent flag.
  void SetTransparent(bool on);
  std::uint8_t TransparentColorIndex() const { return transparentIndex_; }
  // An index at or beyond the count of the frame's non-empty active table becomes 0.
  void SetTransparentColorIndex(int index);
  // Disposal method, bits 2 to 4 of the packed byte (0 unless set).
  int Disposal() const { return (packed_ >> 2) & 7; }
  void SetDisposal(int method) { packed_ = static_cast<std::uint8_t>((packed_ & ~0x1C) | ((method & 7) << 2)); }
  std::uint16_t Delay() const { return delay_; }  // hundredths of a second
  void SetDelay(std::uint16_t hundredths) { delay_ = hundredths; }
  std::uint8_t Packed() const { return packed_; }

 private:
  TGIFSubImage* owner_;
  std::uint8_t packed_ = 0;
  std::uint16_t delay_ = 0;
  std::uint8_t transparentIndex_ = 0;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  // Eight identifier characters and three of authentication code.
  virtual std::string Identifier() const = 0;
  virtual std::string Authentication() const = 0;
};

// "NETSCAPE" "2.0": how often the animation repeats.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  std::unique_ptr<TGIFExtension> Clone(TGIFSubImage& owner) const override;
  void Write(std::vector<std::uint8_t>& out) const override;
  std::string Identifier() const override { return "NETSCAPE"; }
  std::string Authentication() const override { return "2.0"; }

  std::uint16_t Loops = 0;       // 0 repeats forever
  std::uint32_t BufferSize = 0;  // 0 leaves its sub-block out
};

// Written in list order in front of the frame.
using TGIFExtensionList = std::vector<std::unique_ptr<TGIFExtension>>;

class TGIFSubImage {
 public:
  explicit TGIFSubImage(TGIFImage& image) : image_(&image) {}
  TGIFSubImage(const TGIFSubImage&) = delete;
  TGIFSubImage& operator=(const TGIFSubImage&) = delete;

  // A copy belonging to `image`, extensions included.
  std::unique_ptr<TGIFSubImage> Clone(TGIFImage& image) const;

  TGIFImage& Image() const { return *image_; }
  std::uint16_t Left() const { return left_; }
  std::uint16_t Top() const { return top_; }
  std::uint16_t Width() const { return width_; }
  std::uint16_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0 || data_.empty(); }

  TGIFLocalColorMap& ColorMap() { return colorMap_; }
  const TGIFLocalColorMap& ColorMap() const { return colorMap_; }
  // The local table, or the document's global one when the local table is empty.
  const TGIFColorMap& ActiveColorMap() const;

  // One table index per pixel, rows top down. Read only: the image data
  // coded from them may be kept alongside.
  const std::vector<std::uint8_t>& Data() const { return data_; }
  // The image data of Data() as EncodeImageData writes it for the frame's
  // table, when the reduction coded it alongside; otherwise null.
  const std::vector<std::uint8_t>* CodedData() const {
    return !codedData_.empty() && codedFor_ == colorMap_.Count() ? &codedData_ : nullptr;
  }
  // GIFException "Invalid pixel coordinates" outside the frame.
  std::uint8_t Pixels(int x, int y) const;

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on) { transparent_ = on; }

  TGIFExtensionList& Extensions() { return extensions_; }
  const TGIFExtensionList& Extensions() const { return extensions_; }

  // Takes the bitmap's size, table and indices; a bitmap of more than 8 bits
  // per pixel is reduced to 256 colours first. The caller's bitmap is unchanged.
  void Assign(const TBitmap& bmp);
  // The frame as an 8-bit bitmap with its table (what the frame displays).
  std::unique_ptr<TBitmap> Bitmap() const;

 private:
  TGIFImage* image_;
  std::uint16_t left_ = 0;
  std::uint16_t top_ = 0;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  TGIFLocalColorMap colorMap_;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint8_t> codedData_;
  int codedFor_ = 0;  // the table size codedData_ was made for
  bool transparent_ = false;
  TGIFExtensionList extensions_;
};

using TGIFImageList = std::vector<std::unique_ptr<TGIFSubImage>>;

enum class TColorReduction {
  WindowsOptimized,  // 236 octree colours + 20 system colours
  Fitted,            // up to 256 colours fitted to each frame (FittedPalette.h)
};
enum class TDitherMode { FloydSteinberg };
enum class TGIFCompression { LZW };

class TGIFImage : public TGraphic {
 public:
  TGIFImage() = default;
  TGIFImage(const TGIFImage& other);
  TGIFImage& operator=(const TGIFImage&) = delete;

  std::string ClassName() const override { return "TGIFImage"; }
  // The logical screen.
  int Width() const override { return screenWidth_; }
  int Height() const override { return screenHeight_; }
  void SetScreenSize(std::uint16_t w, std::uint16_t h) {
    screenWidth_ = w;
    screenHeight_ = h;
  }
  std::uint8_t BackgroundColorIndex() const { return 0; }
  std::uint8_t AspectRatio() const { return 0; }

  TGIFGlobalColorMap& GlobalColorMap() { return globalColorMap_; }
  const TGIFGlobalColorMap& GlobalColorMap() const { return globalColorMap_; }
  TGIFImageList& Images() { return images_; }
  const TGIFImageList& Images() const { return images_; }

  TColorReduction ColorReduction = TColorReduction::WindowsOptimized;
  TDitherMode DitherMode = TDitherMode::FloydSteinberg;
  TGIFCompression Compression = TGIFCompression::LZW;

  // Converts the bitmap into a new frame at (0, 0), grows the logical screen
  // to hold it and returns its index. A bitmap without an image gives an
  // empty frame; a frame whose conversion fails is not appended.
  int AppendFrame(const TBitmap& bmp);

  // Draws the first frame (opaque); nothing without frames.
  void Draw(TCanvas& canvas, const TRect& dest) const override;
  // The first frame as an 8-bit bitmap; 0 x 0 without frames.
  void AssignTo(TBitmap& dest) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TGIFImage>(*this); }

  // The whole GIF file. Throws GIFException "Unsupported GIF version" for a
  // document without frames and "Color not in color table" for an index
  // beyond its frame's table; nothing reaches the stream then.
  std::vector<std::uint8_t> SaveToBytes() const;
  void SaveToStream(std::ostream& out) const override;

 private:
  std::uint16_t screenWidth_ = 0;
  std::uint16_t screenHeight_ = 0;
  TGIFGlobalColorMap globalColorMap_;
  TGIFImageList images_;
};

// Appends one frame's image data: minimum code size, sub-blocks, terminator.
void EncodeFrameData(const TGIFSubImage& frame, std::vector<std::uint8_t>& out);

// Appends what the file holds of one frame, as SaveToBytes writes it: its
// extension blocks, then (unless it is empty) its image descriptor, local
// colour table and image data. For writers that add frames one at a time.
void AppendFrameBlocks(const TGIFSubImage& frame, std::vector<std::uint8_t>& out);

// ------------------------------------------------------------ assembly
// The one document under construction. One build at a time (per thread: each
// thread has its own, so builds on different threads never meet).
extern thread_local std::unique_ptr<TGIFImage> WorkingGif;

// Discards any working document and starts an empty one.
void NewGif();
// Appends the bitmap as a frame; frame 0 gets the looping block. With
// `transparent`, the frame's bottom-left pixel colour becomes transparent.
// `delayMs` is stored in hundredths (div 10). Returns the frame index.
int AddGifFrame(const TBitmap& bmp, bool transparent, int delayMs);
// As AddGifFrame, but the transparent colour is the lowest table entry equal
// to `keyColor` that a pixel uses; -1 means none.
int AddGifFrameKeyColor(const TBitmap& bmp, TColor keyColor, int delayMs);
// Hands the working document over in a picture and ends the build. Empty
// frames come over without their extensions.
std::unique_ptr<TPicture> FinishGif();

// The same operations on a document of the caller's.
int AddGifFrame(TGIFImage& gif, const TBitmap& bmp, bool transparent, int delayMs);
int AddGifFrameKeyColor(TGIFImage& gif, const TBitmap& bmp, TColor keyColor, int delayMs);
std::unique_ptr<TPicture> FinishGif(std::unique_ptr<TGIFImage> gif);

// The table index of the pixel at column 0 of the last row.
std::uint8_t BottomLeftIndex(const TGIFSubImage& frame);
// The lowest index whose entry equals `color` and that a pixel uses; -1 if none.
int FindUsedColorIndex(const TGIFSubImage& frame, TColor color);

// A one-frame looping GIF of the whole bitmap, always colour-reduced, with
// delay 0 and, when `useKeyColor`, `keyColor` as transparent colour where a
// pixel uses it. Independent of WorkingGif, so safe on several threads.
// Saving the picture's graphic (SaveToFile) writes the GIF file.
std::unique_ptr<TPicture> BitmapToGifPicture(const TBitmap& bmp, bool useKeyColor, TColor keyColor,
                                             TColorReduction reduction = TColorReduction::WindowsOptimized);

}  // namespace sg
