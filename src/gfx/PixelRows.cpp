/*
 * Converts rows between each pixel layout's packing and BGRA quads, and supplies default palettes.
 * DecodeRow looks palette indices up in the palette and widens 15- and 16-bit fields to 8 bits;
 * EncodeRow matches colours to palette entries and keeps only the top bits for 15- and 16-bit
 * layouts. Custom layouts are left untouched both ways.
 */
#include "gfx/PixelRows.h"

#include <cstring>

namespace sg {

// Caches each colour under a 24-bit key of red, green and blue, so a repeated colour searches the
// palette once. The matcher holds the palette by reference, so it must outlive the matcher and
// stay unchanged.
int PaletteMatcher::Index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint32_t key = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  int best = NearestPaletteIndex(palette_, RGB(r, g, b));
  cache_.emplace(key, best);
  return best;
}

namespace {

// Indices past the palette's end give black; every decoded palette pixel gets alpha 0.
TRGBQuad PaletteEntry(const TBitmap& bmp, unsigned index) {
  const auto& pal = bmp.Palette();
  if (index < pal.size()) {
    TRGBQuad q = pal[index];
    q.rgbReserved = 0;
    return q;
  }
  return TRGBQuad{};
}

// Repeats the top bits in the low bits, so 0 stays 0 and 31 becomes 255; 16 becomes 128 | 4 = 132.
std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
// Same for six bits: 63 becomes 252 | 3 = 255.
std::uint8_t Expand6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

void DecodeRow(const TBitmap& bmp, int y, int x0, int count, TRGBQuad* out) {
  const std::uint8_t* row = bmp.ScanLine(y);
  switch (bmp.PixelFormat()) {
    case TPixelFormat::pf1bit:
      for (int i = 0; i < count; ++i) {
        int x = x0 + i;
        out[i] = PaletteEntry(bmp, (row[x >> 3] >> (7 - (x & 7))) & 1);
      }
      break;
    case TPixelFormat::pf4bit:
      for (int i = 0; i < count; ++i) {
        int x = x0 + i;
        out[i] = PaletteEntry(bmp, (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
      }
      break;
    case TPixelFormat::pf8bit:
      for (int i = 0; i < count; ++i) out[i] = PaletteEntry(bmp, row[x0 + i]);
      break;
    case TPixelFormat::pf15bit:
      for (int i = 0; i < count; ++i) {
        // Two bytes per pixel, low byte first: blue in bits 0-4, green 5-9, red 10-14, bit 15
        // ignored.
        unsigned v = row[2 * (x0 + i)] | (unsigned{row[2 * (x0 + i) + 1]} << 8);
        out[i] = TRGBQuad{Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), 0};
      }
      break;
    case TPixelFormat::pf16bit:
      for (int i = 0; i < count; ++i) {
        unsigned v = row[2 * (x0 + i)] | (unsigned{row[2 * (x0 + i) + 1]} << 8);
        // Here green has six bits (5-10) and red takes bits 11-15.
        out[i] = TRGBQuad{Expand5(v & 31), Expand6((v >> 5) & 63), Expand5((v >> 11) & 31), 0};
      }
      break;
    case TPixelFormat::pf24bit: {
      const std::uint8_t* p = row + 3 * x0;
      for (int i = 0; i < count; ++i, p += 3) out[i] = TRGBQuad{p[0], p[1], p[2], 0};
      break;
    }
    case TPixelFormat::pfDevice:
    // Stored pixels already are BGRA quads, so alpha passes through as stored.
    case TPixelFormat::pf32bit: std::memcpy(out, row + 4 * x0, static_cast<std::size_t>(count) * 4); break;
    case TPixelFormat::pfCustom: break;
  }
}

void EncodeRow(TBitmap& bmp, int y, int x0, int count, const TRGBQuad* in, PaletteMatcher* matcher) {
  std::uint8_t* row = bmp.ScanLine(y);
  auto index = [&](const TRGBQuad& q) {
    // Without a matcher each pixel searches the palette anew.
    return matcher ? matcher->Index(q.rgbRed, q.rgbGreen, q.rgbBlue) : NearestPaletteIndex(bmp.Palette(), ColorOf(q));
  };
  switch (bmp.PixelFormat()) {
    case TPixelFormat::pf1bit:
      for (int i = 0; i < count; ++i) {
        int x = x0 + i;
        // The leftmost pixel is the most significant bit; only bit 0 of the index is kept.
        std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        if (index(in[i]) & 1)
          row[x >> 3] |= bit;
        else
          row[x >> 3] &= static_cast<std::uint8_t>(~bit);
      }
      break;
    case TPixelFormat::pf4bit:
      for (int i = 0; i < count; ++i) {
        int x = x0 + i;
        unsigned v = static_cast<unsigned>(index(in[i])) & 0x0F;
        std::uint8_t& b = row[x >> 1];
        // Even x takes the high nibble, odd x the low one; the other pixel in the byte is kept.
        b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | v) : static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
      }
      break;
    case TPixelFormat::pf8bit:
      for (int i = 0; i < count; ++i) row[x0 + i] = static_cast<std::uint8_t>(index(in[i]));
      break;
    case TPixelFormat::pf15bit:
      for (int i = 0; i < count; ++i) {
        // Keeps each channel's top five bits: red 200 stores 25.
        unsigned v = (unsigned{in[i].rgbRed} >> 3 << 10) | (unsigned{in[i].rgbGreen} >> 3 << 5) | (in[i].rgbBlue >> 3);
        row[2 * (x0 + i)] = static_cast<std::uint8_t>(v);
        row[2 * (x0 + i) + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      break;
    case TPixelFormat::pf16bit:
      for (int i = 0; i < count; ++i) {
        unsigned v = (unsigned{in[i].rgbRed} >> 3 << 11) | (unsigned{in[i].rgbGreen} >> 2 << 5) | (in[i].rgbBlue >> 3);
        row[2 * (x0 + i)] = static_cast<std::uint8_t>(v);
        row[2 * (x0 + i) + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      break;
    case TPixelFormat::pf24bit: {
      std::uint8_t* p = row + 3 * x0;
      for (int i = 0; i < count; ++i, p += 3) {
        p[0] = in[i].rgbBlue;
        p[1] = in[i].rgbGreen;
        p[2] = in[i].rgbRed;
      }
      break;
    }
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf32bit: std::memcpy(row + 4 * x0, in, static_cast<std::size_t>(count) * 4); break;
    case TPixelFormat::pfCustom: break;
  }
}

std::vector<TRGBQuad> DefaultPalette(TPixelFormat pf) {
  std::vector<TRGBQuad> pal;
  auto add = [&](int r, int g, int b) {
    pal.push_back(
        TRGBQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r), 0});
  };
  switch (pf) {
    case TPixelFormat::pf1bit:
      add(0, 0, 0);
      add(255, 255, 255);
      break;
    case TPixelFormat::pf4bit: {
      // The 16-colour system palette.
      const int c[16][3] = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
                            {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
                            {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      for (const auto& e : c) add(e[0], e[1], e[2]);
      break;
    }
    case TPixelFormat::pf8bit: {
      // A halftone palette: the 6 x 6 x 6 colour cube and a grey ramp.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) add(r * 51, g * 51, b * 51);
      for (int i = 0; i < 40; ++i) {
        // Grey levels 6 to 248 in 40 steps, leaving out black and white, which the cube already
        // holds: i = 0 gives 255 / 41 = 6. With the 216 cube colours this makes 256 entries.
        int v = (i + 1) * 255 / 41;
        add(v, v, v);
      }
      break;
    }
    default: break;
  }
  return pal;
}

}  // namespace sg
