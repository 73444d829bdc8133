// Writes the seed corpus of the fuzz targets: small files of every variant
// the decoders know, made from known pixels with the test fixtures.
//   make_fuzz_seeds fuzz/corpus
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>

#include "codec/CodecFixtures.h"
#include "codec/Metafile.h"
#include "codec/MetafileBuilders.h"

using namespace sg;
using namespace sg::test;

namespace {

// The output root from the command line; every Put and PutFramed writes below it.
std::filesystem::path g_root;

// Writes the seed into its target's folder and, for any target other than decode, a second copy
// under decode; the decode corpus therefore also holds every BMP, ICO and GIF seed, but no
// metafile seed, since PutFramed does not call Put.
void Put(const std::string& target, const std::string& name, const ByteVec& bytes) {
  const auto dir = g_root / target;
  std::filesystem::create_directories(dir);
  WriteBytes((dir / name).string(), bytes);
  if (target != "decode") {
    std::filesystem::create_directories(g_root / "decode");
    WriteBytes((g_root / "decode" / name).string(), bytes);
  }
}

// Pixel rows of 3 bytes per pixel; Pad4 is given each row's own start offset, so padding is
// measured row by row and not from the start of the buffer.
ByteVec Rows24(int w, int h) {
  ByteWriter out;
  for (int y = 0; y < h; ++y) {
    const std::size_t start = out.bytes.size();
    for (int x = 0; x < w; ++x) out.U8(static_cast<unsigned>(x * 40)).U8(static_cast<unsigned>(y * 60)).U8(200);
    out.Pad4(start);
  }
  return out.bytes;
}

// One seed per BMP variant: depths 1 to 32, RLE8 and RLE4 (compression 1 and 2), bit-field masks
// (compression 3) with and without alpha, a top-down file, and info headers of sizes 12, 108 and
// 124 beside the default.
void Bmps() {
  const std::vector<TColor> pal = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(9, 9, 9)};
  Put("bmp", "1bit.bmp",
      MakeBmp(
          {.width = 3, .height = 2, .bits = 1, .palette = {0, 0xFFFFFF}, .pixels = {0xC0, 0, 0, 0, 0x40, 0, 0, 0}}));
  Put("bmp", "4bit.bmp",
      MakeBmp({.width = 3,
               .height = 2,
               .bits = 4,
               .palette = pal,
               .colorsUsed = true,
               .pixels = {0x21, 0, 0, 0, 0x01, 0x20, 0, 0}}));
  Put("bmp", "rle8.bmp",
      MakeBmp({.width = 4,
               .height = 2,
               .bits = 8,
               .compression = 1,
               .palette = pal,
               .colorsUsed = true,
               .pixels = {0, 3, 1, 2, 3, 0, 1, 1, 0, 0, 1, 2, 0, 2, 2, 0, 1, 3, 0, 0, 0, 1}}));
  Put("bmp", "rle4.bmp",
      MakeBmp({.width = 4,
               .height = 2,
               .bits = 4,
               .compression = 2,
               .palette = pal,
               .colorsUsed = true,
               .pixels = {4, 0x12, 0, 0, 0, 4, 0x30, 0x12, 0, 0, 0, 1}}));
  Put("bmp", "565.bmp",
      MakeBmp({.width = 2,
               .height = 2,
               .bits = 16,
               .compression = 3,
               .masks = {0xF800, 0x07E0, 0x001F},
               .pixels = {0, 0xF8, 0xE0, 0x07, 0x1F, 0, 0xFF, 0xFF}}));
  Put("bmp", "555.bmp", MakeBmp({.width = 2, .height = 1, .bits = 16, .pixels = {0, 0x7C, 0x1F, 0}}));
  // A negative height marks rows stored top to bottom in BMP.
  Put("bmp", "24topdown.bmp", MakeBmp({.width = 3, .height = -2, .bits = 24, .pixels = Rows24(3, 2)}));
  Put("bmp", "32alpha.bmp",
      MakeBmp({.header = 108,
               .width = 2,
               .height = 1,
               .bits = 32,
               .compression = 3,
               .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
               .pixels = {0, 0, 255, 255, 9, 9, 9, 128}}));
  Put("bmp", "16alpha.bmp",
      MakeBmp({.header = 108,
               .width = 2,
               .height = 1,
               .bits = 16,
               .compression = 3,
               .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
               .pixels = {0x00, 0xFF, 0xFF, 0x8F}}));
  Put("bmp", "core.bmp",
      MakeBmp({.header = 12,
               .width = 2,
               .height = 2,
               .bits = 8,
               .palette = {0xFF0000, 0xFF},
               .pixels = {0, 1, 0, 0, 1, 1, 0, 0}}));
  Put("bmp", "v5.bmp", MakeBmp({.header = 124, .width = 3, .height = 2, .bits = 24, .pixels = Rows24(3, 2)}));
}

