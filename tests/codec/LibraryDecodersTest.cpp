// PNG, JPEG and TIFF pictures written by the libraries from known pixels and
// read back through the bridge's bitmap class.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <array>

#include "codec/CodecTestUtil.h"
#include "codec/Loaders.h"
#include "compose/Compositor.h"

namespace sg::test {
namespace {

// Builds PNG, JPEG and TIFF files in memory from known pixels with the test helpers, decodes each
// through DecodeThroughBridge into a TGdipBitmap, and checks the pixel format, whether alpha is
// marked valid, and every pixel within the case's tolerance. PngCases, JpegCases and TiffCases
// each return LayoutCase records, and CheckCases walks them. The truncation test picks cases from
// those builders by name, so a renamed case simply drops out of it. Further tests cover palette
// retention, transparent pixels flattened onto black, error text for cut, unknown and oversized
// input, and a transparent palette PNG loaded as a watermark.
constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255),
                 kBlack = RGB(0, 0, 0);

// Packs sample values of `depth` bits (16-bit big-endian) into one row.
ByteVec Pack(const std::vector<unsigned>& samples, int depth) {
  // Packs samples into bytes the way PNG and TIFF rows store them, first sample in the highest
  // bits.
  ByteVec row;
  // Sixteen-bit samples go high byte first, so 0x0A0A becomes {0x0A, 0x0A}.
  if (depth == 16) {
    for (unsigned v : samples) {
      row.push_back(static_cast<std::uint8_t>(v >> 8));
      row.push_back(static_cast<std::uint8_t>(v));
    }
    return row;
  }
  if (depth == 8) return ByteVec(samples.begin(), samples.end());
  // Below 8 bits each sample is shifted into acc, and a byte is emitted whenever 8 bits have
  // gathered; with depth 4, {2, 5, 0} gives 0x25, then 0 is left pending.
  unsigned acc = 0;
  int used = 0;
  for (unsigned v : samples) {
    acc = (acc << depth) | v;
    used += depth;
    if (used == 8) {
      row.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      used = 0;
    }
  }
  // Leftover bits are left-aligned and zero-padded: with depth 2, {0, 1, 2} leaves acc 6 with 6
  // bits used, and the final byte is 6 << 2 = 24.
  if (used) row.push_back(static_cast<std::uint8_t>(acc << (8 - used)));
  return row;
}

std::vector<ByteVec> PackRows(const std::vector<std::vector<unsigned>>& rows, int depth) {
  std::vector<ByteVec> out;
  for (const auto& r : rows) out.push_back(Pack(r, depth));
  return out;
}

// expected holds width * height colours in row order; alpha is the AlphaValid result the case
// wants; tolerance is passed straight to PixelsAre.
struct LayoutCase {
  std::string name;
  ByteVec file;
  TPixelFormat format;
  int width, height;
  std::vector<TColor> expected;
  bool alpha = false;
  int tolerance = 0;
};

// Index i of the idx rows below selects entry i: red, green, blue, white.
const std::vector<Rgba> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

std::vector<LayoutCase> PngCases() {
  std::vector<LayoutCase> c;
  const std::vector<std::vector<unsigned>> idx = {{0, 1, 2}, {3, 2, 1}};
  // Row {0, 1, 2} reads red, green, blue, and row {3, 2, 1} reads white, blue, green.
  const std::vector<TColor> idxColours = {kRed, kGreen, kBlue, kWhite, kBlue, kGreen};
  // Depths 2 and 4 both expect pf4bit from the bridge, 1 expects pf1bit and 8 expects pf8bit.
  for (int depth : {1, 2, 4, 8}) {
    PngLayout s{.width = 3, .height = 2, .colourType = PNG_COLOR_TYPE_PALETTE, .depth = depth, .palette = kPalette};
    auto rows = idx;
    std::vector<TColor> want = idxColours;
    // One bit can only hold indices 0 and 1, so the rows are swapped for two-colour ones and the
    // palette is cut to red and green.
    if (depth == 1) {
      rows = {{0, 1, 0}, {1, 1, 0}};
      s.palette = {kPalette[0], kPalette[1]};
      want = {kRed, kGreen, kRed, kGreen, kGreen, kRed};
    }
    s.rows = PackRows(rows, depth);
    c.push_back({"palette " + std::to_string(depth) + " bits", MakePng(s),
                 depth == 1   ? TPixelFormat::pf1bit
                 : depth == 8 ? TPixelFormat::pf8bit
                              : TPixelFormat::pf4bit,
                 3, 2, want});
  }
  {
    // Entry 1 is green with alpha 0 and entry 2 is white with alpha 128; flattened onto black they
    // read black and 255 * 128 / 255 = 128 grey, and tolerance 1 allows the rounding either way.
    PngLayout s{.width = 3,
                .height = 1,
                .colourType = PNG_COLOR_TYPE_PALETTE,
                .depth = 8,
                .palette = {{255, 0, 0, 255}, {0, 255, 0, 0}, {255, 255, 255, 128}}};
    s.rows = PackRows({{0, 1, 2}}, 8);
    c.push_back({"palette with transparency",
                 MakePng(s),
                 TPixelFormat::pf32bit,
                 3,
                 1,
                 {kRed, kBlack, RGB(128, 128, 128)},
                 true,
                 1});
  }
  for (int depth : {1, 2, 4, 8, 16}) {
    PngLayout s{.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY, .depth = depth};
    // top is the largest sample of the depth, 1 for 1 bit and 65535 for 16, so every depth expects
    // black then white; depths 2 and 4 map to pf4bit, and 8 and 16 map to pf8bit.
    const unsigned top = (1u << depth) - 1;
    s.rows = PackRows({{0, top}}, depth);
    c.push_back({"grey " + std::to_string(depth) + " bits",
                 MakePng(s),
                 depth == 1   ? TPixelFormat::pf1bit
                 : depth <= 4 ? TPixelFormat::pf4bit
                              : TPixelFormat::pf8bit,
                 2,
                 1,
                 {kBlack, kWhite}});
  }
  {
    // Grey 5 is declared transparent; 15 scales to 15 * 17 = 255, 5 flattens to black, and 10
    // becomes 170.
    PngLayout s{.width = 3, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY, .depth = 4, .trnsGrey = 5};
    s.rows = PackRows({{15, 5, 10}}, 4);
    c.push_back({"grey with transparent value",
                 MakePng(s),
                 TPixelFormat::pf32bit,
                 3,
                 1,
                 {kWhite, kBlack, RGB(170, 170, 170)},
                 true});
  }
  {
    PngLayout s{.width = 3, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .depth = 8};
    // Each pair is grey then alpha: 200 opaque, 200 fully transparent (read as black), and 255 at
    // alpha 128, read as 128.
    s.rows = PackRows({{200, 255, 200, 0, 255, 128}}, 8);
    c.push_back({"grey and alpha",
                 MakePng(s),
                 TPixelFormat::pf32bit,
                 3,
                 1,
                 {RGB(200, 200, 200), kBlack, RGB(128, 128, 128)},
                 true});
  }
  {
    PngLayout s{.width = 2, .height = 2, .colourType = PNG_COLOR_TYPE_RGB, .depth = 8};
    s.rows = PackRows({{255, 0, 0, 0, 255, 0}, {0, 0, 255, 10, 20, 30}}, 8);
    c.push_back({"RGB", MakePng(s), TPixelFormat::pf24bit, 2, 2, {kRed, kGreen, kBlue, RGB(10, 20, 30)}});
  }
  {
    PngLayout s{.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGB, .depth = 16};
    // Values are scaled by 257 so that the high byte of each is exactly 10, 20 or 30.
    s.rows = PackRows({{0xFFFF, 0, 0, 10 * 257, 20 * 257, 30 * 257}}, 16);
    c.push_back({"RGB 16 bits a channel", MakePng(s), TPixelFormat::pf24bit, 2, 1, {kRed, RGB(10, 20, 30)}});
  }
  {
    // The transparent colour is pure green, so the second pixel flattens to black while the red
    // stays.
    PngLayout s{
        .width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGB, .depth = 8, .trnsR = 0, .trnsG = 255, .trnsB = 0};
    s.rows = PackRows({{255, 0, 0, 0, 255, 0}}, 8);
    c.push_back({"RGB with transparent colour", MakePng(s), TPixelFormat::pf32bit, 2, 1, {kRed, kBlack}, true});
  }
  {
    PngLayout s{.width = 3, .height = 1, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 8};
    // Opaque red, red at alpha 0, and white at alpha 128, expected as red, black and 128 grey.
    s.rows = PackRows({{255, 0, 0, 255, 0, 0, 255, 0, 255, 255, 255, 128}}, 8);
    c.push_back({"RGBA", MakePng(s), TPixelFormat::pf32bit, 3, 1, {kRed, kBlack, RGB(128, 128, 128)}, true});
  }
  {
    PngLayout s{.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 16};
    // Opaque red, then white at alpha 0, which must read black.
    s.rows = PackRows({{0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0}}, 16);
    c.push_back({"RGBA 16 bits a channel", MakePng(s), TPixelFormat::pf32bit, 2, 1, {kRed, kBlack}, true});
  }
  {
    // A 9 x 9 interlaced picture spreads pixels across the interlace passes; every pixel has its
    // own x, y gradient, so one put in the wrong place changes the comparison.
    PngLayout s{.width = 9, .height = 9, .colourType = PNG_COLOR_TYPE_RGB, .depth = 8, .interlaced = true};
    std::vector<TColor> want;
    for (int y = 0; y < 9; ++y) {
      std::vector<unsigned> row;
      for (int x = 0; x < 9; ++x) {
        row.insert(row.end(), {static_cast<unsigned>(x * 20), static_cast<unsigned>(y * 20), 77});
        want.push_back(RGB(x * 20, y * 20, 77));
      }
      s.rows.push_back(Pack(row, 8));
    }
    c.push_back({"interlaced", MakePng(s), TPixelFormat::pf24bit, 9, 9, want});
  }
  return c;
}

std::vector<LayoutCase> JpegCases() {
  // 32 x 32 in four solid quadrants, each a whole number of MCUs, so that
  // subsampled chroma does not mix them.
  auto quadrants = [](int comps, auto colour) {
    // Quadrant index is (y >= 16) * 2 + (x >= 16): 0 top-left, 1 top-right, 2 bottom-left, 3
    // bottom-right. Only the first comps bytes of each 4-byte colour are used.
    ByteVec px;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const auto c = colour((y >= 16) * 2 + (x >= 16));
        px.insert(px.end(), c.begin(), c.begin() + comps);
      }
    return px;
  };
  const std::vector<TColor> q = {kRed, kGreen, kBlue, kWhite};
  auto expect = [](const std::vector<TColor>& quads) {
    std::vector<TColor> want;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Upsampled chroma blends across the quadrant borders.
        const bool border = std::abs(x - 16) < 3 || std::abs(y - 16) < 3;
        // Pixels with x or y in 14..18 expect clNone, and the rest expect their quadrant's colour.
        want.push_back(border ? clNone : quads[static_cast<std::size_t>((y >= 16) * 2 + (x >= 16))]);
      }
    return want;
  };
  auto rgb = [&](int i) {
    const TColor c = q[static_cast<std::size_t>(i)];
    // The fourth byte is never copied for three-component pictures.
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(GetRValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                                       static_cast<std::uint8_t>(GetBValue(c)), 0};
  };
  // Adobe stores CMYK inverted: 255 means no ink.
  auto cmyk = [&](int i) {
    const TColor c = q[static_cast<std::size_t>(i)];
    // With inverted values, red gives C 255 and M, Y 0, meaning full magenta and yellow with no
    // cyan; K 255 adds no black.
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(GetRValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                                       static_cast<std::uint8_t>(GetBValue(c)), 255};
  };
  const std::vector<std::uint8_t> greys = {0, 80, 160, 255};
  // Only the first byte counts for the one-component grey picture; greyQuads holds the same levels
  // as colours.
  auto grey = [&](int i) { return std::array<std::uint8_t, 4>{greys[static_cast<std::size_t>(i)], 0, 0, 0}; };
  std::vector<TColor> greyQuads;
  for (auto g : greys) greyQuads.push_back(RGB(g, g, g));
  // Each JPEG case allows tolerance 4 for lossy coding error inside the quadrants; CMYK and YCCK
  // are expected back as pf24bit RGB.
  return {
      {"JPEG grey", MakeJpeg(32, 32, JpegKind::Grey, quadrants(1, grey)), TPixelFormat::pf8bit, 32, 32,
       expect(greyQuads), false, 4},
      {"JPEG RGB baseline", MakeJpeg(32, 32, JpegKind::Rgb, quadrants(3, rgb)), TPixelFormat::pf24bit, 32, 32,
       expect(q), false, 4},
      {"JPEG RGB progressive", MakeJpeg(32, 32, JpegKind::RgbProgressive, quadrants(3, rgb)), TPixelFormat::pf24bit, 32,
       32, expect(q), false, 4},
      {"JPEG CMYK", MakeJpeg(32, 32, JpegKind::Cmyk, quadrants(4, cmyk)), TPixelFormat::pf24bit, 32, 32, expect(q),
       false, 4},
      {"JPEG YCCK", MakeJpeg(32, 32, JpegKind::Ycck, quadrants(4, cmyk)), TPixelFormat::pf24bit, 32, 32, expect(q),
       false, 4},
  };
}

