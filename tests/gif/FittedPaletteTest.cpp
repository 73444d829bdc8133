// The palette fitted to the picture: exact for few colours, closer than the
// fixed reduction for photographs, read back through giflib as a GIF frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gif/ColorReduction.h"
#include "gif/FittedPalette.h"
#include "gif/GIFImage.h"
#include "gif/GifTestUtil.h"
#include "gif/GifWriter.h"

namespace sg {
namespace {

// Squared error per channel of indices shown through a palette.
double MeanSquaredError(const TBitmap& picture, const std::vector<TPaletteEntry>& palette,
                        const std::vector<std::uint8_t>& indices) {
  TBitmap rgb(picture);
  rgb.SetPixelFormat(TPixelFormat::pf24bit);
  double sum = 0;
  for (int y = 0; y < rgb.Height(); ++y) {
    const std::uint8_t* p = rgb.ScanLine(y);
    for (int x = 0; x < rgb.Width(); ++x, p += 3) {
      const TPaletteEntry& e = palette.at(indices.at(static_cast<std::size_t>(y) * rgb.Width() + x));
      const double db = p[0] - e.b, dg = p[1] - e.g, dr = p[2] - e.r;
      sum += db * db + dg * dg + dr * dr;
    }
  }
  return sum / (3.0 * rgb.Width() * rgb.Height());
}

TEST(FittedPalette, KeepsAPictureOfAtMost256ColoursExactly) {
  // 256 distinct colours in rows of 16, each used twice: the palette is the
  // picture's own colours and no pixel changes.
  std::vector<std::vector<std::uint32_t>> rows;
  for (int y = 0; y < 32; ++y) {
    std::vector<std::uint32_t> row;
    for (int x = 0; x < 16; ++x) row.push_back(static_cast<std::uint32_t>(((y % 16) * 16 + x) * 0x010307u) & 0xFFFFFF);
    rows.push_back(row);
  }
  const TBitmap picture = test::Rgb24(rows);
  std::vector<TPaletteEntry> palette;
  std::vector<std::uint8_t> indices;
  ReduceToFittedIndices(picture, palette, indices);
  EXPECT_EQ(palette.size(), 256u);
  EXPECT_EQ(MeanSquaredError(picture, palette, indices), 0.0);
}

TEST(FittedPalette, ComesCloserToAPhotographThanTheFixedReduction) {
  for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf16bit}) {
    SCOPED_TRACE(static_cast<int>(pf));
    const TBitmap photo = test::PhotoLike(160, 120, pf);
    const TBitmap before(photo);
    TGifPalette fixed;
    std::vector<std::uint8_t> fixedIndices;
    ReduceToIndices(photo, fixed, fixedIndices);
    std::vector<TPaletteEntry> fitted;
    std::vector<std::uint8_t> fittedIndices;
    ReduceToFittedIndices(photo, fitted, fittedIndices);
    ASSERT_LE(fitted.size(), 256u);
    ASSERT_EQ(fittedIndices.size(), 160u * 120u);
    const double fixedError = MeanSquaredError(photo, {fixed.begin(), fixed.end()}, fixedIndices);
    const double fittedError = MeanSquaredError(photo, fitted, fittedIndices);
    // At least 3 dB better: the palette follows the picture, and the damped
    // diffusion costs it far less than full diffusion would.
    EXPECT_LT(fittedError, fixedError / 2) << "fitted " << fittedError << ", fixed " << fixedError;
    EXPECT_EQ(photo.PixelFormat(), before.PixelFormat());
  }
}

TEST(FittedPalette, ResolvesColoursCrowdedIntoFewCells) {
  // 1024 colours in a square of 32 x 32 levels, each used four times: a
  // palette of 256 can come within a level of every pixel, where one
  // colour per 4 x 4 x 4 cell of the histogram could not.
  std::vector<std::vector<std::uint32_t>> rows;
  for (int y = 0; y < 64; ++y) {
    std::vector<std::uint32_t> row;
    for (int x = 0; x < 64; ++x)
      row.push_back((static_cast<std::uint32_t>(100 + x / 2) << 16) | (static_cast<std::uint32_t>(100 + y / 2) << 8) |
                    0x40);
    rows.push_back(row);
  }
  const TBitmap picture = test::Rgb24(rows);
  std::vector<TPaletteEntry> palette;
  std::vector<std::uint8_t> indices;
  ReduceToFittedIndices(picture, palette, indices);
  EXPECT_EQ(palette.size(), 256u);
  EXPECT_LT(MeanSquaredError(picture, palette, indices), 0.5);
}

