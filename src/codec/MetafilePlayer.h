#pragma once
// Recognising and playing enhanced (EMF) and Windows (WMF) metafiles onto a
// 32-bit QImage.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstddef>
#include <cstdint>

namespace sg::mf {

struct MetafileInfo {
  bool emf = false;
  int width = 0;  // pixels
  int height = 0;
  // EMF: the frame's top-left in reference-device pixels and the pixels per
  // millimetre of the reference device.
  double frameLeft = 0;
  double frameTop = 0;
  double pxPerMmX = 96.0 / 25.4;
  double pxPerMmY = 96.0 / 25.4;
  std::uint32_t handles = 0;
  // EMF: the file draws through EMF+ records only (no plain GDI drawing).
  bool emfPlusOnly = false;
  // WMF: where the standard header starts, and the window the picture fills.
  std::size_t wmfOffset = 0;
  bool placeable = false;
  double windowLeft = 0;
  double windowTop = 0;
  double windowWidth = 0;
  double windowHeight = 0;
};

// Drawing work a playback may still spend, in target pixels touched. Shared
// by the bands of one drawing, so that a small file cannot buy more work by
// being drawn in pieces.
struct WorkBudget {
  // Sixteen times over every pixel of the picture is far beyond what sound
  // drawings need, and bounds the time a few kilobytes of records can take.
  explicit WorkBudget(std::int64_t pixels) : left(16.0 * static_cast<double>(pixels) + (1 << 22)) {}
  double left;
};

// Where a playback draws: `image` holds pixels of a bigger picture (a band of
// it, or all of it); coordinates are the image's own.
struct Target {
  QImage& image;  // Format_RGB32 or ARGB32
  QRect dest;     // the metafile's rectangle; may extend past the image
  // The part of the whole picture drawn on (may extend past a band): nothing
  // is painted outside it, and brush patterns start at its top-left.
  QRect bounds;
  WorkBudget& budget;
};

// Reads and checks the headers and the chain of records; throws
// EInvalidGraphic for a file that is no metafile, whose size is beyond the
// picture limits, or ETruncated (a kind of EInvalidGraphic) for one whose
// records run past its end or that ends before its end-of-file record.
MetafileInfo ProbeMetafile(const std::uint8_t* data, std::size_t size);

// Plays the records into the target: at the metafile's own size when `dest`
// has it, stretched otherwise. Records it cannot use are skipped.
void PlayMetafile(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, const Target& target);

void PlayEmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, const Target& target);
void PlayWmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, const Target& target);
MetafileInfo ProbeEmf(const std::uint8_t* data, std::size_t size);
MetafileInfo ProbeWmf(const std::uint8_t* data, std::size_t size);

}  // namespace sg::mf
