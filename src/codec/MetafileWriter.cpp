// Recording a bitmap as an EMF or WMF file, as a drawing surface records
// drawing the bitmap at (0, 0): the surface's colours and objects, the stretch
// mode, and one stretch-blit record with the pixels.
#include <QStringEncoder>
#include <cmath>
#include <memory>

#include "codec/Metafile.h"
#include "codec/MetafileBytes.h"
#include "gfx/AtomicFile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"

namespace sg {

namespace {

using mf::ByteWriter;

constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr std::uint32_t kColorOnColor = 3;
// Reference device: 1920 x 1440 pixels on 508 x 381 mm, 96 pixels per inch.
constexpr std::int32_t kDevW = 1920, kDevH = 1440, kMmW = 508, kMmH = 381;

std::uint32_t ColorRef(TColor c) { return static_cast<std::uint32_t>(ColorToRGB(c)) & 0xFFFFFF; }

// The DIB of a bitmap: info header, masks or colour table, rows bottom-up.
struct Dib {
  std::vector<std::uint8_t> info;
  std::vector<std::uint8_t> bits;
};

Dib DibOf(const TBitmap& src) {
  const TBitmap* bmp = &src;
  TBitmap converted;
  int bits = bmp->BitsPerPixel();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    converted = src;
    converted.SetPixelFormat(TPixelFormat::pf24bit);
    bmp = &converted;
    bits = 24;
  }
  const int w = bmp->Width(), h = bmp->Height();
  const int stride = RowBytes(w, bits == 15 ? 16 : bits);
  ByteWriter info;
  const bool fields = bmp->PixelFormat() == TPixelFormat::pf16bit;
  const std::vector<TRGBQuad>& palette = bmp->Palette();
  const std::size_t entries = bits <= 8 ? std::min<std::size_t>(palette.size(), std::size_t{1} << bits) : 0;
  info.U32(40);
  info.I32(w);
  info.I32(h);
  info.U16(1);
  info.U16(static_cast<std::uint16_t>(bits == 15 ? 16 : bits));
  info.U32(fields ? 3 : 0);
  info.U32(static_cast<std::uint32_t>(static_cast<std::int64_t>(stride) * h));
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
  if (bits <= 8 && entries < (std::size_t{1} << bits)) {
    // A palette layout without a full palette: the missing entries are black.
    for (std::size_t i = entries; i < (std::size_t{1} << bits); ++i) info.U32(0);
    info.Buffer()[32] = 0;
    info.Buffer()[33] = 0;
  }
  Dib dib;
  dib.info = std::move(info.Buffer());
  dib.bits.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  const std::size_t rowBytes = std::min<std::size_t>(static_cast<std::size_t>(stride),
                                                     static_cast<std::size_t>(bmp->BytesPerLine()));
  for (int y = 0; y < h; ++y)
    std::copy_n(bmp->ScanLine(h - 1 - y), rowBytes, dib.bits.data() + static_cast<std::size_t>(stride) * y);
  return dib;
}

// The surface's default font: face, pixel height, weight, character set.
struct CanvasFontFace {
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
  QStringEncoder enc(f.Charset == 134 ? "GBK" : "windows-1252");
  s.face8 = enc.isValid() ? QByteArray(enc.encode(face)) : face.toLatin1();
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
  std::size_t Begin(std::uint32_t type) {
    std::size_t at = w_.Size();
    w_.U32(type);
    w_.U32(0);
    return at;
  }
  void End(std::size_t at) {
    while ((w_.Size() - at) % 4) w_.U8(0);
    std::size_t size = w_.Size() - at;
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
  for (int i = 0; i < 32; ++i) w.U16(i < static_cast<int>(f.face.size()) && i < 31 ? f.face[i] : 0);
}

}  // namespace

std::vector<std::uint8_t> EmfBytesOf(const TBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  const bool draw = w > 0 && h > 0;
  EmfRecorder rec;
  ByteWriter& out = rec.W();
  // Header, completed at the end.
  std::size_t header = rec.Begin(1);
  out.Zeros(100);
  rec.End(header);
  std::uint32_t handles = 1;
  if (draw) {
    rec.Simple(25, ColorRef(clWhite));  // SETBKCOLOR: the brush colour
    TFont font;
    rec.Simple(24, ColorRef(font.Color));  // SETTEXTCOLOR
    CanvasFontFace f = CanvasFont();
    std::size_t at = rec.Begin(82);  // EXTCREATEFONTINDIRECTW
    out.U32(1);
    WriteLogFontW(out, f);
    for (int i = 0; i < 64; ++i) out.U16(i < static_cast<int>(f.face.size()) && i < 63 ? f.face[i] : 0);
    out.Zeros(64 + 4 + 4 + 4 + 4 + 4 + 4 + 10 + 2);
    rec.End(at);
    rec.Simple(37, 1);  // SELECTOBJECT font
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
      rec.Simple(48, 4);  // SELECTPALETTE
      at = rec.Begin(52);  // REALIZEPALETTE
      rec.End(at);
      handles = 5;
    }
    rec.Simple(21, kColorOnColor);  // SETSTRETCHBLTMODE
    Dib dib = DibOf(bmp);
    at = rec.Begin(77);  // STRETCHBLT
    out.I32(0);
    out.I32(0);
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
    const std::uint32_t fixed = 108;
    out.U32(fixed);
    out.U32(static_cast<std::uint32_t>(dib.info.size()));
    out.U32(fixed + static_cast<std::uint32_t>(dib.info.size()));
    out.U32(static_cast<std::uint32_t>(dib.bits.size()));
    out.I32(w);
    out.I32(h);
    out.Bytes(dib.info.data(), dib.info.size());
    out.Bytes(dib.bits.data(), dib.bits.size());
    rec.End(at);
  }
  std::size_t eof = rec.Begin(14);
  out.U32(0);
  out.U32(16);
  out.U32(20);
  rec.End(eof);

