#pragma once
// A palette of up to 256 colours fitted to one picture, for GIF frames that
// should look as close to the picture as a palette allows: a variance-
// minimizing box split of the picture's colour histogram refined by k-means,
// then damped error diffusion (DampedDither.h), and each colour moved to the
// mean of the pixels that got it.
#include <cstdint>
#include <vector>

#include "gfx/Bitmap.h"
#include "gif/ColorReduction.h"

namespace sg {

// The fitted colours, at most 256. A picture of at most 256 colours gets
// exactly its own colours; one that holds pure white keeps pure white, so
// a white key colour still finds its pixels.
std::vector<TPaletteEntry> MakeFittedPalette(const TBitmap& bmp);

// MakeFittedPalette, then every pixel dithered onto it into `indices`
// (width x height, rows top down), then the colours moved to their pixels'
// means (pure white, if kept, stays). GIFException "Invalid image dimensions"
// for an empty picture.
void ReduceToFittedIndices(const TBitmap& bmp, std::vector<TPaletteEntry>& palette, std::vector<std::uint8_t>& indices);
// The same, and the indices coded as a frame's image data (EncodeImageData
// with the palette's size), the coding done alongside the dithering.
void ReduceToFittedIndicesAndImageData(const TBitmap& bmp, std::vector<TPaletteEntry>& palette,
                                       std::vector<std::uint8_t>& indices, std::vector<std::uint8_t>& imageData);

}  // namespace sg