std::vector<LayoutCase> TiffCases() {
  std::vector<LayoutCase> c;
  // Pixel (x, y) is (x * 10, y * 10, (x + y) * 5), which stays under 256 even for the 20 x 18
  // tiled page; want gets the colours in row order.
  auto rgbPage = [](int w, int h, bool tiled, std::vector<TColor>& want) {
    TiffPage p{.width = w, .height = h, .tiled = tiled};
    for (int y = 0; y < h; ++y) {
      ByteVec row;
      for (int x = 0; x < w; ++x) {
        const TColor col = RGB(x * 10, y * 10, (x + y) * 5);
        row.insert(row.end(), {static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 10),
                               static_cast<std::uint8_t>((x + y) * 5)});
        want.push_back(col);
      }
      p.rows.push_back(row);
    }
    return p;
  };
  {
    std::vector<TColor> want;
    auto p = rgbPage(5, 5, false, want);
    c.push_back({"TIFF RGB strips", MakeTiff({p}), TPixelFormat::pf24bit, 5, 5, want});
  }
  {
    std::vector<TColor> want;
    auto p = rgbPage(20, 18, true, want);
    c.push_back({"TIFF RGB tiles", MakeTiff({p}), TPixelFormat::pf24bit, 20, 18, want});
  }
  {
    TiffPage p{.width = 3, .height = 2, .bitsPerSample = 8, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_PALETTE};
    // A TIFF colormap holds all reds, then all greens, then all blues, each block 2^bitsPerSample
    // entries of 16 bits; 8-bit colours are scaled by 257.
    p.colormap.assign(3 * 256, 0);
    const std::vector<TColor> pal = {kRed, kGreen, kBlue, RGB(10, 20, 30)};
    for (std::size_t i = 0; i < pal.size(); ++i) {
      p.colormap[i] = static_cast<std::uint16_t>(GetRValue(pal[i]) * 257);
      p.colormap[256 + i] = static_cast<std::uint16_t>(GetGValue(pal[i]) * 257);
      p.colormap[512 + i] = static_cast<std::uint16_t>(GetBValue(pal[i]) * 257);
    }
    p.rows = PackRows({{0, 1, 2}, {3, 3, 0}}, 8);
    c.push_back({"TIFF palette 8 bits",
                 MakeTiff({p}),
                 TPixelFormat::pf8bit,
                 3,
                 2,
                 {kRed, kGreen, kBlue, RGB(10, 20, 30), RGB(10, 20, 30), kRed}});
  }
  {
    TiffPage p{.width = 3, .height = 1, .bitsPerSample = 4, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_PALETTE};
    // Sixteen entries a channel for 4 bits; index 0 is left all zero, so the third pixel reads
    // black.
    p.colormap.assign(3 * 16, 0);
    p.colormap[2] = 0xFFFF;       // entry 2 red
    p.colormap[16 + 5] = 0xFFFF;  // entry 5 green
    p.rows = PackRows({{2, 5, 0}}, 4);
    c.push_back({"TIFF palette 4 bits", MakeTiff({p}), TPixelFormat::pf4bit, 3, 1, {kRed, kGreen, kBlack}});
  }
  for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
    TiffPage p{.width = 3, .height = 1, .bitsPerSample = 1, .samplesPerPixel = 1, .photometric = photometric};
    p.rows = PackRows({{1, 0, 1}}, 1);
    // With MINISBLACK a 1 sample is white; MINISWHITE swaps the meaning, so the same bits give the
    // opposite colours.
    const TColor one = photometric == PHOTOMETRIC_MINISBLACK ? kWhite : kBlack;
    const TColor zero = photometric == PHOTOMETRIC_MINISBLACK ? kBlack : kWhite;
    c.push_back({photometric == PHOTOMETRIC_MINISBLACK ? "TIFF bilevel black is zero" : "TIFF bilevel white is zero",
                 MakeTiff({p}),
                 TPixelFormat::pf1bit,
                 3,
                 1,
                 {one, zero, one}});
  }
  {
    TiffPage p{
        .width = 3, .height = 1, .bitsPerSample = 8, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_MINISBLACK};
    p.rows = PackRows({{0, 100, 255}}, 8);
    c.push_back({"TIFF grey 8 bits", MakeTiff({p}), TPixelFormat::pf8bit, 3, 1, {kBlack, RGB(100, 100, 100), kWhite}});
  }
  {
    TiffPage p{
        .width = 2, .height = 1, .bitsPerSample = 16, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_MINISBLACK};
    p.rows = {ByteVec{0, 0, 0xFF, 0xFF}};  // written in host order
    c.push_back({"TIFF grey 16 bits", MakeTiff({p}), TPixelFormat::pf8bit, 2, 1, {kBlack, kWhite}});
  }
  {
    TiffPage p{.width = 2, .height = 1, .bitsPerSample = 16};
    ByteVec row;
    // Each 16-bit sample is stored low byte first, and values are scaled by 257 so the top byte is
    // 255, 0, 10, 20 or 30.
    for (unsigned v : {0xFFFFu, 0u, 0u, 10u * 257, 20u * 257, 30u * 257}) {
      row.push_back(static_cast<std::uint8_t>(v));
      row.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    p.rows = {row};
    c.push_back({"TIFF RGB 16 bits a channel", MakeTiff({p}), TPixelFormat::pf24bit, 2, 1, {kRed, RGB(10, 20, 30)}});
  }
  {
    TiffPage p{.width = 3, .height = 1, .samplesPerPixel = 4, .extraSample = EXTRASAMPLE_UNASSALPHA};
    // Same pixels and tolerance as the PNG palette transparency case: opaque red, transparent
    // green read as black, half-transparent white read as 128.
    p.rows = PackRows({{255, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 128}}, 8);
    c.push_back({"TIFF RGBA", MakeTiff({p}), TPixelFormat::pf32bit, 3, 1, {kRed, kBlack, RGB(128, 128, 128)}, true, 1});
  }
  {
    TiffPage p{.width = 2,
               .height = 1,
               .samplesPerPixel = 2,
               .photometric = PHOTOMETRIC_MINISBLACK,
               .extraSample = EXTRASAMPLE_UNASSALPHA};
    // Pairs of grey and alpha: 255 at alpha 128 gives 128, and 200 at alpha 0 gives black.
    p.rows = PackRows({{255, 128, 200, 0}}, 8);
    c.push_back(
        {"TIFF grey and alpha", MakeTiff({p}), TPixelFormat::pf32bit, 2, 1, {RGB(128, 128, 128), kBlack}, true, 1});
  }
  return c;
}

