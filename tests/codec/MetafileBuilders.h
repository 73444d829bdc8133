/*
 * Builds little-endian EMF, WMF and EMF+ byte streams for tests, one record at a time. Put16,
 * Put32 and PutF append integers and float bit patterns, and Dib24 and Packed make 24-bit
 * device-independent bitmaps that the record builders embed. EmfBuilder and WmfBuilder collect
 * records in a body buffer through chained calls. They prepend the header only in Build, so the
 * header's byte and record totals cover every record added before that call. EmfPlusRecords
 * collects EMF+ records, and its Comment output becomes the parameters of an EMF comment record
 * passed to EmfBuilder::Raw.
 */
#pragma once
// Small EMF and WMF files assembled record by record in a test.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace sg::test {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits little-endian, so Put16(b, 0x1234) adds 34 12; any higher bits are
// dropped.
inline void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Appends the low 32 bits little-endian. Taking int64 lets both unsigned colours such as
// 0xFFFF0000 and negative values pass, and -3 becomes FD FF FF FF.
inline void Put32(Bytes& b, std::int64_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutF(Bytes& b, float f) {
  std::uint32_t bits;
  static_assert(sizeof bits == sizeof f);
  std::memcpy(&bits, &f, 4);
  Put32(b, bits);
}

// A DIB: 40-byte info header (plus colour table) and bits. `pixels` are
// 0x00BBGGRR colours listed top row first; rows are stored bottom-up unless
// `topDown`.
struct TestDib {
  // The header as Dib24 writes it. Some cases poke width, height, bit count and compression bytes
  // here directly, and its size feeds the offsets the builders write.
  Bytes info;
  // Pixel rows, each padded to a multiple of four bytes.
  Bytes bits;
};
// Writes header size 40, width, height (negated for top-down), one plane, 24 bits and six zero
// words, with no colour table. `pixels` must hold w*h entries, and nothing checks that it does.
inline TestDib Dib24(int w, int h, const std::vector<std::uint32_t>& pixels, bool topDown = false) {
  TestDib d;
  Put32(d.info, 40);
  Put32(d.info, w);
  Put32(d.info, topDown ? -h : h);
  Put16(d.info, 1);
  Put16(d.info, 24);
  for (int i = 0; i < 6; ++i) Put32(d.info, 0);
  // Rows pad to four bytes: w = 5 needs 15 bytes and gets a stride of 16.
  int stride = (w * 3 + 3) / 4 * 4;
  d.bits.assign(static_cast<std::size_t>(stride * h), 0);
  for (int row = 0; row < h; ++row) {
    // Maps stored row `row` to picture row y; bottom-up, stored row 0 holds the bottom picture row
    // h-1.
    int y = topDown ? row : h - 1 - row;
    for (int x = 0; x < w; ++x) {
      std::uint32_t c = pixels[static_cast<std::size_t>(y * w + x)];
      std::uint8_t* p = d.bits.data() + row * stride + 3 * x;
      // Bytes go blue, green, red, so 0x00BBGGRR is stored as BB GG RR.
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
    }
  }
  return d;
}
// Puts the header and the bits back to back with no gap, in the packed form the WMF case embeds
// after its parameters.
inline Bytes Packed(const TestDib& d) {
  Bytes b = d.info;
  b.insert(b.end(), d.bits.begin(), d.bits.end());
  return b;
}

// EMF at 96 pixels per inch whose frame is w x h pixels.
class EmfBuilder {
 public:
  // `handles` only fills the header's handle count; no record checks its index against it.
  EmfBuilder(int w, int h, int handles = 16) : w_(w), h_(h), handles_(handles) {}

  // Each parameter becomes one 32-bit word, so Rec(43, {l, t, r, b}) makes a 24-byte record.
  EmfBuilder& Rec(std::uint32_t type, std::initializer_list<std::int64_t> params) {
    Bytes p;
    for (auto v : params) Put32(p, v);
    return Raw(type, p);
  }
  // The size field counts the 8 bytes of type and size plus the parameters rounded up to four, so
  // 6 parameter bytes give 16. The body is then zero-padded to match, and the record counts toward
  // the header's total.
  EmfBuilder& Raw(std::uint32_t type, const Bytes& params) {
    Put32(body_, type);
    Put32(body_, 8 + static_cast<std::int64_t>((params.size() + 3) / 4 * 4));
    body_.insert(body_.end(), params.begin(), params.end());
    while (body_.size() % 4) body_.push_back(0);
    ++records_;
    return *this;
  }
  // Common records.
  EmfBuilder& Pen(int index, int style, int width, std::uint32_t color) {
    // Creates the object in slot `index`, then emits record 37 with that same index, the pair
    // every object builder here ends with. The word after the width is written as 0.
    return Rec(38, {index, style, width, 0, color}).Rec(37, {index});
  }
  EmfBuilder& Brush(int index, int style, std::uint32_t color, int hatch = 0) {
    return Rec(39, {index, style, color, hatch}).Rec(37, {index});
  }
  EmfBuilder& NullPen() { return Rec(37, {0x80000008}); }
  EmfBuilder& Rectangle(int l, int t, int r, int b) { return Rec(43, {l, t, r, b}); }
  EmfBuilder& StretchDIBits(int xd, int yd, int cxd, int cyd, int xs, int ys, int cxs, int cys, const TestDib& dib,
                            std::uint32_t rop = 0x00CC0020) {
    Bytes p;
    // Four zero bounds words come first, then destination origin, source origin and source size;
    // the destination size comes last, after the raster operation.
    for (int v : {0, 0, 0, 0, xd, yd, xs, ys, cxs, cys}) Put32(p, v);
    // The bitmap header starts 80 bytes into the record: 8 bytes of type and size plus the 18
    // parameter words written before it.
    const std::int64_t fixed = 80;
    Put32(p, fixed);
    Put32(p, static_cast<std::int64_t>(dib.info.size()));
    // The bits follow the header directly, so their offset is 80 plus the header size, which is
    // 120 for a 40-byte header.
    Put32(p, fixed + static_cast<std::int64_t>(dib.info.size()));
    Put32(p, static_cast<std::int64_t>(dib.bits.size()));
    Put32(p, 0);
    Put32(p, rop);
    Put32(p, cxd);
    Put32(p, cyd);
    p.insert(p.end(), dib.info.begin(), dib.info.end());
    p.insert(p.end(), dib.bits.begin(), dib.bits.end());
    return Raw(81, p);
  }
  // BITBLT (no bitmap when `dib` is null) or STRETCHBLT.
  EmfBuilder& Blt(bool stretch, int xd, int yd, int cxd, int cyd, std::uint32_t rop, const TestDib* dib = nullptr,
                  int xs = 0, int ys = 0, int cxs = 0, int cys = 0) {
    Bytes p;
    for (int v : {0, 0, 0, 0, xd, yd, cxd, cyd}) Put32(p, v);
    Put32(p, rop);
    Put32(p, xs);
    Put32(p, ys);
    // A 2x3 identity source transform, written as six floats.
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF(p, f);
    Put32(p, 0xFFFFFF);
    Put32(p, 0);
    // Fixed part before the bitmap: 8 header bytes and 92 parameter bytes, plus 8 more when the
    // stretched form adds the source size.
    const std::int64_t fixed = stretch ? 108 : 100;
    std::int64_t infoSize = dib ? static_cast<std::int64_t>(dib->info.size()) : 0;
    // Without a bitmap, the offsets and sizes are all zero and no bitmap bytes follow.
    Put32(p, dib ? fixed : 0);
    Put32(p, infoSize);
    Put32(p, dib ? fixed + infoSize : 0);
    Put32(p, dib ? static_cast<std::int64_t>(dib->bits.size()) : 0);
    if (stretch) {
      Put32(p, cxs);
      Put32(p, cys);
    }
    if (dib) {
      p.insert(p.end(), dib->info.begin(), dib->info.end());
      p.insert(p.end(), dib->bits.begin(), dib->bits.end());
    }
    return Raw(stretch ? 77 : 76, p);
  }
  // Writes height, three zero words and weight 400, then eight zero bytes and a 32-unit UTF-16
  // face name. Shorter names are zero-padded, and longer ones are cut to 32 units with no
  // terminator. The font is then selected the same way as Pen's object.
  EmfBuilder& Font(int index, int height, const std::u16string& face) {
    Bytes p;
    Put32(p, index);
    for (int v : {height, 0, 0, 0, 400}) Put32(p, v);
    for (int i = 0; i < 8; ++i) p.push_back(0);
    for (int i = 0; i < 32; ++i) Put16(p, i < static_cast<int>(face.size()) ? face[static_cast<std::size_t>(i)] : 0);
    return Raw(82, p).Rec(37, {index});
  }
  // EXTTEXTOUTW at (x, y) with options and rectangle; dx empty: none.
  EmfBuilder& TextW(int x, int y, const std::u16string& s, int options = 0,
                    std::initializer_list<int> rect = {0, 0, 0, 0}, const std::vector<int>& dx = {}) {
    Bytes p;
    // Bounds, graphics mode 1 and two zero scale floats come before the text fields.
    for (int v : {0, 0, 0, 0}) Put32(p, v);
    Put32(p, 1);
    PutF(p, 0);
    PutF(p, 0);
    Put32(p, x);
    Put32(p, y);
    Put32(p, static_cast<std::int64_t>(s.size()));
    // The string starts 76 bytes in: 8 header bytes plus the 17 words before it. `rect` must hold
    // exactly four values, or the offsets no longer match the layout.
    const std::int64_t fixed = 76;
    Put32(p, fixed);
    Put32(p, options);
    for (int v : rect) Put32(p, v);
    // String bytes are rounded up to four: "x" takes 2 bytes padded to 4, so its spacing values
    // start at offset 80.
    std::int64_t strBytes = static_cast<std::int64_t>((s.size() * 2 + 3) / 4 * 4);
    // A zero offset marks that there is no spacing array.
    Put32(p, dx.empty() ? 0 : fixed + strBytes);
    for (char16_t c : s) Put16(p, c);
    while (p.size() % 4) p.push_back(0);
    for (int d : dx) Put32(p, d);
    return Raw(84, p);
  }

  // Assembles the 108-byte header, the body and a 20-byte end record. The byte and record counts
  // include the header and end record, so call this only after all records are added.
  Bytes Build() const {
    Bytes out;
    Put32(out, 1);
    Put32(out, 108);
    // Bounds are inclusive pixels, from 0 to w-1.
    for (int v : {0, 0, w_ - 1, h_ - 1}) Put32(out, v);
    // The frame is in hundredths of a millimetre at 96 per inch, rounded to nearest: 10 pixels
    // give 264.58, stored as 265.
    auto frame = [](int px) { return static_cast<std::int64_t>(px * 2540.0 / 96.0 + 0.5); };
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{0}, frame(w_), frame(h_)}) Put32(out, v);
    Put32(out, 0x464D4520);
    Put32(out, 0x10000);
    Put32(out, static_cast<std::int64_t>(108 + body_.size() + 20));
    Put32(out, records_ + 2);
    Put16(out, handles_);
    Put16(out, 0);
    for (int i = 0; i < 3; ++i) Put32(out, 0);
    // A reference device of 1920 x 1440 pixels on 508 x 381 mm, which is 96 per inch; the last two
    // values give the same size in micrometres.
    for (int v : {1920, 1440, 508, 381, 0, 0, 0, 508000, 381000}) Put32(out, v);
    out.insert(out.end(), body_.begin(), body_.end());
    // The end record: type 14, size 20, and a last word that repeats the size.
    for (int v : {14, 20, 0, 16, 20}) Put32(out, v);
    return out;
  }

 private:
  int w_, h_, handles_;
  Bytes body_;
  std::int64_t records_ = 0;
};

