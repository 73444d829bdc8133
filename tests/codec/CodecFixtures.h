#pragma once
// Picture files made in the test from known pixels: a little-endian byte
// writer for BMP, ICO and GIF, and the codec libraries for PNG, JPEG and TIFF.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"

namespace sg::test {

using ByteVec = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  ByteWriter& U8(unsigned v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  ByteWriter& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  ByteWriter& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  ByteWriter& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  ByteWriter& Str(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& Raw(const ByteVec& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& Zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  ByteWriter& Pad4(std::size_t rowStart) {
    while ((bytes.size() - rowStart) % 4) bytes.push_back(0);
    return *this;
  }
  ByteVec bytes{};
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// BMP file: headers of 12, 40, 52, 56, 108 or 124 bytes, masks, colour table.
struct BmpLayout {
  int header = 40;
  int width = 0;
  int height = 0;  // negative: top-down
  int bits = 24;
  std::uint32_t compression = 0;
  std::vector<TColor> palette{};
  bool colorsUsed = false;             // write the palette size into the header
  std::vector<std::uint32_t> masks{};  // r, g, b[, a]
  ByteVec pixels{};                    // rows as stored, padding included
};
ByteVec MakeBmp(const BmpLayout& layout);

// ICO file of images already coded (BMP without file header, or PNG).
struct IconEntry {
  int width, height, bits;
  ByteVec data;
};
ByteVec MakeIco(const std::vector<IconEntry>& images, unsigned type = 1);

// GIF LZW data for indices (no compression tricks; the decoder's table grows
// as it would for any encoder).
ByteVec GifLzw(const std::vector<std::uint8_t>& indices, int minCodeSize);

struct GifFrameLayout {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<Rgba> localTable{};  // empty: use the global table
  std::vector<std::uint8_t> indices{};
  int transparent = -1;
  int disposal = 0;
  bool interlaced = false;
  int codeSize = 0;  // 0: chosen from the table size
};
ByteVec MakeGif(int screenW, int screenH, const std::vector<Rgba>& globalTable,
                const std::vector<GifFrameLayout>& frames);

// PNG by libpng: `samples` holds rows of packed samples as the colour type and
// depth want them (16-bit samples big-endian).
struct PngLayout {
  int width = 0, height = 0;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int depth = 8;
  bool interlaced = false;
  std::vector<Rgba> palette{};             // with alpha as tRNS for palette pictures
  int trnsGrey = -1;                       // grey tRNS value
  int trnsR = -1, trnsG = -1, trnsB = -1;  // RGB tRNS value
  std::vector<ByteVec> rows{};
};
ByteVec MakePng(const PngLayout& layout);

// JPEG by libjpeg: `pixels` has `components` bytes a pixel.
enum class JpegKind { Grey, Rgb, RgbProgressive, Cmyk, Ycck };
ByteVec MakeJpeg(int w, int h, JpegKind kind, const ByteVec& pixels, int quality = 100);

// TIFF by libtiff, one page each, to a file.
struct TiffPage {
  int width = 0, height = 0;
  int bitsPerSample = 8;
  int samplesPerPixel = 3;
  int photometric = 2;   // PHOTOMETRIC_RGB
  int extraSample = -1;  // EXTRASAMPLE_* for the last sample, -1 for none
  bool tiled = false;
  std::vector<std::uint16_t> colormap{};  // r..., g..., b... for palette pages
  std::vector<ByteVec> rows{};            // packed sample rows
  int compression = 5;                    // COMPRESSION_LZW
};
ByteVec MakeTiff(const std::vector<TiffPage>& pages);

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const ByteVec& bytes);
ByteVec ReadBytes(const std::string& path);

}  // namespace sg::test