void CheckCases(const std::vector<LayoutCase>& cases) {
  for (const auto& c : cases) {
    // SCOPED_TRACE tags each failure with the case name, and EXPECT rather than ASSERT lets the
    // remaining cases still run.
    SCOPED_TRACE(c.name);
    TGdipBitmap bmp;
    DecodeThroughBridge(c.file, bmp);
    EXPECT_EQ(bmp.PixelFormat(), c.format);
    EXPECT_EQ(bmp.AlphaValid(), c.alpha);
    EXPECT_TRUE(PixelsAre(bmp, c.width, c.height, c.expected, c.tolerance));
  }
}

TEST(PngDecoder, DecodesEveryColourTypeAndDepth) { CheckCases(PngCases()); }
TEST(JpegDecoder, DecodesGreyRgbCmykAndYcck) { CheckCases(JpegCases()); }
TEST(TiffDecoder, DecodesEveryPhotometricLibtiffReads) { CheckCases(TiffCases()); }

// The file has a three-entry palette, but the bitmap must carry a 256-entry palette whose first
// entries are those colours.
TEST(PngDecoder, PalettePicturesKeepTheirOwnPalette) {
  PngLayout s{.width = 2,
              .height = 1,
              .colourType = PNG_COLOR_TYPE_PALETTE,
              .depth = 8,
              .palette = {{12, 34, 56}, {200, 100, 50}, {1, 2, 3}}};
  s.rows = PackRows({{2, 1}}, 8);
  TGdipBitmap bmp;
  DecodeThroughBridge(MakePng(s), bmp);
  ASSERT_EQ(bmp.Palette().size(), 256u);
  EXPECT_EQ(ColorOf(bmp.Palette()[0]), RGB(12, 34, 56));
  EXPECT_EQ(ColorOf(bmp.Palette()[1]), RGB(200, 100, 50));
  EXPECT_EQ(ColorOf(bmp.Palette()[2]), RGB(1, 2, 3));
  // Pixel bytes must stay the file's own indices 2 and 1, not indices into another palette.
  EXPECT_EQ(bmp.ScanLine(0)[0], 2);
  EXPECT_EQ(bmp.ScanLine(0)[1], 1);
}

