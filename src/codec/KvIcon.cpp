#include "codec/KvIcon.h"

#include <algorithm>
#include <ostream>

#include "gfx/AtomicFile.h"
#include "gfx/Exception.h"
#include "gfx/PixelRows.h"

namespace sg {

int SystemIconWidth() { return 32; }
int SystemIconHeight() { return 32; }

namespace {

// Colours compared by their red, green and blue bytes only.
using Rgb = std::uint32_t;
constexpr Rgb kBlack = 0;

Rgb RgbAt(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
void SetRgb(std::uint8_t* p, Rgb c) {
  p[0] = static_cast<std::uint8_t>(c);
  p[1] = static_cast<std::uint8_t>(c >> 8);
  p[2] = static_cast<std::uint8_t>(c >> 16);
  p[3] = 0;
}
Rgb RgbOf(TColor c) {
  return static_cast<Rgb>(GetBValue(c)) | (static_cast<Rgb>(GetGValue(c)) << 8) |
         (static_cast<Rgb>(GetRValue(c)) << 16);
}

// Every pixel of exactly `from` in the 32-bit image becomes `to`.
void ReplaceColor(TBitmap& img, Rgb from, Rgb to) {
  for (int y = 0; y < img.Height(); ++y) {
    std::uint8_t* p = img.ScanLine(y);
    for (int x = 0; x < img.Width(); ++x, p += 4)
      if (RgbAt(p) == from) SetRgb(p, to);
  }
}

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// R(n): bytes of one row of n bits per pixel, filled to a multiple of 4.
std::uint32_t RowSize(int width, int bits) {
  return static_cast<std::uint32_t>(((static_cast<std::int64_t>(width) * bits + 31) & ~std::int64_t{31}) / 8);
}

// One bitmap as GetDIBits would give it for a colour count: header fields,
// colour table and rows bottom-up.
struct DibImage {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<TRGBQuad> table;
  std::vector<std::uint8_t> rows;

  std::uint32_t HeaderAndTableSize() const { return 40 + static_cast<std::uint32_t>(table.size()) * 4; }
  std::uint32_t ImageSize() const { return static_cast<std::uint32_t>(rows.size()); }
};

DibImage DescribeBitmap(const TBitmap& bmp, int colorCount) {
  if (bmp.Empty() || bmp.PixelFormat() == TPixelFormat::pfCustom) throw EInvalidGraphic("Bitmap image is not valid");
  DibImage d;
  d.width = bmp.Width();
  d.height = bmp.Height();
  if (colorCount == 2) {
    d.bits = 1;
  } else if (colorCount >= 3 && colorCount <= 16) {
    d.bits = 4;
    d.colorsUsed = static_cast<std::uint32_t>(colorCount);
  } else if (colorCount >= 17 && colorCount <= 256) {
    d.bits = 8;
    d.colorsUsed = static_cast<std::uint32_t>(colorCount);
  } else {
    d.bits = bmp.BitsPerPixel();
  }

  const TBitmap* src = &bmp;
  TBitmap converted;
  if (d.bits != bmp.BitsPerPixel()) {
    converted = bmp;
    converted.SetPixelFormat(FormatOfBits(d.bits));
    src = &converted;
  }
  if (d.bits <= 8) {
    d.table = src->Palette();
    d.table.resize(std::size_t{1} << d.bits);
    for (TRGBQuad& q : d.table) q.rgbReserved = 0;
  }

  const std::uint32_t stride = RowSize(d.width, d.bits);
  const std::size_t used = (static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.bits) + 7) / 8;
  d.rows.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(d.height), 0);
  for (int y = 0; y < d.height; ++y) {
    std::uint8_t* out = d.rows.data() + static_cast<std::size_t>(d.height - 1 - y) * stride;
    std::copy_n(src->ScanLine(y), used, out);
    if (d.bits == 32)
      for (int x = 0; x < d.width; ++x) out[x * 4 + 3] = 0;
  }
  return d;
}

}  // namespace

