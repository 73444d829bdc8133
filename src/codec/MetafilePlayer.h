#pragma once
// Recognising and playing enhanced (EMF) and Windows (WMF) metafiles onto a
// 32-bit QImage.
#include <QImage>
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
  // WMF: where the standard header starts, and the window the picture fills.
  std::size_t wmfOffset = 0;
  bool placeable = false;
  double windowLeft = 0;
  double windowTop = 0;
  double windowWidth = 0;
  double windowHeight = 0;
};

// Reads and checks the headers; throws EInvalidGraphic for a file that is no
// metafile or whose size is beyond the picture limits.
MetafileInfo ProbeMetafile(const std::uint8_t* data, std::size_t size);

// Plays the records into `dest` of `target` (Format_RGB32 or ARGB32): at the
// metafile's own size when `dest` has it, stretched otherwise. Nothing is
// painted outside `dest`. Stops quietly at the first record that does not fit
// in the file; records it cannot use are skipped.
void PlayMetafile(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, QImage& target,
                  const QRect& dest);

void PlayEmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, QImage& target, const QRect& dest);
void PlayWmf(const std::uint8_t* data, std::size_t size, const MetafileInfo& info, QImage& target, const QRect& dest);
MetafileInfo ProbeEmf(const std::uint8_t* data, std::size_t size);
MetafileInfo ProbeWmf(const std::uint8_t* data, std::size_t size);

}  // namespace sg::mf