TEST(TransparentPictures, KeepAlphaBesideColoursFlattenedOntoBlack) {
  PngLayout s{.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 8};
  // White at alpha 0, then white at alpha 64.
  s.rows = PackRows({{255, 255, 255, 0, 255, 255, 255, 64}}, 8);
  TGdipBitmap bmp;
  DecodeThroughBridge(MakePng(s), bmp);
  ASSERT_TRUE(bmp.AlphaValid());
  const std::uint8_t* p = bmp.ScanLine(0);
  // A fully transparent pixel is all zero bytes; a pixel at alpha 64 has its colour flattened onto
  // black, 255 * 64 / 255 = 64, beside an alpha of 64.
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ((std::vector<int>{p[4], p[5], p[6], p[7]}), (std::vector<int>{64, 64, 64, 64}));
}

TEST(BridgeDecoding, EveryTruncatedPrefixFailsCleanly) {
  std::vector<std::pair<std::string, ByteVec>> files;
  for (const auto& c : PngCases())
    if (c.name == "RGBA" || c.name == "palette 4 bits" || c.name == "interlaced") files.emplace_back(c.name, c.file);
  for (const auto& c : JpegCases())
    if (c.name == "JPEG RGB progressive" || c.name == "JPEG grey") files.emplace_back(c.name, c.file);
  for (const auto& c : TiffCases())
    if (c.name == "TIFF RGB tiles" || c.name == "TIFF palette 4 bits") files.emplace_back(c.name, c.file);
  for (const auto& [name, full] : files) {
    SCOPED_TRACE(name);
    // Every prefix from empty up to one byte short must raise exactly the bridge's generic error
    // text, with nothing extra.
    for (std::size_t n = 0; n < full.size(); ++n) {
      const ByteVec part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      TGdipBitmap bmp;
      EXPECT_EQ(ErrorOf([&] { DecodeThroughBridge(part, bmp); }), "Gdiplus Error!") << n << " bytes";
    }
  }
}

