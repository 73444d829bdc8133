#pragma once
// Reads our outputs back with the reference libraries themselves, so the
// writers are checked independently of our own decoders.
#include <cstdint>
#include <string>
#include <vector>

namespace sg::test {

struct Decoded {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width x height red-green-blue triples, top row first
  std::uint32_t rgbAt(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return rgb[i] | (rgb[i + 1] << 8) | (rgb[i + 2] << 16);  // as a TColor
  }
};

struct JpegFacts {
  Decoded pixels;
  int components = 0;
  bool progressive = false;
  bool allQuantOne = false;  // every quantisation step is 1 (quality 100)
};
JpegFacts ReadJpeg(const std::string& path);

struct PngFacts {
  Decoded pixels;
  int colorType = -1;
  int bitDepth = 0;
  int paletteSize = 0;
};
PngFacts ReadPng(const std::string& path);

struct TiffPageRead {
  Decoded pixels;
  int photometric = -1;
  int compression = -1;
  int bitsPerSample = 0;
  int samplesPerPixel = 0;
  int colorMapEntries = 0;  // 2^bits for palette pages
};
// Every page of the file, in order; empty when libtiff cannot open it.
std::vector<TiffPageRead> ReadTiff(const std::string& path);

}  // namespace sg::test
