// The kept JPEG coding on any bytes: the header, an EXIF turn picked by the
// last byte, the walk or read of the coefficients under two marked areas
// (top-left and bottom-right), their pixels, some of them coded again, and
// the whole file written. Only the system's exceptions may leave it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "codec/JpegCoefficients.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sg::fuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  try {
    sg::JpegCoefficients jpeg(std::vector<std::uint8_t>(data, data + size));
    if (!jpeg.Unsupported().empty()) return 0;
    if (!jpeg.TurnUpright(data[size - 1] % 9)) return 0;
    const int W = jpeg.Width(), H = jpeg.Height(), mw = jpeg.McuWidth(), mh = jpeg.McuHeight();
    const int right = (W - 1) / mw * mw, bottom = (H - 1) / mh * mh;
    const std::vector<sg::TRect> areas = {sg::TRect{0, 0, std::min(W, 2 * mw), std::min(H, 2 * mh)},
                                          sg::TRect{std::max(0, right - mw), std::max(0, bottom - mh), W, H}};
    jpeg.Prepare(areas);
    for (const sg::TRect& area : areas) {
      const sg::TBitmap decoded = jpeg.DecodeArea(area);
      sg::TBitmap marked(area.Width(), area.Height(), sg::TPixelFormat::pf24bit);
      std::vector<std::uint8_t> changed(static_cast<std::size_t>(area.Width()) *
                                        static_cast<std::size_t>(area.Height()));
      for (int y = 0; y < area.Height() && y < decoded.Height(); ++y) {
        std::uint8_t* out = marked.ScanLine(y);
        const std::uint8_t* in = decoded.ScanLine(y);
        for (int x = 0; x < area.Width() && x < decoded.Width(); ++x) {
          const bool grey = decoded.BitsPerPixel() == 8;
          for (int c = 0; c < 3; ++c) out[3 * x + c] = grey ? in[x] : in[3 * x + c];
          // A diagonal stroke, inverted.
          if ((x + y) % 11 == 0) {
            for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<std::uint8_t>(255 - out[3 * x + c]);
            changed[static_cast<std::size_t>(y) * static_cast<std::size_t>(area.Width()) +
                    static_cast<std::size_t>(x)] = 1;
          }
        }
      }
      jpeg.Recode(area, marked, changed);
    }
    (void)jpeg.Encode({}, true);
  } catch (const sg::EInvalidGraphic&) {
  }
  return 0;
}