std::unique_ptr<TIconHandle> TkvIcon::BitmapToIcon(const TBitmap& bmp) const {
  const int w = SystemIconWidth();
  const int h = SystemIconHeight();
  auto icon = std::make_unique<TIconHandle>();
  TBitmap& c = icon->Color;
  c.SetSize(w, h);  // white, at the display depth
  c.SetPixelFormat(TPixelFormat::pfDevice);

  // The input at its own size at (0, 0), cut at the icon's edges.
  const int cw = std::min(w, bmp.Width());
  std::vector<TRGBQuad> quads(static_cast<std::size_t>(std::max(cw, 0)));
  for (int y = 0; y < std::min(h, bmp.Height()) && cw > 0; ++y) {
    DecodeRow(bmp, y, 0, cw, quads.data());
    std::uint8_t* p = c.ScanLine(y);
    for (int x = 0; x < cw; ++x, p += 4)
      SetRgb(p, quads[x].rgbBlue | (quads[x].rgbGreen << 8) | (quads[x].rgbRed << 16));
  }

  const Rgb marker = RgbOf(kMarkerColor);
  const Rgb t = RgbAt(c.ScanLine(h - 1));  // bottom-left
  // Black pixels stay opaque by hiding as the marker while T turns black.
  if (t != kBlack) ReplaceColor(c, kBlack, marker);
  ReplaceColor(c, t, kBlack);

  // The mask: 1 (transparent) wherever the image is now black.
  TBitmap& m = icon->Mask;
  m.SetSize(w, h);
  m.SetPixelFormat(TPixelFormat::pf1bit);
  m.SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = c.ScanLine(y);
    std::uint8_t* row = m.ScanLine(y);
    std::fill_n(row, m.BytesPerLine(), 0);
    for (int x = 0; x < w; ++x, p += 4)
      if (RgbAt(p) == kBlack) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }

  ReplaceColor(c, marker, kBlack);
  return icon;
}

std::vector<std::uint8_t> TkvIcon::IconBytes(const TIconHandle& icon, int colorCount, bool withLength) {
  DibImage color = DescribeBitmap(icon.Color, colorCount);
  const DibImage mask = DescribeBitmap(icon.Mask, 2);
  if (color.bits == 32 && mask.width == color.width && mask.height == color.height) {
    // Readers that take a 32-bit icon's fourth byte as alpha ignore the mask
    // and would show a wholly transparent icon with zeros there; the byte
    // therefore repeats the mask: 255 opaque, 0 transparent.
    const std::uint32_t colorStride = RowSize(color.width, 32);
    const std::uint32_t maskStride = RowSize(mask.width, 1);
    for (int y = 0; y < color.height; ++y)
      for (int x = 0; x < color.width; ++x) {
        const std::uint8_t m = mask.rows[static_cast<std::size_t>(y) * maskStride + static_cast<std::size_t>(x / 8)];
        const bool transparent = (m >> (7 - x % 8)) & 1;
        color.rows[static_cast<std::size_t>(y) * colorStride + static_cast<std::size_t>(x) * 4 + 3] =
            transparent ? 0 : 255;
      }
  }

  const std::uint32_t size = color.HeaderAndTableSize() + color.ImageSize() + mask.ImageSize();
  std::vector<std::uint8_t> out;
  out.reserve(size + 26);
  if (withLength) Put32(out, size + 22);

  // Directory: one entry. Its colour-count/reserved word carries planes x
  // bit count, and its planes and bit-count words are 0.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  out.push_back(static_cast<std::uint8_t>(color.width));
  out.push_back(static_cast<std::uint8_t>(color.height));
  Put16(out, static_cast<std::uint32_t>(1 * color.bits));
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, size);
  Put32(out, 22);

  // Colour header, its height doubled for the mask rows that follow.
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(color.width));
  Put32(out, static_cast<std::uint32_t>(2 * color.height));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(color.bits));
  Put32(out, 0);
  Put32(out, color.ImageSize());
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, color.colorsUsed);
  Put32(out, 0);
  for (const TRGBQuad& q : color.table) {
    out.push_back(q.rgbBlue);
    out.push_back(q.rgbGreen);
    out.push_back(q.rgbRed);
    out.push_back(0);
  }
  out.insert(out.end(), color.rows.begin(), color.rows.end());
  out.insert(out.end(), mask.rows.begin(), mask.rows.end());
  return out;
}

void TkvIcon::WriteIconStream(std::ostream& out, const TIconHandle& icon, int colorCount, bool withLength) const {
  const std::vector<std::uint8_t> bytes = IconBytes(icon, colorCount, withLength);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EFileError("Cannot write icon data");
}

void TkvIcon::SaveIconToFile(const TIconHandle& icon, const std::string& path) const {
  const std::vector<std::uint8_t> bytes = IconBytes(icon, 65536, false);
  WriteFileAtomically(path, bytes.data(), bytes.size());
}

void TkvIcon::SaveBitmapAsIcon(const TBitmap& bmp, const std::string& path) const {
  const std::unique_ptr<TIconHandle> icon = BitmapToIcon(bmp);
  SaveIconToFile(*icon, path);
}

}  // namespace sg
