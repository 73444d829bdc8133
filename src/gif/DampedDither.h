#pragma once
// Error diffusion for the fitted palette: serpentine Floyd-Steinberg whose
// spread error is damped. Full diffusion trades a palette's closeness for
// smooth tone and costs a fitted palette some 3 dB; damped, it still breaks
// up the bands of a smooth gradient but leaves texture and edges, where the
// picture's own detail hides the bands, to the nearest colour.
#include <cstdint>
#include <vector>

#include "gfx/Bitmap.h"
#include "gif/ColorReduction.h"
#include "gif/GifWriter.h"
#include "gif/TrueColorRows.h"

namespace sg {

// The colours padded to 256 entries with copies of the first: a later equal
// entry never wins a tie, so lookups answer within the real ones. At least
// one colour.
TGifPalette PaddedPalette(const std::vector<TPaletteEntry>& colors);

// Every pixel of `rows` dithered onto the lookup's palette into `indices`
// (width x height, rows top down). A given coder is fed every row, each
// while the next is dithered.
void DampedDitherRows(const TrueColorRows& rows, TColorLookup& lookup, std::uint8_t* indices,
                      TLzwCoder* coder = nullptr);

// The same for a bitmap and up to 256 colours (at least one). GIFException
// "Invalid image dimensions" for an empty picture.
void DampedDither(const TBitmap& bmp, const std::vector<TPaletteEntry>& colors, std::vector<std::uint8_t>& indices);

}  // namespace sg
