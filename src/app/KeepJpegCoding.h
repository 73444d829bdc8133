#pragma once
// output/jpeg_mode 1: a JPEG source written as ".jpg" keeps its own coding.
// Only the blocks under the watermarks are coded again, with the source's
// quantization tables; every other block is copied as it was, so marking
// costs neither a generation of loss nor the growth of a quality-100 file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/Label.h"
#include "compose/Options.h"
#include "gfx/Bitmap.h"

namespace sg {

// Whether the kept coding is to be tried for `source` written with the row
// whose extension is given: the option is on, the row is ".jpg" and the
// source is named as a JPEG (".jpg", ".jpeg").
bool WantsKeptJpegCoding(const std::string& source, std::string_view extension, const IOptionSet& options);

// The marked file, coded as the source is: the picture ApplyWatermark makes
// of the full decode, within the JPEG error of the source's tables, with the
// metadata the re-encode would write (output/metadata; the colour profile is
// kept even when stripping, as the pixels stay in its space). Labels read
// the source's EXIF tags when `label` brings none. nullopt
// when the kept coding cannot apply, with `reason` saying why (the size rule
// scales (unless shrink-only leaves it as it is); a crop box away from the
// top-left corner or not on MCU boundaries; an EXIF orientation to apply
// that mirrors an edge that is not a whole MCU; arithmetic coding; 12-bit
// samples; a colour space other than YCbCr or grey; a source that cannot be
// read); the caller then re-encodes as usual.
std::optional<std::vector<std::uint8_t>> MarkKeepingJpegCoding(const std::string& source, const IOptionSet& options,
                                                               std::string& reason, const LabelSource& label = {});

// The preview of `source` when the batch would write it keeping its JPEG
// coding: the decoded output file, in sRGB. False (and `out` untouched) when the batch
// would not, so the preview composes as usual.
bool PreviewKeepingJpegCoding(const std::string& source, const IOptionSet& options, TBitmap& out,
                              const LabelSource& label = {});

// The note a per-file report carries when the kept coding fell back.
std::string KeptJpegFallbackNote(const std::string& reason);

}  // namespace sg
