// Recording a bitmap as an EMF or WMF file, as a drawing surface records
// drawing the bitmap at (0, 0): the surface's colours and objects, the stretch
// mode, and one stretch-blit record with the pixels. The pixels stream from
// the bitmap into the file row by row, never copied whole.
#include <QStringEncoder>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "codec/Decoders.h"
#include "codec/Metafile.h"
#include "gfx/AtomicFile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"

namespace sg {

namespace {

// Raster operation written into both the EMF and WMF stretch records.
constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr std::uint32_t kColorOnColor = 3;
// Reference device: 1920 x 1440 pixels on 508 x 381 mm, 96 pixels per inch.
constexpr std::int32_t kDevW = 1920, kDevH = 1440, kMmW = 508, kMmH = 381;

// Only the low 24 bits of the RGB value are kept, so the top byte of the colour reference is
// always zero.
std::uint32_t ColorRef(TColor c) { return static_cast<std::uint32_t>(ColorToRGB(c)) & 0xFFFFFF; }

// Where the file's bytes go, in order.
using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

// Growing little-endian byte buffer. Patch writes overwrite bytes already in the buffer, filling
// in sizes and counts known only after a record or file body is written. `at` must lie inside the
// buffer.
class ByteWriter {
 public:
  void U8(std::uint8_t v) { buf_.push_back(v); }
  void U16(std::uint16_t v) {
    buf_.push_back(static_cast<std::uint8_t>(v));
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void Zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void PatchU16(std::size_t at, std::uint16_t v) {
    buf_[at] = static_cast<std::uint8_t>(v);
    buf_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::size_t Size() const { return buf_.size(); }
  std::vector<std::uint8_t>& Buffer() { return buf_; }

 private:
  std::vector<std::uint8_t> buf_;
};

// The DIB of a bitmap: info header with masks or colour table, and its rows
// bottom-up, written straight from the bitmap. A 32-bit bitmap without real
// alpha is written with 24 bits: a quarter smaller, and readers that draw
// nothing for 32-bit DIBs (libwmf) draw it.
class Dib {
 public:
  // Formats other than the listed depths become a 24-bit copy held in converted_, and bmp_ then
  // points at that member. A copied Dib would still point at the original's converted_, and both
  // writers hold it only through unique_ptr.
  explicit Dib(const TBitmap& src) : bmp_(&src) {
    bits_ = src.BitsPerPixel();
    if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 15 && bits_ != 16 && bits_ != 24 && bits_ != 32) {
      converted_ = src;
      converted_.SetPixelFormat(TPixelFormat::pf24bit);
      bmp_ = &converted_;
      bits_ = 24;
    }
    if (bits_ == 32 && !src.AlphaValid()) bits_ = 24;
    const int w = bmp_->Width(), h = bmp_->Height();
    // 15-bit rows are stored as 16-bit words, so the stride and the header's bit count use 16.
    stride_ = static_cast<std::size_t>(RowBytes(w, bits_ == 15 ? 16 : bits_));
    // Only pf16bit gets explicit 5-6-5 masks. A 15-bit bitmap is written as plain BI_RGB at 16
    // bits.
    const bool fields = bmp_->PixelFormat() == TPixelFormat::pf16bit;
    const std::vector<TRGBQuad>& palette = bmp_->Palette();
    // At most 2^bits palette entries are written, for example 16 at 4 bits. Formats above 8 bits
    // have no table.
    const std::size_t entries = bits_ <= 8 ? std::min<std::size_t>(palette.size(), std::size_t{1} << bits_) : 0;
    ByteWriter info;
    // 40-byte info header: size, width, and a positive height so that rows run bottom-up. Then
    // planes, bit count, compression, image size, resolution, colours used and colours important.
    info.U32(40);
    info.I32(w);
    info.I32(h);
    info.U16(1);
    info.U16(static_cast<std::uint16_t>(bits_ == 15 ? 16 : bits_));
    info.U32(fields ? codec::BI_BITFIELDS : codec::BI_RGB);
    info.U32(static_cast<std::uint32_t>(BitsSize()));
    info.I32(3780);
    info.I32(3780);
    info.U32(static_cast<std::uint32_t>(entries));
    info.U32(0);
    if (fields) {
      info.U32(0xF800);
      info.U32(0x07E0);
      info.U32(0x001F);
    }
    for (std::size_t i = 0; i < entries; ++i) {
      info.U8(palette[i].rgbBlue);
      info.U8(palette[i].rgbGreen);
      info.U8(palette[i].rgbRed);
      info.U8(0);
    }
    if (bits_ <= 8 && entries < (std::size_t{1} << bits_)) {
      // A palette layout without a full palette: the missing entries are black.
      for (std::size_t i = entries; i < (std::size_t{1} << bits_); ++i) info.U32(0);
      // Clearing the low half of the colours-used field (offset 32) sets it to zero. A zero count
      // means a full 2^bits table, which matches the padded table just written.
      info.Buffer()[32] = 0;
      info.Buffer()[33] = 0;
    }
    info_ = std::move(info.Buffer());
  }

  const std::vector<std::uint8_t>& Info() const { return info_; }
  // Exactly the number of bytes WriteBits sends: stride times height.
  std::size_t BitsSize() const { return stride_ * static_cast<std::size_t>(bmp_->Height()); }

  void WriteBits(const Sink& sink) const {
    const int w = bmp_->Width(), h = bmp_->Height();
    // The row buffer is reused for every row. Bytes past what each row copies are never written,
    // so they stay zero as padding.
    std::vector<std::uint8_t> row(stride_, 0);
    const bool narrowed = bits_ == 24 && bmp_->BitsPerPixel() == 32;
    const std::size_t copied = std::min(stride_, static_cast<std::size_t>(bmp_->BytesPerLine()));
    for (int y = h - 1; y >= 0; --y) {
      const std::uint8_t* src = bmp_->ScanLine(y);
      if (narrowed) {
        // A 32-bit source narrowed to 24 bits keeps the first three bytes of each pixel and drops
        // the fourth.
        for (int x = 0; x < w; ++x) std::memcpy(&row[3 * static_cast<std::size_t>(x)], src + 4 * x, 3);
      } else {
        std::memcpy(row.data(), src, copied);
      }
      sink(row.data(), row.size());
    }
  }

 private:
  const TBitmap* bmp_;
  TBitmap converted_;
  int bits_ = 24;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> info_;
};

// The surface's default font: face, pixel height, weight, character set.
struct CanvasFontFace {
  // The UTF-16 face feeds the EMF font record, and face8 feeds the 8-bit WMF font record.
  std::u16string face;
  QByteArray face8;
  int height;
  int weight;
  int charset;
  bool italic, underline, strikeOut;
};

CanvasFontFace CanvasFont() {
  TFont f;
  CanvasFontFace s;
  QString face = QString::fromStdString(f.Name);
  s.face = face.toStdU16String();
  // Charset 134 encodes the face as GBK and any other charset as windows-1252. If the encoder is
  // unavailable, Latin-1 is used.
  QStringEncoder enc(f.Charset == 134 ? "GBK" : "windows-1252");
  s.face8 = enc.isValid() ? QByteArray(enc.encode(face)) : face.toLatin1();
  // Negative, so that readers take it as an em height, the same convention TextOut above follows.
  s.height = -f.PixelHeight();
  s.weight = (f.Style & fsBold) ? 700 : 400;
  s.charset = f.Charset;
  s.italic = f.Style & fsItalic;
  s.underline = f.Style & fsUnderline;
  s.strikeOut = f.Style & fsStrikeOut;
  return s;
}

// ---------------------------------------------------------------- EMF

class EmfRecorder {
 public:
  // Writes the record type and a zero size, and returns the record's offset for End. Begin and End
  // must pair with no record in between, since End measures everything written after `at`.
  std::size_t Begin(std::uint32_t type) {
    std::size_t at = w_.Size();
    w_.U32(type);
    w_.U32(0);
    return at;
  }
  // `pending` bytes of the record are written after the recorder's bytes.
  void End(std::size_t at, std::size_t pending = 0) {
    while ((w_.Size() - at) % 4) w_.U8(0);
    // The record is padded to 4 bytes, and its size includes the bytes still to be streamed: a
    // record at 200 ending at 236 with 1000 pending gets size 1036.
    const std::size_t size = w_.Size() - at + pending;
    if (size > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap is too large for a metafile");
    w_.PatchU32(at + 4, static_cast<std::uint32_t>(size));
    ++records_;
  }
  void Simple(std::uint32_t type, std::uint32_t value) {
    std::size_t at = Begin(type);
    w_.U32(value);
    End(at);
  }
  ByteWriter& W() { return w_; }
  std::uint32_t Records() const { return records_; }

 private:
  ByteWriter w_;
  std::uint32_t records_ = 0;
};

void WriteLogFontW(ByteWriter& w, const CanvasFontFace& f) {
  w.I32(f.height);
  w.I32(0);
  w.I32(0);
  w.I32(0);
  w.I32(f.weight);
  w.U8(f.italic);
  w.U8(f.underline);
  w.U8(f.strikeOut);
  w.U8(static_cast<std::uint8_t>(f.charset));
  w.Zeros(4);
  // Only 31 face units are copied, so the last of the 32 is always a terminator.
  for (int i = 0; i < 32; ++i) w.U16(i < static_cast<int>(f.face.size()) && i < 31 ? f.face[i] : 0);
}

void WriteEmf(const TBitmap& bmp, const Sink& sink) {
  const int w = bmp.Width(), h = bmp.Height();
  const bool draw = w > 0 && h > 0;
  EmfRecorder rec;
  ByteWriter& out = rec.W();
  // Header, completed at the end.
  std::size_t header = rec.Begin(1);
  // 8 bytes of type and size plus 100 zero bytes make a 108-byte header. WriteEmf fills it in once
  // the totals are known.
  out.Zeros(100);
  rec.End(header);
  // One more than the highest object index used: 4 after font, pen and brush at indices 1 to 3,
  // and 5 with a palette.
  std::uint32_t handles = 1;
  std::unique_ptr<Dib> dib;
  if (draw) {
    rec.Simple(25, ColorRef(clWhite));  // SETBKCOLOR: the brush colour
    TFont font;
    rec.Simple(24, ColorRef(font.Color));  // SETTEXTCOLOR
    CanvasFontFace f = CanvasFont();
    std::size_t at = rec.Begin(82);  // EXTCREATEFONTINDIRECTW
    out.U32(1);
    WriteLogFontW(out, f);
    // The full face name again, in 64 units, then the zero-filled rest of the extended font
    // structure.
    for (int i = 0; i < 64; ++i) out.U16(i < static_cast<int>(f.face.size()) && i < 63 ? f.face[i] : 0);
    out.Zeros(64 + 4 + 4 + 4 + 4 + 4 + 4 + 10 + 2);
    rec.End(at);
    rec.Simple(37, 1);   // SELECTOBJECT font
    at = rec.Begin(38);  // CREATEPEN
    out.U32(2);
    out.U32(0);
    out.I32(1);
    out.I32(0);
    out.U32(ColorRef(clBlack));
    rec.End(at);
    rec.Simple(37, 2);
    at = rec.Begin(39);  // CREATEBRUSHINDIRECT
    out.U32(3);
    out.U32(0);
    out.U32(ColorRef(clWhite));
    out.U32(0);
    rec.End(at);
    rec.Simple(37, 3);
    handles = 4;
    // A palette is recorded only for bitmaps of 8 bits or fewer that have one. Entries are red
    // first, unlike the DIB table's blue-first order.
    if (!bmp.Palette().empty() && bmp.BitsPerPixel() <= 8) {
      at = rec.Begin(49);  // CREATEPALETTE
      out.U32(4);
      out.U16(0x0300);
      out.U16(static_cast<std::uint16_t>(bmp.Palette().size()));
      for (const TRGBQuad& q : bmp.Palette()) {
        out.U8(q.rgbRed);
        out.U8(q.rgbGreen);
        out.U8(q.rgbBlue);
        out.U8(0);
      }
      rec.End(at);
      rec.Simple(48, 4);   // SELECTPALETTE
      at = rec.Begin(52);  // REALIZEPALETTE
      rec.End(at);
      handles = 5;
    }
    rec.Simple(21, kColorOnColor);  // SETSTRETCHBLTMODE
    dib = std::make_unique<Dib>(bmp);
    at = rec.Begin(77);  // STRETCHBLT
    out.I32(0);
    out.I32(0);
    // The bounds are inclusive: (0,0) to (w-1,h-1).
    out.I32(w - 1);
    out.I32(h - 1);
    out.I32(0);
    out.I32(0);
    out.I32(w);
    out.I32(h);
    out.U32(kSrcCopy);
    out.I32(0);
    out.I32(0);
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) out.F32(v);
    out.U32(ColorRef(clWhite));
    out.U32(0);  // DIB_RGB_COLORS
    // The fixed part of the record: 8 + 16 + 16 + 4 + 8 + 24 + 4 + 4 + 16 + 8 = 108 bytes. The DIB
    // header starts right after it, and the pixels follow the header.
    const std::uint32_t fixed = 108;
    const std::vector<std::uint8_t>& info = dib->Info();
    out.U32(fixed);
    out.U32(static_cast<std::uint32_t>(info.size()));
    out.U32(fixed + static_cast<std::uint32_t>(info.size()));
    out.U32(static_cast<std::uint32_t>(dib->BitsSize()));
    out.I32(w);
    out.I32(h);
    out.Bytes(info.data(), info.size());
    // The pixels are counted as pending. They reach the sink after the header, so the record's
    // size still covers them.
    rec.End(at, dib->BitsSize());
  }
  // The end-of-file record: no palette entries, its offset, its size.
  const std::uint32_t eof[] = {14, 20, 0, 16, 20};
  constexpr std::size_t kEofBytes = sizeof eof;
  // The whole file size: buffered records, streamed pixels and the EOF record. The header needs it
  // before anything is sent.
  const std::size_t total = out.Size() + (dib ? dib->BitsSize() : 0) + kEofBytes;