// WMF; with `inch` > 0 a placeable header with bounds (0, 0, w, h) leads.
class WmfBuilder {
 public:
  // `objects` is written as the header's object-table size.
  WmfBuilder(int objects = 8) : objects_(objects) {}

  WmfBuilder& Rec(std::uint16_t function, std::initializer_list<int> words) {
    Bytes p;
    for (int v : words) Put16(p, v);
    return Raw(function, p);
  }
  WmfBuilder& Raw(std::uint16_t function, const Bytes& params) {
    // The size is counted in 16-bit words and includes its own two words and the function word, so
    // two parameter words give 5. An odd parameter byte count is padded to a whole word.
    Put32(body_, static_cast<std::int64_t>(3 + (params.size() + 1) / 2));
    Put16(body_, function);
    body_.insert(body_.end(), params.begin(), params.end());
    if (body_.size() % 2) body_.push_back(0);
    return *this;
  }
  WmfBuilder& Color(std::uint16_t function, std::uint32_t c) {
    Bytes p;
    Put32(p, c);
    return Raw(function, p);
  }
  // Writes window origin (0, 0), then the extent with height before width.
  WmfBuilder& Window(int w, int h) { return Rec(0x020B, {0, 0}).Rec(0x020C, {h, w}); }
  // Writes style, width, a zero word, then the 32-bit colour.
  WmfBuilder& Pen(int style, int width, std::uint32_t color) {
    Bytes p;
    Put16(p, style);
    Put16(p, width);
    Put16(p, 0);
    Put32(p, color);
    return Raw(0x02FA, p);
  }
  WmfBuilder& Brush(int style, std::uint32_t color, int hatch = 0) {
    Bytes p;
    Put16(p, style);
    Put32(p, color);
    Put16(p, hatch);
    return Raw(0x02FC, p);
  }
  WmfBuilder& Select(int index) { return Rec(0x012D, {index}); }

