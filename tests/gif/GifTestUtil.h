#pragma once
// Fixtures for the GIF tests: bitmaps built from known pixels, and an
// independent reading of our files through giflib.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"
#include "gif/ColorReduction.h"

namespace sg::test {

// An 8-bit bitmap with the given table and rows of indices.
TBitmap Indexed8(const std::vector<TPaletteEntry>& table, const std::vector<std::vector<std::uint8_t>>& rows);
// A 24-bit bitmap from rows of 0xRRGGBB values.
TBitmap Rgb24(const std::vector<std::vector<std::uint32_t>>& rows);
// A deterministic photograph-like picture: smooth gradients, a disc and grain.
TBitmap PhotoLike(int width, int height, TPixelFormat pf = TPixelFormat::pf24bit);
// A larger photograph-like picture in integer arithmetic only (so every
// build makes the same pixels): a sky with a sun, hills, leaf-like texture and
// sensor grain, giving hundreds of thousands of distinct colours.
TBitmap Landscape(int width, int height, std::uint32_t seed, TPixelFormat pf = TPixelFormat::pf24bit);

struct DecodedFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<TPaletteEntry> table;  // the local table as stored (padded)
  std::vector<std::uint8_t> pixels;
  int transparentIndex = -1;
  int delay = -1;
  bool hasLoop = false;
};
struct DecodedGif {
  int screenWidth = 0, screenHeight = 0;
  std::vector<DecodedFrame> frames;
};
// Decodes with giflib; fails the current test (and returns nothing) when giflib refuses.
DecodedGif DecodeWithGiflib(const std::vector<std::uint8_t>& bytes);

std::string Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace sg::test
