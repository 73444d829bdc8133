/*
 * Builds test bitmaps and decodes GIF bytes for comparison. Indexed bitmaps come from a table and
 * rows of indices, 24-bit ones from 0xRRGGBB values, and two synthetic photographs come from
 * fixed-seed integer formulas, so the fingerprint tests see the same pixels on every run.
 * DecodeWithGiflib feeds a byte vector to giflib through an in-memory read callback, slurps every
 * frame, and copies each frame's position, size, local table, indices, control-block fields and
 * looping flag into DecodedFrame. giflib errors become gtest failures, and the partial result is
 * returned.
 */
#include "gif/GifTestUtil.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace sg::test {

TBitmap Indexed8(const std::vector<TPaletteEntry>& table, const std::vector<std::vector<std::uint8_t>>& rows) {
  const int h = static_cast<int>(rows.size());
  // Width comes from the first row, so the rows are expected to be of equal length. No rows gives
  // a 0 x 0 bitmap.
  const int w = h ? static_cast<int>(rows[0].size()) : 0;
  TBitmap bmp(w, h, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> pal;
  for (const auto& e : table) pal.push_back(TRGBQuad{e.b, e.g, e.r, 0});
  bmp.SetPalette(pal);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.ScanLine(y)[x] = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  return bmp;
}

// 0xRRGGBB is stored as bytes B, G, R. For example, 0x336699 becomes 0x99, 0x66, 0x33.
TBitmap Rgb24(const std::vector<std::vector<std::uint32_t>>& rows) {
  const int h = static_cast<int>(rows.size());
  const int w = h ? static_cast<int>(rows[0].size()) : 0;
  TBitmap bmp(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      std::uint8_t* p = bmp.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(c);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c >> 16);
    }
  return bmp;
}

TBitmap PhotoLike(int width, int height, TPixelFormat pf) {
  // Always drawn at 24 bits and converted to pf only at the end, so every format starts from the
  // same pixels.
  TBitmap bmp(width, height, TPixelFormat::pf24bit);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < width; ++x, p += 3) {
      seed = seed * 1103515245u + 12345u;
      // The grain lies in -6..6, and the fixed starting seed makes equal sizes give equal
      // pictures.
      const int grain = static_cast<int>((seed >> 16) % 13) - 6;
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      const double dx = fx - 0.6, dy = fy - 0.4;
      // A disc centred at (0.6, 0.4) in relative coordinates, with radius sqrt(0.05), about 0.22,
      // drawn in flat warm colours over a gradient.
      const bool disc = dx * dx + dy * dy < 0.05;
      int r = static_cast<int>(disc ? 230 - 60 * fy : 40 + 150 * fx);
      int g = static_cast<int>(disc ? 120 + 40 * fx : 90 + 100 * fy * fx);
      int b = static_cast<int>(disc ? 40.0 : 200 - 140 * fy + 30 * std::sin(fx * 9));
      auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
      p[0] = clamp(b + grain);
      p[1] = clamp(g + grain);
      p[2] = clamp(r + grain);
    }
  }
  if (pf != TPixelFormat::pf24bit) bmp.SetPixelFormat(pf);
  return bmp;
}