// Builds the info header and bits of one ICO image; the height field is 2*h because an icon header
// counts the colour rows and the AND mask rows together, and depths up to 8 get a two-entry
// palette.
ByteVec IconDib(int w, int h, int bits) {
  ByteWriter d;
  d.U32(40)
      .I32(w)
      .I32(2 * h)
      .U16(1)
      .U16(static_cast<unsigned>(bits))
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(bits <= 8 ? 2 : 0)
      .U32(0);
  if (bits <= 8) d.U32(0).U32(0xFF0000);
  // Rows round up to whole 32-bit words: width 16 at 4 bits is 64 bits, or 8 bytes; width 48 at 24
  // bits is 1152 bits, or 144 bytes.
  const int stride = ((w * bits + 31) / 32) * 4;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < stride; ++i) d.U8(static_cast<unsigned>((i * 37 + y * 11) & (bits == 32 ? 0xFF : 0x11)));
  // The AND mask uses 1 bit per pixel, rounded the same way, so width 32 gives 4 bytes per row, of
  // which only the first is non-zero.
  const int mstride = ((w + 31) / 32) * 4;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < mstride; ++i) d.U8(i == 0 ? 0xF0 : 0);
  return d.bytes;
}

// Builds raw rows for MakePng at any colour type and depth; rowBytes rounds the row's bit count up
// to whole bytes, so 5 palette pixels at 2 bits are 10 bits, or 2 bytes.
ByteVec SmallPng(int colourType, int depth, int w, int h, bool interlaced) {
  PngLayout s{.width = w, .height = h, .colourType = colourType, .depth = depth, .interlaced = interlaced};
  int channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                 : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                 : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                           : 1;
  // For the palette depths used here, 2 and 8, every index the rows below produce lies between 0
  // and 3, within these four entries.
  if (colourType == PNG_COLOR_TYPE_PALETTE)
    s.palette = {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 128}, {7, 7, 7, 255}};
  const int rowBytes = (w * channels * depth + 7) / 8;
  for (int y = 0; y < h; ++y) {
    ByteVec row;
    for (int i = 0; i < rowBytes; ++i)
      row.push_back(static_cast<std::uint8_t>(colourType == PNG_COLOR_TYPE_PALETTE
                                                  ? ((i + y) % 4) * (depth == 8 ? 1 : 0x55 & ((1 << depth) - 1))
                                                  : i * 29 + y * 7));
    s.rows.push_back(row);
  }
  return MakePng(s);
}

// The ICO seeds are DIB images at depths 1, 4, 8, 24 and 32, a directory holding three images, and
// one entry stored as a PNG instead of a DIB.
void Icons() {
  Put("ico", "4bit.ico", MakeIco({{16, 16, 4, IconDib(16, 16, 4)}}));
  Put("ico", "three.ico",
      MakeIco({{16, 16, 1, IconDib(16, 16, 1)}, {32, 32, 8, IconDib(32, 32, 8)}, {48, 48, 24, IconDib(48, 48, 24)}}));
  Put("ico", "alpha.ico", MakeIco({{8, 8, 32, IconDib(8, 8, 32)}}));
  Put("ico", "png.ico", MakeIco({{4, 4, 32, SmallPng(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, 4, false)}}));
}

