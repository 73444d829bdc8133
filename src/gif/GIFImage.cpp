/*
 * Turns bitmaps into GIF frames of table indices and writes the whole document as GIF bytes. A
 * bitmap enters through TGIFSubImage::Assign: palette bitmaps are copied index for index, and
 * other bitmaps are reduced either by the fitted palette or by the default reduction, which can
 * also code the image data alongside. SaveToBytes writes the header, the optional global table,
 * then each frame's extensions, descriptor, local table and image data, and the trailer. Frames
 * point back to their document and extensions to their frame, so each Clone rebinds those pointers
 * to the new owner. The assembly functions work either on a caller's document or on the
 * thread-local WorkingGif, which NewGif must create first.
 */
#include "gif/GIFImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>

#include "gfx/Canvas.h"
#include "gif/FittedPalette.h"
#include "gif/GifWriter.h"

namespace sg {

// ------------------------------------------------------------- colour table

void TGIFColorMap::Add(const TPaletteEntry& e) {
  // The count is checked before the push, so the 257th Add throws and leaves the table at 256
  // entries.
  if (Count() >= kMaxColors) throw GIFException("Color table overflow");
  entries_.push_back(e);
}

int TGIFColorMap::BitsPerPixel() const { return ColorTableBits(Count()); }

// --------------------------------------------------------------- extensions

std::unique_ptr<TGIFExtension> TGIFGraphicControlExtension::Clone(TGIFSubImage& owner) const {
  // The copy is built for `owner` rather than sharing owner_, so the clone's
  // SetTransparentColorIndex checks its new frame's table.
  auto copy = std::make_unique<TGIFGraphicControlExtension>(owner);
  copy->packed_ = packed_;
  copy->delay_ = delay_;
  copy->transparentIndex_ = transparentIndex_;
  return copy;
}

void TGIFGraphicControlExtension::SetTransparent(bool on) {
  // Only bit 0, the transparency flag, changes; the disposal bits 2 to 4 are kept. The frame's own
  // flag is set as well, so both agree.
  packed_ = static_cast<std::uint8_t>(on ? (packed_ | 0x01) : (packed_ & ~0x01));
  owner_->SetTransparent(on);
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int index) {
  const TGIFColorMap& map = owner_->ActiveColorMap();
  // Clamping happens only when the active table has entries. For example, with 4 entries, index 7
  // becomes 0.
  if (map.Count() > 0 && (index < 0 || index >= map.Count())) index = 0;
  transparentIndex_ = static_cast<std::uint8_t>(index);
}

void TGIFGraphicControlExtension::Write(std::vector<std::uint8_t>& out) const {
  // Introducer, graphic control label, block size 4, packed byte, delay low byte then high byte,
  // transparent index, block terminator. A delay of 250 gives 0xFA 0x00.
  const std::uint8_t block[] = {0x21,
                                0xF9,
                                0x04,
                                packed_,
                                static_cast<std::uint8_t>(delay_ & 0xFF),
                                static_cast<std::uint8_t>(delay_ >> 8),
                                transparentIndex_,
                                0x00};
  out.insert(out.end(), std::begin(block), std::end(block));
}

std::unique_ptr<TGIFExtension> TGIFAppExtNSLoop::Clone(TGIFSubImage&) const {
  return std::make_unique<TGIFAppExtNSLoop>(*this);
}

void TGIFAppExtNSLoop::Write(std::vector<std::uint8_t>& out) const {
  // The block size of 11 covers the eight identifier characters plus the three authentication
  // characters joined below.
  out.insert(out.end(), {0x21, 0xFF, 0x0B});
  const std::string id = Identifier() + Authentication();
  out.insert(out.end(), id.begin(), id.end());
  // A 3-byte sub-block: sub-block id 1, then the loop count little-endian.
  out.insert(out.end(), {0x03, 0x01, static_cast<std::uint8_t>(Loops & 0xFF), static_cast<std::uint8_t>(Loops >> 8)});
  // A 5-byte sub-block with id 2 and a 32-bit little-endian size, written only for a nonzero size.
  if (BufferSize != 0) {
    out.insert(out.end(), {0x05, 0x02});
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(BufferSize >> (8 * i)));
  }
  out.push_back(0x00);
}