TEST(FittedPalette, KeepsPureWhiteForTheKeyColour) {
  TBitmap photo = test::PhotoLike(120, 90);
  for (int y = 0; y < 20; ++y) std::fill_n(photo.ScanLine(y), 3 * 30, std::uint8_t{255});
  const std::vector<TPaletteEntry> palette = MakeFittedPalette(photo);
  EXPECT_NE(std::find(palette.begin(), palette.end(), TPaletteEntry{255, 255, 255}), palette.end());

  // Written as the batch writes it, the white corner is transparent.
  const auto picture = BitmapToGifPicture(photo, true, clWhite, TColorReduction::Fitted);
  const test::DecodedGif gif = test::DecodeWithGiflib(static_cast<const TGIFImage*>(picture->Graphic())->SaveToBytes());
  ASSERT_EQ(gif.frames.size(), 1u);
  const test::DecodedFrame& frame = gif.frames[0];
  ASSERT_GE(frame.transparentIndex, 0);
  EXPECT_EQ(frame.table.at(static_cast<std::size_t>(frame.transparentIndex)), (TPaletteEntry{255, 255, 255}));
  EXPECT_EQ(frame.pixels.at(0), frame.transparentIndex);
}

TEST(FittedPalette, RefusesAnEmptyPicture) {
  std::vector<TPaletteEntry> palette;
  std::vector<std::uint8_t> indices;
  EXPECT_THROW(ReduceToFittedIndices(TBitmap(), palette, indices), GIFException);
  EXPECT_TRUE(MakeFittedPalette(TBitmap()).empty());
}

TEST(FittedPalette, FrameOfAOneColourPictureHasOneEntry) {
  const TBitmap flat = test::Rgb24({{0x336699, 0x336699}, {0x336699, 0x336699}});
  const auto picture = BitmapToGifPicture(flat, false, clWhite, TColorReduction::Fitted);
  const test::DecodedGif gif = test::DecodeWithGiflib(static_cast<const TGIFImage*>(picture->Graphic())->SaveToBytes());
  ASSERT_EQ(gif.frames.size(), 1u);
  // One entry, stored as a table of two.
  EXPECT_EQ(gif.frames[0].table.size(), 2u);
  EXPECT_EQ(gif.frames[0].table[0], (TPaletteEntry{0x33, 0x66, 0x99}));
  EXPECT_EQ(gif.frames[0].pixels, std::vector<std::uint8_t>(4, 0));
}

// The fitted reduction codes the image data while it dithers; what the frame
// keeps is what coding its indices for its table afterwards gives.
TEST(FittedPalette, ImageDataCodedAlongsideEqualsCodingTheIndices) {
  const std::vector<std::pair<const char*, TBitmap>> pictures = {
      {"photograph", test::Landscape(333, 201, 11, TPixelFormat::pf32bit)},
      {"thin", test::Landscape(3, 700, 5)},
      {"one pixel", test::PhotoLike(1, 1)},
      {"three colours", test::Rgb24({{0x102030, 0x405060, 0x708090}, {0x708090, 0x102030, 0x102030}})},
      {"crowded colours", test::PhotoLike(160, 120)}};
  for (const auto& [name, bmp] : pictures) {
    SCOPED_TRACE(name);
    const auto picture = BitmapToGifPicture(bmp, false, clWhite, TColorReduction::Fitted);
    const TGIFImage& gif = *static_cast<const TGIFImage*>(picture->Graphic());
    const TGIFSubImage& frame = *gif.Images()[0];
    ASSERT_NE(frame.CodedData(), nullptr);
    std::vector<std::uint8_t> coded;
    EncodeImageData(frame.Data().data(), frame.Data().size(), frame.ColorMap().Count(), coded);
    EXPECT_EQ(*frame.CodedData(), coded);
    const test::DecodedGif decoded = test::DecodeWithGiflib(gif.SaveToBytes());
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_EQ(decoded.frames[0].pixels, frame.Data());
  }
}

}  // namespace
}  // namespace sg