  // Header fields.
  auto put = [&out](std::size_t offset, std::uint32_t v) { out.PatchU32(offset, v); };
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
  if (out.Size() > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap is too large for a metafile");
  put(48, static_cast<std::uint32_t>(out.Size()));
  put(52, rec.Records());
  out.PatchU16(56, static_cast<std::uint16_t>(handles));
  put(72, kDevW);
  put(76, kDevH);
  put(80, kMmW);
  put(84, kMmH);
  put(100, kMmW * 1000);
  put(104, kMmH * 1000);
  return std::move(out.Buffer());
}

// ---------------------------------------------------------------- WMF

namespace {

class WmfRecorder {
 public:
  WmfRecorder() { w_.Zeros(18); }
  std::size_t Begin(std::uint16_t function) {
    std::size_t at = w_.Size();
    w_.U32(0);
    w_.U16(function);
    return at;
  }
  void End(std::size_t at) {
    if ((w_.Size() - at) % 2) w_.U8(0);
    std::size_t words = (w_.Size() - at) / 2;
    if (words > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap is too large for a metafile");
    w_.PatchU32(at, static_cast<std::uint32_t>(words));
    maxRecord_ = std::max(maxRecord_, words);
  }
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

}  // namespace

std::vector<std::uint8_t> WmfBytesOf(const TBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  const bool draw = w > 0 && h > 0;
  if (w > 32767 || h > 32767) throw EInvalidGraphic("Bitmap is too large for a Windows metafile");
  WmfRecorder rec;
  ByteWriter& out = rec.W();
  std::uint16_t objects = 0;
  if (draw) {
    // The picture's window: readers size a metafile without placeable header by it.
    rec.Words(0x0103, {8});  // SETMAPMODE anisotropic
    rec.Words(0x020B, {0, 0});  // SETWINDOWORG y, x
    rec.Words(0x020C, {h, w});  // SETWINDOWEXT y, x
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
    Dib dib = DibOf(bmp);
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
    out.Bytes(dib.info.data(), dib.info.size());
    out.Bytes(dib.bits.data(), dib.bits.size());
    rec.End(at);
  }
  rec.Words(0x0000, {});  // EOF

  if (out.Size() / 2 > 0xFFFFFFFFu) throw EInvalidGraphic("Bitmap is too large for a metafile");
  out.PatchU16(0, 1);
  out.PatchU16(2, 9);
  out.PatchU16(4, 0x0300);
  out.PatchU32(6, static_cast<std::uint32_t>(out.Size() / 2));
  out.PatchU16(10, objects);
  out.PatchU32(12, static_cast<std::uint32_t>(rec.MaxRecord()));
  out.PatchU16(16, 0);
  return std::move(out.Buffer());
}

namespace {

void WriteMetafile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<AtomicFile> file;
  try {
    file = std::make_unique<AtomicFile>(path);
  } catch (const EFileError&) {
    throw Exception("Canvas does not allow drawing");
  }
  file->Write(bytes.data(), bytes.size());
  file->Commit();
}

}  // namespace

void SaveBitmapAsEmf(const TBitmap& bmp, const std::string& path) { WriteMetafile(path, EmfBytesOf(bmp)); }

void SaveBitmapAsWmf(const TBitmap& bmp, const std::string& path) { WriteMetafile(path, WmfBytesOf(bmp)); }

}  // namespace sg