// -------------------------------------------------------------------- frame

std::unique_ptr<TGIFSubImage> TGIFSubImage::Clone(TGIFImage& image) const {
  // The cached coded bytes and codedFor_ are copied too, so the clone reuses them under the same
  // table-size check.
  auto copy = std::make_unique<TGIFSubImage>(image);
  copy->left_ = left_;
  copy->top_ = top_;
  copy->width_ = width_;
  copy->height_ = height_;
  copy->colorMap_ = colorMap_;
  copy->data_ = data_;
  copy->codedData_ = codedData_;
  copy->codedFor_ = codedFor_;
  copy->transparent_ = transparent_;
  // Each extension is cloned against the new frame, not this one.
  for (const auto& ext : extensions_) copy->extensions_.push_back(ext->Clone(*copy));
  return copy;
}

const TGIFColorMap& TGIFSubImage::ActiveColorMap() const {
  if (colorMap_.Count() > 0) return colorMap_;
  return image_->GlobalColorMap();
}

std::uint8_t TGIFSubImage::Pixels(int x, int y) const {
  // A frame without data throws even inside its bounds. Rows lie width_ bytes apart with no
  // padding.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || data_.empty()) throw GIFException("Invalid pixel coordinates");
  return data_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)];
}

void TGIFSubImage::Assign(const TBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  CheckPictureSize(w, h);
  left_ = 0;
  top_ = 0;
  width_ = static_cast<std::uint16_t>(w);
  height_ = static_cast<std::uint16_t>(h);
  // Frames never shrink the logical screen.
  image_->SetScreenSize(std::max<int>(image_->Width(), left_ + width_),
                        std::max<int>(image_->Height(), top_ + height_));
  // Clearing codedData_ means the palette branch leaves CodedData() null, so the writer codes
  // data_ afresh.
  colorMap_.Clear();
  data_.clear();
  codedData_.clear();

  const TPixelFormat pf = bmp.PixelFormat();
  if (pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit) {
    // Taken as it is: its table in table order, unused and duplicate entries kept.
    for (const TRGBQuad& q : bmp.Palette()) {
      // Stops at 256 entries, so Add never throws here.
      if (colorMap_.Count() == TGIFColorMap::kMaxColors) break;
      colorMap_.Add(TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
    data_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = bmp.ScanLine(y);
      std::uint8_t* out = data_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      if (pf == TPixelFormat::pf8bit) {
        std::copy_n(row, w, out);
      } else if (pf == TPixelFormat::pf4bit) {
        // Two pixels per byte, even columns in the high nibble. Column 3 reads the low nibble of
        // byte 1.
        for (int x = 0; x < w; ++x) out[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
      } else {
        // Eight pixels per byte, most significant bit first. Column 10 reads bit 5 of byte 1.
        for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      }
    }
    return;
  }
  if (image_->ColorReduction == TColorReduction::Fitted) {
    std::vector<TPaletteEntry> fitted;
    // Writes the indices straight into data_ and the coded bytes into codedData_.
    ReduceToFittedIndicesAndImageData(bmp, fitted, data_, codedData_);
    for (const TPaletteEntry& e : fitted) colorMap_.Add(e);
    // Records the table size the coded bytes match. CodedData() offers them only while
    // colorMap_.Count() is unchanged, so adding or clearing entries later makes the writer recode
    // data_.
    codedFor_ = colorMap_.Count();
    return;
  }
  TGifPalette palette;
  std::vector<std::uint8_t> indices;
  ReduceToIndicesAndImageData(bmp, palette, indices, codedData_);
  for (const TPaletteEntry& e : palette) colorMap_.Add(e);
  data_ = std::move(indices);
  codedFor_ = colorMap_.Count();
}

std::unique_ptr<TBitmap> TGIFSubImage::Bitmap() const {
  auto bmp = std::make_unique<TBitmap>();
  // An empty frame gives a default-constructed bitmap.
  if (Empty()) return bmp;
  bmp->SetPixelFormat(TPixelFormat::pf8bit);
  bmp->Canvas().Brush.Style = TBrushStyle::bsClear;
  bmp->SetSize(width_, height_);
  bmp->Canvas().Brush.Style = TBrushStyle::bsSolid;
  std::vector<TRGBQuad> table;
  const TGIFColorMap& map = ActiveColorMap();
  for (int i = 0; i < map.Count(); ++i) {
    const TPaletteEntry& e = map.Entry(i);
    // TRGBQuad holds blue, green, red, reserved, so the entry's channels go in reversed order.
    table.push_back(TRGBQuad{e.b, e.g, e.r, 0});
  }
  bmp->SetPalette(std::move(table));
  for (int y = 0; y < height_; ++y)
    std::copy_n(data_.data() + static_cast<std::size_t>(y) * width_, width_, bmp->ScanLine(y));
  return bmp;
}

// ----------------------------------------------------------------- document

TGIFImage::TGIFImage(const TGIFImage& other)
    : TGraphic(),
      ColorReduction(other.ColorReduction),
      DitherMode(other.DitherMode),
      Compression(other.Compression),
      screenWidth_(other.screenWidth_),
      screenHeight_(other.screenHeight_),
      globalColorMap_(other.globalColorMap_) {
  // Frames are cloned against *this, so their document pointers and their extensions' owners refer
  // to the copy.
  for (const auto& frame : other.images_) images_.push_back(frame->Clone(*this));
}

int TGIFImage::AppendFrame(const TBitmap& bmp) {
  auto frame = std::make_unique<TGIFSubImage>(*this);
  // A bitmap without an image still appends a frame with zero size and no data. If Assign throws,
  // nothing is appended.
  if (!bmp.Empty()) frame->Assign(bmp);
  images_.push_back(std::move(frame));
  return static_cast<int>(images_.size()) - 1;
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& dest) const {
  // Requiring a non-empty document also keeps Width() and Height() nonzero for the divisions
  // below.
  if (images_.empty() || images_.front()->Empty() || Empty()) return;
  const TGIFSubImage& frame = *images_.front();
  const auto bmp = frame.Bitmap();
  // Maps the frame's rectangle from screen to dest coordinates in 64-bit arithmetic. On a 200-wide
  // screen, a frame at left 50 and width 100 drawn into dest 0..400 spans 100..300.
  const std::int64_t dw = dest.Width(), dh = dest.Height();
  const TRect r{dest.left + static_cast<int>(frame.Left() * dw / Width()),
                dest.top + static_cast<int>(frame.Top() * dh / Height()),
                dest.left + static_cast<int>((frame.Left() + frame.Width()) * dw / Width()),
                dest.top + static_cast<int>((frame.Top() + frame.Height()) * dh / Height())};
  canvas.StretchDraw(r, *bmp);
}

void TGIFImage::AssignTo(TBitmap& dest) const {
  if (images_.empty()) {
    dest = TBitmap();
    return;
  }
  dest = *images_.front()->Bitmap();
}

void EncodeFrameData(const TGIFSubImage& frame, std::vector<std::uint8_t>& out) {
  // Without matching cached bytes, Data() is coded with the local table's count.
  if (const std::vector<std::uint8_t>* coded = frame.CodedData())
    out.insert(out.end(), coded->begin(), coded->end());
  else
    EncodeImageData(frame.Data().data(), frame.Data().size(), frame.ColorMap().Count(), out);
}

namespace {

// Little-endian, as every 16-bit field in the file.
void Put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// The table's entries, then zero entries up to 2^bits.
void PutColorTable(std::vector<std::uint8_t>& out, const TGIFColorMap& map, int bits) {
  for (int i = 0; i < map.Count(); ++i) {
    const TPaletteEntry& e = map.Entry(i);
    out.insert(out.end(), {e.r, e.g, e.b});
  }
  // The declared size field means 2^bits entries, so the rest are zero-filled. For example, 5
  // entries with 3 bits gets 3 zero entries.
  const int padding = (1 << bits) - map.Count();
  if (padding > 0) out.insert(out.end(), static_cast<std::size_t>(padding) * 3, 0);
}

}  // namespace

std::vector<std::uint8_t> TGIFImage::SaveToBytes() const {
  if (images_.empty()) throw GIFException("Unsupported GIF version");
  bool v89a = false;
  std::size_t pixels = 0;
  int bits = globalColorMap_.BitsPerPixel();
  for (const auto& frame : images_) {
    // Any frame with extensions or with a table flagged Optimized makes the file 89a; otherwise it
    // is 87a.
    if (frame->ColorMap().Optimized() || !frame->Extensions().empty()) v89a = true;
    // The header's size field comes from the largest of the global table and all local tables.
    bits = std::max(bits, frame->ColorMap().BitsPerPixel());
    pixels += frame->Data().size();
  }

  std::vector<std::uint8_t> out{'G', 'I', 'F', '8', static_cast<std::uint8_t>(v89a ? '9' : '7'), 'a'};
  // Only a capacity hint: fixed overhead plus one and a half bytes per pixel.
  out.reserve(64 + pixels + pixels / 2);
  Put16(out, screenWidth_);
  Put16(out, screenHeight_);
  // Colour resolution and table size both say b - 1, masked to three bits, so
  // a document without tables gets 0x77.
  const bool global = globalColorMap_.Count() > 0;
  // For example, bits 3 gives size 2, so the packed byte is 0xA2 with an unsorted global table and
  // 0x22 without one.
  const int size = (bits - 1) & 7;
  out.push_back(
      static_cast<std::uint8_t>((global ? 0x80 : 0) | (size << 4) | (globalColorMap_.Optimized() ? 0x08 : 0) | size));
  out.push_back(BackgroundColorIndex());
  out.push_back(AspectRatio());
  // Padded to 2^(size+1) entries to match the size field just written.
  if (global) PutColorTable(out, globalColorMap_, size + 1);

  for (const auto& frame : images_) AppendFrameBlocks(*frame, out);
  // GIF trailer.
  out.push_back(0x3B);
  return out;
}

void AppendFrameBlocks(const TGIFSubImage& frame, std::vector<std::uint8_t>& out) {
  // Extensions are written even for an empty frame. FinishGif clears those before handing a
  // document over.
  for (const auto& ext : frame.Extensions()) ext->Write(out);
  if (frame.Empty()) return;
  const int k = frame.ColorMap().BitsPerPixel();
  out.push_back(0x2C);
  Put16(out, frame.Left());
  Put16(out, frame.Top());
  Put16(out, frame.Width());
  Put16(out, frame.Height());
  // Every non-empty frame gets a local-table flag and size k - 1, and no interlace or sort flag.
  out.push_back(static_cast<std::uint8_t>(0x80 | ((k - 1) & 7)));
  PutColorTable(out, frame.ColorMap(), k);
  EncodeFrameData(frame, out);
}

void TGIFImage::SaveToStream(std::ostream& out) const {
  const std::vector<std::uint8_t> bytes = SaveToBytes();
  // The whole file is built in memory first, so a throw in SaveToBytes leaves the stream
  // untouched.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EFileError("Stream write error");
}

// ----------------------------------------------------------------- assembly

thread_local std::unique_ptr<TGIFImage> WorkingGif;

namespace {

TGIFImage& Working() {
  if (!WorkingGif) throw GIFException("No GIF under construction");
  return *WorkingGif;
}

}  // namespace

// Any previous working document is destroyed.
void NewGif() { WorkingGif = std::make_unique<TGIFImage>(); }

namespace {

// Appends `bmp`, the loop extension going on the first frame, with a control
// extension carrying the delay and the transparent entry `pickIndex` finds in
// the frame (none when it gives one outside 0..255).
template <class PickIndex>
int AddControlledFrame(TGIFImage& gif, const TBitmap& bmp, int delayMs, PickIndex pickIndex) {
  const int index = gif.AppendFrame(bmp);
  TGIFSubImage& frame = *gif.Images()[static_cast<std::size_t>(index)];
  // Only frame 0 gets the loop block, and its Loops of 0 repeats forever.
  if (index == 0) frame.Extensions().push_back(std::make_unique<TGIFAppExtNSLoop>());
  auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
  // Milliseconds become hundredths by truncating division: 95 ms gives 9.
  control->SetDelay(static_cast<std::uint16_t>(delayMs / 10));
  // Called after AppendFrame, so pickIndex sees the converted indices and table.
  const int c = pickIndex(frame);
  // With no index, the control block is still added, with its transparency bit clear.
  if (c >= 0 && c <= 255) {
    control->SetTransparent(true);
    // An index beyond a non-empty active table becomes 0 there.
    control->SetTransparentColorIndex(c);
  }
  frame.Extensions().push_back(std::move(control));
  return index;
}

}  // namespace

int AddGifFrame(TGIFImage& gif, const TBitmap& bmp, bool transparent, int delayMs) {
  return AddControlledFrame(gif, bmp, delayMs, [transparent](const TGIFSubImage& frame) {
    // For an empty frame, Pixels throws "Invalid pixel coordinates", and the frame has already
    // been appended by then.
    return transparent ? int{BottomLeftIndex(frame)} : -1;
  });
}

int AddGifFrameKeyColor(TGIFImage& gif, const TBitmap& bmp, TColor keyColor, int delayMs) {
  return AddControlledFrame(gif, bmp, delayMs, [keyColor](const TGIFSubImage& frame) {
    // -1 is the no-key value here; FindUsedColorIndex also returns -1 when no used entry matches.
    return keyColor != -1 ? FindUsedColorIndex(frame, keyColor) : -1;
  });
}

std::unique_ptr<TPicture> FinishGif(std::unique_ptr<TGIFImage> gif) {
  for (auto& frame : gif->Images())
    if (frame->Empty()) frame->Extensions().clear();
  auto picture = std::make_unique<TPicture>();
  picture->SetGraphic(std::move(gif));
  return picture;
}

int AddGifFrame(const TBitmap& bmp, bool transparent, int delayMs) {
  return AddGifFrame(Working(), bmp, transparent, delayMs);
}

int AddGifFrameKeyColor(const TBitmap& bmp, TColor keyColor, int delayMs) {
  return AddGifFrameKeyColor(Working(), bmp, keyColor, delayMs);
}

std::unique_ptr<TPicture> FinishGif() {
  // Called only for its check, so a missing build throws before the move. Afterwards WorkingGif is
  // null and further assembly calls throw until NewGif.
  Working();
  return FinishGif(std::move(WorkingGif));
}

std::uint8_t BottomLeftIndex(const TGIFSubImage& frame) { return frame.Pixels(0, frame.Height() - 1); }

int FindUsedColorIndex(const TGIFSubImage& frame, TColor color) {
  const TGIFColorMap& map = frame.ColorMap();
  const std::vector<std::uint8_t>& data = frame.Data();
  for (int i = 0; i < map.Count(); ++i) {
    // memchr stops at the first use and runs through the rest in wide steps.
    if (map.Colors(i) == color && !data.empty() && std::memchr(data.data(), i, data.size()) != nullptr) return i;
  }
  return -1;
}

std::unique_ptr<TPicture> BitmapToGifPicture(const TBitmap& bmp, bool useKeyColor, TColor keyColor,
                                             TColorReduction reduction) {
  // The frame is made from a screen-format copy, so palette bitmaps are
  // colour-reduced too; only those need an actual copy.
  const TBitmap* source = &bmp;
  std::unique_ptr<TBitmap> trueColor;
  const TPixelFormat pf = bmp.PixelFormat();
  // Palette bitmaps become device format so Assign takes the reduction path instead of copying
  // their table as it is.
  if (pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit) {
    trueColor = std::make_unique<TBitmap>(bmp);
    trueColor->SetPixelFormat(TPixelFormat::pfDevice);
    source = trueColor.get();
  }
  // A document of its own, never WorkingGif.
  auto gif = std::make_unique<TGIFImage>();
  gif->ColorReduction = reduction;
  if (useKeyColor)
    AddGifFrameKeyColor(*gif, *source, keyColor, 0);
  else
    AddGifFrame(*gif, *source, false, 0);
  return FinishGif(std::move(gif));
}

}  // namespace sg
