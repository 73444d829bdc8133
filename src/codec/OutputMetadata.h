#pragma once
// The metadata an output keeps of its source's, and the way each format that
// can carry it lays it out.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gfx/PictureMetadata.h"

namespace sg {

// Nothing under kStrip. Otherwise the source's EXIF block edited for the
// output (orientation 1 when the pixels were turned `upright`, the pixel
// size tags set to width x height, the thumbnail dropped, the GPS location
// cleared under kKeepWithoutGps; a malformed block is dropped), its XMP (the
// same edits) and its IPTC records and ICC profile as they are.
PictureMetadata MetadataForOutput(const PictureMetadata* source, MetadataChoice choice, bool upright, int width,
                                  int height);

// The metadata as JPEG segments: APP1 Exif, APP1 XMP, APP2 ICC (in chunks),
// APP13 (Photoshop resources). A block too large for one segment is left out.
struct JpegSegment {
  int marker = 0;  // 0xE1, 0xE2, 0xED
  std::vector<std::uint8_t> data;
};
std::vector<JpegSegment> JpegMetadataSegments(const PictureMetadata& metadata);

// The IPTC records (resource 0x0404) of Photoshop resources; empty without.
std::vector<std::uint8_t> IptcOfPhotoshop(std::span<const std::uint8_t> resources);

}  // namespace sg