TEST(BridgeDecoding, UnknownContentIsAGdiplusError) {
  TGdipBitmap bmp;
  EXPECT_EQ(ErrorOf([&] { DecodeThroughBridge(ByteVec{'h', 'e', 'l', 'l', 'o'}, bmp); }), "Gdiplus Error!");
  // Empty input must give the same generic error as unrecognised bytes.
  EXPECT_EQ(ErrorOf([&] { DecodeThroughBridge(ByteVec{}, bmp); }), "Gdiplus Error!");
}

TEST(BridgeDecoding, OversizePictureNamesItsSizeInsteadOfAGenericError) {
  // A PNG header that claims 70000 x 2 pixels.
  PngLayout s{.width = 70000, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY, .depth = 1};
  s.rows = {ByteVec(70000 / 8 + 1, 0)};
  TGdipBitmap bmp;
  // The error must contain the width from the header rather than the generic bridge text.
  const std::string error = ErrorOf([&] { DecodeThroughBridge(MakePng(s), bmp); });
  EXPECT_NE(error.find("70000"), std::string::npos) << error;
}

}  // namespace
}  // namespace sg::test

namespace sg {
namespace {

// A logo saved as a palette PNG with a transparent background, chosen as the
// watermark: its background must key out, not blend in as a black box.
TEST(PngDecoder, TransparentPaletteLogoKeysOutAsWatermark) {
  // Entry 1 has alpha 0; once converted for watermark use, that pixel must come out white while
  // the opaque red stays red.
  test::PngLayout s{.width = 2,
                    .height = 1,
                    .colourType = PNG_COLOR_TYPE_PALETTE,
                    .depth = 8,
                    .palette = {{255, 0, 0, 255}, {0, 0, 0, 0}}};
  s.rows = test::PackRows({{0, 1}}, 8);
  // LoadWatermarkInto takes a path, so the PNG is written to a temporary file first.
  test::TempDir dir;
  const std::string path = dir.File("logo.png");
  test::WriteBytes(path, test::MakePng(s));
  TPicture picture;
  LoadWatermarkInto(path, picture);
  TBitmap converted;
  ConvertWatermarkPicture(picture, converted);
  EXPECT_EQ(converted.GetPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(converted.GetPixel(1, 0), clWhite);
}

}  // namespace
}  // namespace sg