// The animation's frames use disposal 1 (leave in place), 2 (restore to background), 3 (restore to
// previous) and the default, together with offsets, a transparent index and a local colour table,
// so the decoder takes each compositing path.
void Gifs() {
  const std::vector<Rgba> table = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<GifFrameLayout> frames(4);
  frames[0] = GifFrameLayout{.width = 4, .height = 4, .indices = std::vector<std::uint8_t>(16, 1), .disposal = 1};
  frames[1] = GifFrameLayout{
      .left = 1, .top = 1, .width = 2, .height = 2, .indices = {0, 2, 2, 2}, .transparent = 0, .disposal = 2};
  frames[2] =
      GifFrameLayout{.width = 1, .height = 1, .localTable = {{0, 0, 255}, {0, 0, 255}}, .indices = {0}, .disposal = 3};
  frames[3] = GifFrameLayout{.left = 3, .top = 3, .width = 1, .height = 1, .indices = {4}};
  Put("gif", "anim.gif", MakeGif(4, 4, table, frames));
  // Nine rows give every GIF interlace pass at least one row, since the passes start at rows 0, 4,
  // 2 and 1.
  GifFrameLayout inter{.width = 3, .height = 9, .interlaced = true};
  for (int i = 0; i < 27; ++i) inter.indices.push_back(static_cast<std::uint8_t>(i % 5));
  Put("gif", "interlaced.gif", MakeGif(3, 9, table, {inter}));
  GifFrameLayout big{.width = 64, .height = 24};
  for (int i = 0; i < 64 * 24; ++i) big.indices.push_back(static_cast<std::uint8_t>((i * 7 + i / 13) % 5));
  Put("gif", "table.gif", MakeGif(64, 24, table, {big}));
}

// These seeds go only to the decode target: PNG colour types and depths including an interlaced
// one, JPEG in grey, baseline and progressive RGB, CMYK and YCCK, and a three-page TIFF.
void Libraries() {
  Put("decode", "pal2.png", SmallPng(PNG_COLOR_TYPE_PALETTE, 2, 5, 3, false));
  Put("decode", "pal8.png", SmallPng(PNG_COLOR_TYPE_PALETTE, 8, 5, 3, false));
  Put("decode", "rgba16.png", SmallPng(PNG_COLOR_TYPE_RGB_ALPHA, 16, 3, 3, false));
  Put("decode", "greyalpha-interlaced.png", SmallPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 9, 9, true));
  Put("decode", "grey4.png", SmallPng(PNG_COLOR_TYPE_GRAY, 4, 7, 2, false));
  ByteVec rgb, cmyk, grey;
  // 24 times 16 gives 384 pixels; the uint8_t casts wrap larger values modulo 256.
  for (int i = 0; i < 24 * 16; ++i) {
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), 90});
    cmyk.insert(cmyk.end(), {static_cast<std::uint8_t>(i), 30, 200, static_cast<std::uint8_t>(255 - i / 2)});
    grey.push_back(static_cast<std::uint8_t>(i * 5));
  }
  Put("decode", "grey.jpg", MakeJpeg(24, 16, JpegKind::Grey, grey, 80));
  Put("decode", "baseline.jpg", MakeJpeg(24, 16, JpegKind::Rgb, rgb, 80));
  Put("decode", "progressive.jpg", MakeJpeg(24, 16, JpegKind::RgbProgressive, rgb, 80));
  Put("decode", "cmyk.jpg", MakeJpeg(24, 16, JpegKind::Cmyk, cmyk, 80));
  Put("decode", "ycck.jpg", MakeJpeg(24, 16, JpegKind::Ycck, cmyk, 80));
  TiffPage bilevel{
      .width = 5, .height = 2, .bitsPerSample = 1, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_MINISWHITE};
  // One byte per row: 5 one-bit pixels fill its top 5 bits, and the other 3 are padding.
  bilevel.rows = {ByteVec{0xA8}, ByteVec{0x50}};
  TiffPage palette{
      .width = 3, .height = 2, .bitsPerSample = 4, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_PALETTE};
  // A TIFF colour map has 3 times 2 to the power of the bit depth entries of 16 bits each, which
  // is 48 at 4 bits.
  palette.colormap.assign(3 * 16, 0x8000);
  // At 4 bits two pixels share a byte, so 3 pixels take 2 bytes per row.
  palette.rows = {ByteVec{0x12, 0x30}, ByteVec{0x45, 0x60}};
  TiffPage rgba{.width = 20, .height = 18, .samplesPerPixel = 4, .extraSample = EXTRASAMPLE_UNASSALPHA, .tiled = true};
  for (int y = 0; y < 18; ++y) {
    ByteVec row;
    for (int x = 0; x < 20; ++x)
      row.insert(row.end(), {static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 9), 40,
                             static_cast<std::uint8_t>(x * 12)});
    rgba.rows.push_back(row);
  }
  Put("decode", "three-pages.tif", MakeTiff({bilevel, palette, rgba}));
}

}  // namespace

// Metafile seeds in the framing of emf_fuzz and wmf_fuzz: a leading byte that
// says whether the target adds headers and the end record (see those files).
void PutFramed(const std::string& target, const std::string& name, std::uint8_t framing, const ByteVec& bytes) {
  // The framing byte comes before the file bytes, so the targets read it first.
  ByteVec framed{framing};
  framed.insert(framed.end(), bytes.begin(), bytes.end());
  const auto dir = g_root / target;
  std::filesystem::create_directories(dir);
  WriteBytes((dir / name).string(), framed);
}