  // Header fields.
  auto put = [&out](std::size_t offset, std::uint32_t v) { out.PatchU32(offset, v); };
  // Pixels to hundredths of a millimetre at 96 dpi: 96 becomes 2540, and 100 becomes
  // lround(2645.83) = 2646.
  auto frame = [](int px) { return static_cast<std::uint32_t>(std::lround(px * 2540.0 / 96.0)); };
  put(8, 0);
  put(12, 0);
  put(16, static_cast<std::uint32_t>(w - 1));
  put(20, static_cast<std::uint32_t>(h - 1));
  put(24, 0);
  put(28, 0);
  put(32, draw ? frame(w) : 0);
  put(36, draw ? frame(h) : 0);
  put(40, 0x464D4520);
  put(44, 0x00010000);
  if (total > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap is too large for a metafile");
  put(48, static_cast<std::uint32_t>(total));
  // Plus one for the EOF record, which is written outside the recorder.
  put(52, rec.Records() + 1);
  out.PatchU16(56, static_cast<std::uint16_t>(handles));
  put(72, kDevW);
  put(76, kDevH);
  put(80, kMmW);
  put(84, kMmH);
  put(100, kMmW * 1000);
  put(104, kMmH * 1000);
  // The output order has to match `total`: recorded bytes first, then the DIB rows, then the EOF
  // record.
  sink(out.Buffer().data(), out.Size());
  if (dib) dib->WriteBits(sink);
  std::uint8_t tail[kEofBytes];
  for (std::size_t i = 0; i < kEofBytes; ++i) tail[i] = static_cast<std::uint8_t>(eof[i / 4] >> (8 * (i % 4)));
  sink(tail, kEofBytes);
}

// ---------------------------------------------------------------- WMF

class WmfRecorder {
 public:
  // 18 bytes are reserved for the file header, which WriteWmf patches last.
  WmfRecorder() { w_.Zeros(18); }
  // A WMF record starts with its size in 16-bit words and a function number.
  std::size_t Begin(std::uint16_t function) {
    std::size_t at = w_.Size();
    w_.U32(0);
    w_.U16(function);
    return at;
  }
  // `pending` bytes of the record are written after the recorder's bytes.
  void End(std::size_t at, std::size_t pending = 0) {
    if ((w_.Size() - at) % 2) w_.U8(0);
    // The size is counted in words, including pending pixel bytes. maxRecord_ starts at 3, the
    // size of the EOF record.
    std::size_t words = (w_.Size() - at + pending) / 2;
    if (words > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap is too large for a metafile");
    w_.PatchU32(at, static_cast<std::uint32_t>(words));
    maxRecord_ = std::max(maxRecord_, words);
  }
  // Every parameter is cut to 16 bits, which is why width and height are limited to 32767 above.
  void Words(std::uint16_t function, std::initializer_list<std::int32_t> params) {
    std::size_t at = Begin(function);
    for (std::int32_t p : params) w_.U16(static_cast<std::uint16_t>(p));
    End(at);
  }
  void Color(std::uint16_t function, std::uint32_t c) {
    std::size_t at = Begin(function);
    w_.U32(c);
    End(at);
  }
  ByteWriter& W() { return w_; }
  std::size_t MaxRecord() const { return maxRecord_; }

 private:
  ByteWriter w_;
  std::size_t maxRecord_ = 3;
};

void WriteWmf(const TBitmap& bmp, const Sink& sink) {
  const int w = bmp.Width(), h = bmp.Height();
  const bool draw = w > 0 && h > 0;
  if (w > 32767 || h > 32767) throw EInvalidGraphic("Bitmap is too large for a Windows metafile");
  WmfRecorder rec;
  ByteWriter& out = rec.W();
  // WMF object indices start at 0: font 0, pen 1, brush 2, palette 3. `objects` is their count.
  std::uint16_t objects = 0;
  std::unique_ptr<Dib> dib;
  if (draw) {
    // The picture's window: readers size a metafile without placeable header by it.
    rec.Words(0x0103, {8});                // SETMAPMODE anisotropic
    rec.Words(0x020B, {0, 0});             // SETWINDOWORG y, x
    rec.Words(0x020C, {h, w});             // SETWINDOWEXT y, x
    rec.Color(0x0201, ColorRef(clWhite));  // SETBKCOLOR
    TFont font;
    rec.Color(0x0209, ColorRef(font.Color));  // SETTEXTCOLOR
    CanvasFontFace f = CanvasFont();
    std::size_t at = rec.Begin(0x02FB);  // CREATEFONTINDIRECT
    out.I16(static_cast<std::int16_t>(f.height));
    out.I16(0);
    out.I16(0);
    out.I16(0);
    out.I16(static_cast<std::int16_t>(f.weight));
    out.U8(f.italic);
    out.U8(f.underline);
    out.U8(f.strikeOut);
    out.U8(static_cast<std::uint8_t>(f.charset));
    out.Zeros(4);
    // The 8-bit face is truncated to 31 bytes plus a terminator.
    for (int i = 0; i < 32; ++i) out.U8(i < f.face8.size() && i < 31 ? static_cast<std::uint8_t>(f.face8[i]) : 0);
    rec.End(at);
    rec.Words(0x012D, {0});  // SELECTOBJECT font
    at = rec.Begin(0x02FA);  // CREATEPENINDIRECT
    out.U16(0);
    out.I16(1);
    out.I16(0);
    out.U32(ColorRef(clBlack));
    rec.End(at);
    rec.Words(0x012D, {1});
    at = rec.Begin(0x02FC);  // CREATEBRUSHINDIRECT
    out.U16(0);
    out.U32(ColorRef(clWhite));
    out.U16(0);
    rec.End(at);
    rec.Words(0x012D, {2});
    objects = 3;
    if (!bmp.Palette().empty() && bmp.BitsPerPixel() <= 8) {
      at = rec.Begin(0x00F7);  // CREATEPALETTE
      out.U16(0x0300);
      out.U16(static_cast<std::uint16_t>(bmp.Palette().size()));
      for (const TRGBQuad& q : bmp.Palette()) {
        out.U8(q.rgbRed);
        out.U8(q.rgbGreen);
        out.U8(q.rgbBlue);
        out.U8(0);
      }
      rec.End(at);
      rec.Words(0x0234, {3});  // SELECTPALETTE
      rec.Words(0x0035, {});   // REALIZEPALETTE
      objects = 4;
    }
    rec.Words(0x0107, {static_cast<std::int32_t>(kColorOnColor)});  // SETSTRETCHBLTMODE
    dib = std::make_unique<Dib>(bmp);
    // The parameters run in reverse order: raster op, source height, width, y and x, then the
    // destination in the same order, then the DIB.
    at = rec.Begin(0x0B41);  // DIBSTRETCHBLT
    out.U32(kSrcCopy);
    out.I16(static_cast<std::int16_t>(h));
    out.I16(static_cast<std::int16_t>(w));
    out.I16(0);
    out.I16(0);
    out.I16(static_cast<std::int16_t>(h));
    out.I16(static_cast<std::int16_t>(w));
    out.I16(0);
    out.I16(0);
    out.Bytes(dib->Info().data(), dib->Info().size());
    rec.End(at, dib->BitsSize());
  }
  // The end-of-file record: three words, function 0.
  const std::uint8_t eof[] = {3, 0, 0, 0, 0, 0};
  const std::size_t total = out.Size() + (dib ? dib->BitsSize() : 0) + sizeof eof;

  if (total / 2 > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap is too large for a metafile");
  // Header fields: type 1, a header of 9 words, version 0x0300, the file size in words, the object
  // count, the largest record in words, and a zero member count.
  out.PatchU16(0, 1);
  out.PatchU16(2, 9);
  out.PatchU16(4, 0x0300);
  out.PatchU32(6, static_cast<std::uint32_t>(total / 2));
  out.PatchU16(10, objects);
  out.PatchU32(12, static_cast<std::uint32_t>(rec.MaxRecord()));
  out.PatchU16(16, 0);
  sink(out.Buffer().data(), out.Size());
  if (dib) dib->WriteBits(sink);
  sink(eof, sizeof eof);
}

std::vector<std::uint8_t> BytesOf(void (*write)(const TBitmap&, const Sink&), const TBitmap& bmp) {
  std::vector<std::uint8_t> bytes;
  // The whole output is collected in memory.
  write(bmp, [&bytes](const std::uint8_t* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); });
  return bytes;
}

void WriteMetafile(void (*write)(const TBitmap&, const Sink&), const TBitmap& bmp, const std::string& path) {
  std::unique_ptr<AtomicFile> file;
  try {
    file = std::make_unique<AtomicFile>(path);
  } catch (const EFileError&) {
    // A file-open error is reported with this message. Other exception types pass through
    // unchanged.
    throw Exception("Canvas does not allow drawing");
  }
  // Buffered, so that rows are not written one system call each.
  std::vector<std::uint8_t> buffer;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  write(bmp, [&](const std::uint8_t* p, std::size_t n) {
    buffer.insert(buffer.end(), p, p + n);
    // The buffer is written out once it reaches 1 MiB. The final partial buffer is written after
    // `write` returns.
    if (buffer.size() >= kChunk) {
      file->Write(buffer.data(), buffer.size());
      buffer.clear();
    }
  });
  file->Write(buffer.data(), buffer.size());
  // Commit is reached only if the writer and every write return normally.
  file->Commit();
}

}  // namespace

std::vector<std::uint8_t> EmfBytesOf(const TBitmap& bmp) { return BytesOf(WriteEmf, bmp); }
std::vector<std::uint8_t> WmfBytesOf(const TBitmap& bmp) { return BytesOf(WriteWmf, bmp); }

void SaveBitmapAsEmf(const TBitmap& bmp, const std::string& path) { WriteMetafile(WriteEmf, bmp, path); }

void SaveBitmapAsWmf(const TBitmap& bmp, const std::string& path) { WriteMetafile(WriteWmf, bmp, path); }

}  // namespace sg