TBitmap Landscape(int width, int height, std::uint32_t seed, TPixelFormat pf) {
  TBitmap bmp(width, height, TPixelFormat::pf24bit);
  // A triangle wave of period 2 * half, from 0 to half.
  auto wave = [](int v, int half) {
    // The double modulo maps negative v into [0, 2 * half). For example, v = -1 with half = 512
    // gives m = 1023, then 1024 - 1023 = 1.
    const int m = ((v % (2 * half)) + 2 * half) % (2 * half);
    return m < half ? m : 2 * half - m;
  };
  auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    const int fy = y * 1024 / height;  // 0..1023
    for (int x = 0; x < width; ++x, p += 3) {
      const int fx = x * 1024 / width;
      // The horizon height in the same 0..1023 scale as fy. Rows above it are sky, and the rest
      // are foliage.
      const int hill = 560 + wave(fx * 7, 512) / 6 - wave(fx * 17 + 300, 512) / 10;
      int r, g, b;
      if (fy < hill) {
        r = 90 + 120 * fy / 1024;
        g = 140 + 80 * fy / 1024;
        b = 235 - 40 * fy / 1024;
        // The sun is centred at (737, 225) with radius 200, since 200 squared is 40000.
        const int dx = fx - 737, dy = fy - 225, d2 = dx * dx + dy * dy;
        if (d2 < 40000) {  // the sun, brightest at its centre
          const int sun = 256 - d2 * 256 / 40000;
          r += (255 - r) * sun / 256;
          g += (245 - g) * sun / 256;
          b += (200 - b) * sun / 256;
        }
      } else {
        const int leaf = wave(fx * 31 + wave(fy * 9, 64) * 3, 128) * wave(fy * 26, 128) / 128;  // 0..128
        r = 40 + 70 * leaf / 128 + 60 * (fy - hill) / 1024;
        g = 70 + 110 * leaf / 128;
        b = 30 + 40 * leaf / 128;
      }
      seed = seed * 1664525u + 1013904223u;
      // seed >> 24 lies in 0..255, and * 11 / 256 maps it to 0..10, so the grain lies in -5..5.
      const int grain = static_cast<int>(seed >> 24) * 11 / 256 - 5;
      p[0] = clamp(b + grain);
      p[1] = clamp(g + grain);
      p[2] = clamp(r + grain);
    }
  }
  if (pf != TPixelFormat::pf24bit) bmp.SetPixelFormat(pf);
  return bmp;
}

namespace {

struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos = 0;
};

// The giflib input callback. Near the end of the vector it returns fewer bytes than asked, and 0
// past it.
int ReadBytes(GifFileType* gif, GifByteType* buf, int size) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(size), r->bytes->size() - r->pos);
  std::memcpy(buf, r->bytes->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

}  // namespace

DecodedGif DecodeWithGiflib(const std::vector<std::uint8_t>& bytes) {
  DecodedGif out;
  Reader reader{&bytes};
  int error = 0;
  // DGifOpen reads the header through ReadBytes, with the reader passed as user data.
  GifFileType* gif = DGifOpen(&reader, ReadBytes, &error);
  if (!gif) {
    ADD_FAILURE() << "giflib cannot open: " << GifErrorString(error);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot decode: " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return out;
  }
  out.screenWidth = gif->SWidth;
  out.screenHeight = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& img = gif->SavedImages[i];
    DecodedFrame f;
    f.left = img.ImageDesc.Left;
    f.top = img.ImageDesc.Top;
    f.width = img.ImageDesc.Width;
    f.height = img.ImageDesc.Height;
    // Only a frame's local table is copied. A frame without one gets an empty table.
    if (const ColorMapObject* map = img.ImageDesc.ColorMap)
      for (int c = 0; c < map->ColorCount; ++c)
        f.table.push_back(TPaletteEntry{map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    // RasterBits holds width * height indices, one byte each, row by row.
    f.pixels.assign(img.RasterBits, img.RasterBits + static_cast<std::size_t>(f.width) * f.height);
    GraphicsControlBlock gcb;
    // Only frames with a graphic control block fill these fields. Other frames keep DecodedFrame's
    // defaults.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
      f.transparentIndex = gcb.TransparentColor;
      f.delay = gcb.DelayTime;
    }
    // A looping block is an application extension whose 11-byte identifier is NETSCAPE2.0.
    for (int e = 0; e < img.ExtensionBlockCount; ++e)
      if (img.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && img.ExtensionBlocks[e].ByteCount == 11 &&
          std::memcmp(img.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
        f.hasLoop = true;
    out.frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &error);
  return out;
}

// Bytes are written as space-separated uppercase hex pairs, for example 01 0A FF. Four chars hold
// a space, two digits and the terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    s += buf;
  }
  return s;
}

}  // namespace sg::test