  // With `inch` > 0, the 22-byte placeable header comes first with its checksum written as 0. The
  // standard header's file size counts only the words after it: a 20-byte body gives (18 + 20 + 6)
  // / 2 = 22 words.
  Bytes Build(int placeableW = 0, int placeableH = 0, int inch = 0) const {
    Bytes out;
    if (inch > 0) {
      Put32(out, 0x9AC6CDD7);
      Put16(out, 0);
      for (int v : {0, 0, placeableW, placeableH}) Put16(out, v);
      Put16(out, inch);
      Put32(out, 0);
      Put16(out, 0);
    }
    // Writes a header of 9 words with version 0x0300.
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x0300);
    Put32(out, static_cast<std::int64_t>((18 + body_.size() + 6) / 2));
    Put16(out, objects_);
    Put32(out, 0);
    Put16(out, 0);
    out.insert(out.end(), body_.begin(), body_.end());
    // The end record: 3 words and function 0.
    Put32(out, 3);
    Put16(out, 0);
    return out;
  }

 private:
  int objects_;
  Bytes body_;
};

}  // namespace sg::test

namespace sg::test {

// EMF+ records, gathered into the EMF comment record that carries them.
class EmfPlusRecords {
 public:
  // Writes type, flags, a size counting the 12-byte head plus the data padded to four, and the
  // unpadded data size. For example, 6 data bytes give size 20 and data size 6.
  EmfPlusRecords& Rec(std::uint16_t type, std::uint16_t flags, const Bytes& data = {}) {
    Put16(b_, type);
    Put16(b_, flags);
    const std::size_t padded = (data.size() + 3) / 4 * 4;
    Put32(b_, static_cast<std::int64_t>(12 + padded));
    Put32(b_, static_cast<std::int64_t>(data.size()));
    b_.insert(b_.end(), data.begin(), data.end());
    b_.insert(b_.end(), padded - data.size(), 0);
    return *this;
  }
  // The header at 96 pixels per inch; `dual` says plain records draw the same.
  EmfPlusRecords& Header(bool dual = false) { return Rec(0x4001, dual ? 1 : 0, Data({0xDBC01002, 0, 96, 96})); }
  // The comment record's parameters: data size, "EMF+", the records.
  Bytes Comment() const {
    // The first word counts the identifier word plus all records, which keep the order of the Rec
    // calls.
    Bytes c;
    Put32(c, static_cast<std::int64_t>(4 + b_.size()));
    Put32(c, 0x2B464D45);
    c.insert(c.end(), b_.begin(), b_.end());
    return c;
  }
  // Writes one 32-bit little-endian word per value, for building record data inline.
  static Bytes Data(std::initializer_list<std::int64_t> words) {
    Bytes d;
    for (auto v : words) Put32(d, v);
    return d;
  }
  static Bytes Floats(std::initializer_list<float> values) {
    Bytes d;
    for (float f : values) PutF(d, f);
    return d;
  }

 private:
  Bytes b_;
};

}  // namespace sg::test