// The records of a built file between its headers and its end record.
ByteVec Between(const ByteVec& file, std::size_t head, std::size_t tail) {
  // head and tail are byte counts cut from the front and the back; both together must not exceed
  // the file's size.
  return ByteVec(file.begin() + static_cast<std::ptrdiff_t>(head), file.end() - static_cast<std::ptrdiff_t>(tail));
}

// The metafile seeds are files from our own writers kept whole, plus builder-made record runs with
// their headers and end records cut off, each written only to its own target with the framing byte
// in front.
void Metafiles() {
  TBitmap small(5, 4, TPixelFormat::pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) small.SetPixel(x, y, RGB(x * 50, y * 70, 200));
  PutFramed("emf", "writer.seed", 1, EmfBytesOf(small));
  PutFramed("wmf", "writer.seed", 0, WmfBytesOf(small));

  test::TestDib dib = test::Dib24(2, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0});
  test::Bytes xform;
  for (float f : {0.866f, 0.5f, -0.5f, 0.866f, 5.f, 0.f}) test::PutF(xform, f);
  test::EmfBuilder emf(40, 30);
  emf.Brush(1, 0, 0x0000FF)
      .Pen(2, 0, 2, 0xFF0000)
      .Rectangle(2, 2, 20, 15)
      .Rec(42, {5, 5, 30, 25})
      .Raw(35, xform)
      .Rec(71, {0, 0, 0, 0, 48, 1, 32, 1, 1, 16, 2, 2, 10, 6, 2, 2, 10, 6})
      .Font(3, -12, u"Sans")
      .TextW(2, 2, u"Ab", 2, {0, 0, 8, 8})
      .StretchDIBits(1, 1, 10, 10, 0, 0, 2, 2, dib)
      .Rec(33, {})
      .Rec(30, {1, 1, 30, 20})
      .Rec(34, {-1});
  // Cuts the built file's first 108 and last 20 bytes, so the seed holds only the records.
  PutFramed("emf", "records.seed", 0, Between(emf.Build(), 108, 20));

  // An EMF+ record stream that is placed into an EMF as one raw record, built by plus.Comment().
  test::EmfPlusRecords plus;
  plus.Header()
      .Rec(0x4008, 0x0101, test::EmfPlusRecords::Data({0xDBC01002, 0, 0xFF00FF00}))
      .Rec(0x400A, 0x8000,
           [] {
             test::Bytes b = test::EmfPlusRecords::Data({0xFFFF0000, 1});
             for (float f : {2.f, 2.f, 10.f, 10.f}) test::PutF(b, f);
             return b;
           }())
      .Rec(0x402F, 0, test::EmfPlusRecords::Floats({30}))
      .Rec(0x4032, 0x0100, test::EmfPlusRecords::Floats({0, 0, 20, 20}))
      .Rec(0x400E, 1, [] {
        test::Bytes b = test::EmfPlusRecords::Data({1});
        for (float f : {5.f, 5.f, 20.f, 10.f}) test::PutF(b, f);
        return b;
      }());
  PutFramed("emf", "plus.seed", 0, Between(test::EmfBuilder(40, 30).Raw(70, plus.Comment()).Build(), 108, 20));

  test::WmfBuilder wmf;
  wmf.Brush(0, 0x0000FF)
      .Select(0)
      .Pen(0, 2, 0xFF0000)
      .Select(1)
      .Rec(0x041B, {20, 30, 2, 2})
      .Rec(0x0418, {25, 40, 5, 5})
      .Rec(0x0324, {3, 1, 1, 30, 5, 10, 25})
      .Rec(0x001E, {})
      .Rec(0x0416, {20, 20, 1, 1})
      .Rec(0x0127, {0xFFFF});
  // As in the EMF case, the built WMF loses its first 18 and last 6 bytes, so only the records
  // remain.
  PutFramed("wmf", "records.seed", 1, Between(wmf.Build(), 18, 6));
}

int main(int argc, char** argv) {
  // Any argument count other than one output folder exits with 2 before anything is written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  g_root = argv[1];
  // Each generator creates its own subfolders under the root as it writes.
  Bmps();
  Icons();
  Gifs();
  Libraries();
  Metafiles();
  return 0;
}
