#pragma once
// What a picture file says about its picture beyond the pixels: the EXIF
// block, the XMP packet, the IPTC records and the colour profile, kept as the
// file holds them so writers can pass them on. Readers of the EXIF tags live
// with the codecs (codec/Exif.h).
#include <cstdint>
#include <vector>

namespace sg {

// What an output keeps of its source's metadata (the index of cb_metadata).
enum class MetadataChoice : int { kStrip = 0, kKeep = 1, kKeepWithoutGps = 2 };

struct PictureMetadata {
  using Bytes = std::vector<std::uint8_t>;

  // A TIFF structure ("II*\0" or "MM\0*" and its IFDs), as JPEG's APP1 after
  // "Exif\0\0" and PNG's eXIf carry it. Empty when the file had none or it
  // could not be read.
  Bytes exif;
  // The XMP packet (UTF-8 XML).
  Bytes xmp;
  // Photoshop image resources as JPEG's APP13 carries them after
  // "Photoshop 3.0\0"; the IPTC records are resource 0x0404.
  Bytes photoshop;
  // An ICC profile the pixels are in.
  Bytes icc;
  // EXIF orientation 1..8 (1: stored upright); from the EXIF block, or from
  // a TIFF file's own tag 274.
  int orientation = 1;

  bool Empty() const { return exif.empty() && xmp.empty() && photoshop.empty() && icc.empty() && orientation == 1; }
};

}  // namespace sg
