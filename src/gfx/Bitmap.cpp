/*
 * Keeps a TBitmap's pixel bytes, stride, layout, palette and size consistent with one another.
 * Each change of size or layout recomputes the padded stride with RowBytes and rebuilds the store,
 * and single-pixel access goes through DecodeRow and EncodeRow, so every layout is read and
 * written as TRGBQuad. Resizing copies the kept rows byte for byte and then paints the new area
 * with the canvas brush; a layout change decodes each row of a snapshot and encodes it into the
 * new layout. BMP streaming calls reader and writer functions registered at run time, and throws
 * until they are registered.
 */
#include "gfx/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/PixelRows.h"

namespace sg {

namespace {

// Zero-initialised at compile time, so both pointers are null until the codec layer registers its
// functions.
constinit BitmapStreams registered_streams;

}  // namespace

// A later call replaces both functions; a null member turns that direction off again, and its
// stream call then throws.
void RegisterBitmapStreams(BitmapStreams streams) { registered_streams = streams; }

void TBitmap::LoadFromStream(std::istream& in) {
  if (registered_streams.load == nullptr) throw EInvalidGraphic("No BMP reader is linked in");
  registered_streams.load(*this, in);
}

void TBitmap::SaveToStream(std::ostream& out) const {
  if (registered_streams.save == nullptr) throw EInvalidGraphic("No BMP writer is linked in");
  registered_streams.save(*this, out);
}

// pf15bit shares 16-bit storage with pf16bit, and pfDevice is stored as 32 bits; pfCustom has no
// storage size and gives 0, which callers test for before use.
int BitsOf(TPixelFormat pf) {
  switch (pf) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf32bit: return 32;
    case TPixelFormat::pfCustom: return 0;
  }
  return 0;
}

// This is not the inverse of BitsOf for every layout: 16 maps back to pf16bit, never pf15bit, and
// 32 maps to pf32bit, never pfDevice.
TPixelFormat FormatOfBits(int bits) {
  switch (bits) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16: return TPixelFormat::pf16bit;
    case 24: return TPixelFormat::pf24bit;
    case 32: return TPixelFormat::pf32bit;
    default: return TPixelFormat::pfCustom;
  }
}

// Rounds width*bits up to whole 32-bit words, computed in 64 bits. Example: width 3 at 24 bits is
// 72 bits, (72+31)/32 = 3 words, 12 bytes; width 5 at 1 bit is 1 word, 4 bytes.
int RowBytes(int width, int bits) {
  std::int64_t bytes = ((static_cast<std::int64_t>(width) * bits + 31) / 32) * 4;
  return static_cast<int>(bytes);
}

