#pragma once
// TBitmap: a raster picture with a pixel layout, an optional palette and a
// canvas. Rows are stored top-down, each padded to a multiple of 4 bytes, in
// the byte order of a Windows DIB: 24 bits are blue, green, red; 32 bits are
// blue, green, red, alpha; 16 bits are 5-6-5; 15 bits are 5-5-5; 8 bits or
// fewer index the palette, most significant bits first.
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Graphic.h"
#include "gfx/PixelAllocator.h"

namespace sg {

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TRGBQuad {
  std::uint8_t rgbBlue = 0;
  std::uint8_t rgbGreen = 0;
  std::uint8_t rgbRed = 0;
  std::uint8_t rgbReserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

inline TRGBQuad QuadOf(TColor c) {
  return TRGBQuad{static_cast<std::uint8_t>(GetBValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                  static_cast<std::uint8_t>(GetRValue(c)), 0};
}
inline TColor ColorOf(const TRGBQuad& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// Bits per pixel of a layout; the device layout is 32 bits on this platform.
int BitsOf(TPixelFormat pf);
TPixelFormat FormatOfBits(int bits);  // pfCustom for an unknown count

class TCanvas;

class TBitmap : public TGraphic {
 public:
  // Hostile input must not make us allocate without bound.
  static constexpr int kMaxSide = 65535;
  static constexpr std::int64_t kMaxPixels = (std::int64_t{1} << 30) / 4;  // 1 GiB at 32 bits

  TBitmap();
  TBitmap(int width, int height, TPixelFormat pf = TPixelFormat::pfDevice);
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  ~TBitmap() override;

  std::string ClassName() const override { return "TBitmap"; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }

  // Resizing keeps the pixels anchored top-left. New area is painted with the
  // canvas brush: white while the canvas is unused, left black with a clear
  // brush. Negative or oversize values throw EInvalidGraphic.
  void SetWidth(int w);
  void SetHeight(int h);
  void SetSize(int w, int h);

  TPixelFormat PixelFormat() const { return format_; }
  // Converts in place keeping every colour; to 8 bits or fewer each colour
  // becomes its nearest palette entry (a default palette is made when the
  // bitmap has none). pfCustom throws EInvalidGraphic "Invalid pixel format".
  void SetPixelFormat(TPixelFormat pf);
  int BitsPerPixel() const { return BitsOf(format_); }
  int BytesPerLine() const { return stride_; }

  std::uint8_t* ScanLine(int y) { return data_.data() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* ScanLine(int y) const { return data_.data() + static_cast<std::size_t>(y) * stride_; }

  // Exchanges pixels, size, layout, palette and alpha flag with `other`; the
  // canvases stay with their bitmaps. Hands a picture on without a copy.
  void SwapPixels(TBitmap& other);
  // Gives the bitmap size w x h with nothing kept and nothing painted: the
  // pixel bytes, row padding included, are whatever the store held, possibly
  // an earlier picture's. Only for a decoder that writes every byte of every
  // row before anyone sees the bitmap. Oversize values throw EInvalidGraphic.
  void SetSizeUnfilled(int w, int h);

  // Palette of a layout of 8 bits or fewer (at most 2^bits entries).
  const std::vector<TRGBQuad>& Palette() const { return palette_; }
  void SetPalette(std::vector<TRGBQuad> palette);

  // A 32-bit bitmap whose fourth byte is a real alpha channel (a decoded PNG,
  // TIFF or icon). Colour channels are already flattened onto black.
  bool AlphaValid() const { return alpha_valid_; }
  void SetAlphaValid(bool on) { alpha_valid_ = on; }

  // Colour of one pixel as RGB, whatever the layout. Out of range: clBlack.
  TColor GetPixel(int x, int y) const;
  // Sets one pixel (nearest palette entry for palette layouts). Out of range: ignored.
  void SetPixel(int x, int y, TColor c);

  TCanvas& Canvas();
  const TCanvas& Canvas() const;
  bool CanvasUsed() const { return canvas_ != nullptr; }

  // Takes any graphic by its own conversion to a bitmap; nullptr empties.
  void Assign(const TGraphic* g);
  void AssignTo(TBitmap& dest) const override;

  // Nearest-sample copy into `dest` (each target pixel copies one source pixel).
  void Draw(TCanvas& canvas, const TRect& dest) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }

  // BMP file bytes, through the reader and writer the codec layer registers
  // (RegisterBitmapStreams).
  void LoadFromStream(std::istream& in) override;
  void SaveToStream(std::ostream& out) const override;

  // Raw store, for codecs that fill rows directly.
  using PixelStore = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;
  PixelStore& Bits() { return data_; }
  const PixelStore& Bits() const { return data_; }

 private:
  void Reallocate(int w, int h, TPixelFormat pf, bool keep);

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  bool alpha_valid_ = false;
  PixelStore data_;
  std::vector<TRGBQuad> palette_;
  std::unique_ptr<TCanvas> canvas_;
};

// The BMP reader and writer behind TBitmap's streams. The codec layer
// registers them when it is linked in, so the raster layer needs no codec.
struct BitmapStreams {
  void (*load)(TBitmap& bitmap, std::istream& in) = nullptr;
  void (*save)(const TBitmap& bitmap, std::ostream& out) = nullptr;
};
void RegisterBitmapStreams(BitmapStreams streams);

// Stride in bytes of a row of `width` pixels at `bits` per pixel, DWORD aligned.
int RowBytes(int width, int bits);

// Throws EInvalidGraphic naming the size when a w x h picture is beyond the limits.
void CheckPictureSize(std::int64_t w, std::int64_t h);

// Index of the palette entry nearest to c (least squared RGB distance, ties to
// the lowest index).
int NearestPaletteIndex(const std::vector<TRGBQuad>& palette, TColor c);

}  // namespace sg
