// The metadata readers on any bytes: the scan of a JPEG, PNG or TIFF file
// (by its first bytes), then every EXIF block as reader, editor and the
// metadata an output keeps. An even first byte puts a JPEG's start and an
// APP1 Exif header before the rest, so the fuzzer spends its time on IFDs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/Exif.h"
#include "codec/OutputMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes;
  if ((data[0] & 1) == 0) {
    const std::size_t length = std::min<std::size_t>(size - 1 + 8, 0xFFFF);
    bytes = {
        0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 'E', 'x',
        'i',  'f',  0,    0};
  }
  bytes.insert(bytes.end(), data + 1, data + size);
  const sg::PictureMetadata m = sg::codec::ReadMetadata(bytes);
  if (const auto exif = sg::codec::Exif::Parse(m.exif)) {
    for (const char* name : {"Artist", "DateTimeOriginal", "GPSLatitude", "ExposureTime", "Orientation"})
      (void)exif->Text(name);
  }
  for (auto choice : {sg::MetadataChoice::kKeep, sg::MetadataChoice::kKeepWithoutGps}) {
    const sg::PictureMetadata kept = sg::MetadataForOutput(&m, choice, true, 640, 480);
    (void)sg::JpegMetadataSegments(kept);
    (void)sg::IptcOfPhotoshop(kept.photoshop);
  }
  return 0;
}