// Negative sizes are rejected first. With both sides at most kMaxSide the product fits easily in
// 64 bits; 65535 x 65535 passes the side test but fails the pixel limit.
void CheckPictureSize(std::int64_t w, std::int64_t h) {
  if (w < 0 || h < 0) throw EInvalidGraphic("Invalid picture size " + std::to_string(w) + " x " + std::to_string(h));
  if (w > TBitmap::kMaxSide || h > TBitmap::kMaxSide || w * h > TBitmap::kMaxPixels)
    throw EInvalidGraphic("Picture too large: " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
}

// Linear scan by squared RGB distance. The strict less-than keeps the earlier of equal entries,
// and an exact match stops the scan early; an empty palette gives 0. Example: (10,10,10) against
// black and (20,20,20) is 300 for both, so index 0 wins.
int NearestPaletteIndex(const std::vector<TRGBQuad>& palette, TColor c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  int best = 0;
  int bestDist = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    int dr = r - palette[i].rgbRed, dg = g - palette[i].rgbGreen, db = b - palette[i].rgbBlue;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

TBitmap::TBitmap() = default;

// format_ is set before SetSize so that the allocation uses this layout's stride; for 0 x 0,
// SetSize returns early and the store stays empty.
TBitmap::TBitmap(int width, int height, TPixelFormat pf) {
  format_ = pf;
  if (BitsOf(pf) <= 8 && pf != TPixelFormat::pfCustom) palette_ = DefaultPalette(pf);
  SetSize(width, height);
}

// The canvas is not copied: the copy makes its own canvas on first use, so brush and font settings
// do not follow.
TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(other),
      width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      format_(other.format_),
      alpha_valid_(other.alpha_valid_),
      data_(other.data_),
      palette_(other.palette_) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  TGraphic::operator=(other);
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  format_ = other.format_;
  alpha_valid_ = other.alpha_valid_;
  data_ = other.data_;
  palette_ = other.palette_;
  return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(int w) { SetSize(w, height_); }
void TBitmap::SetHeight(int h) { SetSize(width_, h); }

// An unchanged size returns early, so there is no reallocation and no brush painting.
void TBitmap::SetSize(int w, int h) {
  if (w == width_ && h == height_) return;
  CheckPictureSize(w, h);
  Reallocate(w, h, format_, true);
}

void TBitmap::SwapPixels(TBitmap& other) {
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(stride_, other.stride_);
  std::swap(format_, other.format_);
  std::swap(alpha_valid_, other.alpha_valid_);
  data_.swap(other.data_);
  palette_.swap(other.palette_);
}

// Unlike SetSize, this never returns early and paints nothing; when the byte count already
// matches, the store is reused as it is.
void TBitmap::SetSizeUnfilled(int w, int h) {
  CheckPictureSize(w, h);
  const int stride = RowBytes(w, BitsOf(format_));
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
  // Given back first, so that a kept block of the same size can serve again.
  if (data_.size() != bytes) PixelStore().swap(data_);
  data_.resize(bytes);
  width_ = w;
  height_ = h;
  stride_ = stride;
}

// Builds a zeroed store at the new stride, copies the overlap row by row and swaps it in, then
// paints new columns of kept rows and then every new row. Example: 10 x 5 at 24 bits grown to 12 x
// 8 copies 32 padded bytes of rows 0-4, paints columns 10-11 of those rows, then paints rows 5-7.
void TBitmap::Reallocate(int w, int h, TPixelFormat pf, bool keep) {
  int bits = BitsOf(pf);
  int stride = RowBytes(w, bits);
  PixelStore data(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
  int keptW = keep ? std::min(w, width_) : 0;
  int keptH = keep ? std::min(h, height_) : 0;
  if (keptW > 0) {
    // Whole bytes of kept pixels; a partial byte of a packed layout is carried too,
    // and its stray bits are overwritten by the fill below.
    std::size_t bytes = static_cast<std::size_t>(RowBytes(keptW, bits));
    // Capped by both strides, so the copy never runs past either row.
    bytes = std::min({bytes, static_cast<std::size_t>(stride), static_cast<std::size_t>(stride_)});
    for (int y = 0; y < keptH; ++y)
      std::memcpy(data.data() + static_cast<std::size_t>(y) * stride,
                  data_.data() + static_cast<std::size_t>(y) * stride_, bytes);
  }
  data_.swap(data);
  width_ = w;
  height_ = h;
  stride_ = stride;
  format_ = pf;
  // A palette is only made when there is none, so a palette set by the caller survives a resize.
  if (BitsOf(pf) <= 8 && palette_.empty()) palette_ = DefaultPalette(pf);

  // New area takes the brush; a clear brush leaves it as allocated.
  bool paint = !canvas_ || canvas_->Brush.Style == TBrushStyle::bsSolid;
  if (!paint || w == 0 || h == 0) return;
  TColor c = canvas_ ? ColorToRGB(canvas_->Brush.Color) : clWhite;
  std::vector<TRGBQuad> fill(static_cast<std::size_t>(w), QuadOf(c));
  PaletteMatcher matcher(palette_);
  // Runs only when the width grew, and paints columns keptW to w-1 of each kept row.
  for (int y = 0; y < keptH && keptW < w; ++y) EncodeRow(*this, y, keptW, w - keptW, fill.data(), &matcher);
  if (keptH >= h) return;
  // Every new row is the same: encode one and copy it.
  EncodeRow(*this, keptH, 0, w, fill.data(), &matcher);
  const std::uint8_t* first = ScanLine(keptH);
  // Copies the whole padded row, so new rows get identical padding too.
  for (int y = keptH + 1; y < h; ++y) std::memcpy(ScanLine(y), first, static_cast<std::size_t>(stride_));
}

// A change between the two 32-bit layouts only relabels the bytes. Any other change snapshots the
// bitmap, rebuilds the store at the new stride and re-encodes every row from the snapshot, which
// still has the old palette for decoding.
void TBitmap::SetPixelFormat(TPixelFormat pf) {
  if (pf == TPixelFormat::pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (pf == format_) return;
  bool sameBits = BitsOf(pf) == BitsOf(format_) && BitsOf(pf) == 32;
  if (sameBits) {
    format_ = pf;
    return;
  }
  TBitmap old(*this);
  // The old palette is dropped even between palette layouts: the target gets the default palette
  // for its bit count, and colours map to its nearest entries.
  palette_.clear();
  if (BitsOf(pf) <= 8) palette_ = DefaultPalette(pf);
  int bits = BitsOf(pf);
  stride_ = RowBytes(width_, bits);
  data_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_), 0);
  format_ = pf;
  // Only the 32-bit layouts carry a fourth byte, so the alpha flag is cleared for any other.
  if (BitsOf(pf) != 32) alpha_valid_ = false;
  std::vector<TRGBQuad> row(static_cast<std::size_t>(width_));
  PaletteMatcher matcher(palette_);
  for (int y = 0; y < height_; ++y) {
    DecodeRow(old, y, 0, width_, row.data());
    EncodeRow(*this, y, 0, width_, row.data(), &matcher);
  }
}

void TBitmap::SetPalette(std::vector<TRGBQuad> palette) {
  int bits = BitsPerPixel();
  // Entries beyond 2^bits are cut off, and a shorter palette is kept as it is. Example: 300
  // entries at 8 bits keep the first 256.
  if (bits <= 8 && palette.size() > (std::size_t{1} << bits)) palette.resize(std::size_t{1} << bits);
  palette_ = std::move(palette);
}

TColor TBitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clBlack;
  TRGBQuad q;
  DecodeRow(*this, y, x, 1, &q);
  return ColorOf(q);
}

void TBitmap::SetPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  TRGBQuad q = QuadOf(ColorToRGB(c));
  // Keeps the pixel's existing fourth byte, because QuadOf puts 0 there.
  if (BitsPerPixel() == 32) q.rgbReserved = ScanLine(y)[4 * x + 3];
  EncodeRow(*this, y, x, 1, &q, nullptr);
}

TCanvas& TBitmap::Canvas() {
  // Created on first use; CanvasUsed reports whether that has happened, and Reallocate reads the
  // brush only once it has.
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
  return *canvas_;
}

// Even the const form creates the canvas on first use, by casting away const.
const TCanvas& TBitmap::Canvas() const { return const_cast<TBitmap*>(this)->Canvas(); }

void TBitmap::Assign(const TGraphic* g) {
  if (!g) {
    // Empties the bitmap but keeps its layout and palette.
    SetSize(0, 0);
    return;
  }
  // The source graphic decides how to convert itself into this bitmap.
  g->AssignTo(*this);
}

void TBitmap::AssignTo(TBitmap& dest) const {
  // Assigning to itself is skipped; operator= copies pixels and palette and leaves dest's canvas
  // alone.
  if (&dest != this) dest = *this;
}

// The whole picture is the source rectangle, so CopyRect scales it into r.
void TBitmap::Draw(TCanvas& canvas, const TRect& r) const { canvas.CopyRect(r, *this, TRect{0, 0, width_, height_}); }

}  // namespace sg
