/*
 * Converts one bitmap row into packed three-byte pixels, in blue-green-red or red-green-blue
 * order. It also formats the write-error message and finishes a file sink. RowToRGB calls RowToBGR
 * and then swaps the channels in place. CommitEncodedFile commits only after Flush reports no
 * error.
 */
#include "codec/WriterSupport.h"

#include <cstring>

#include "codec/ByteSink.h"
#include "gfx/Exception.h"
#include "gfx/PixelRows.h"

namespace sg::codec {

void RowToBGR(const TBitmap& bmp, int y, std::uint8_t* out) {
  const int w = bmp.Width();
  const std::uint8_t* src = bmp.ScanLine(y);
  switch (bmp.BitsPerPixel()) {
    // 24-bit rows are copied unchanged, width times 3 bytes.
    case 24: std::memcpy(out, src, static_cast<std::size_t>(w) * 3); return;
    case 32:
      // For 32-bit rows, the fourth byte of each pixel is dropped.
      for (int x = 0; x < w; ++x, src += 4, out += 3) {
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
      }
      return;
    // Any other depth is decoded to quads first, then repacked.
    default: {
      std::vector<TRGBQuad> quads(static_cast<std::size_t>(w));
      DecodeRow(bmp, y, 0, w, quads.data());
      for (const TRGBQuad& q : quads) {
        *out++ = q.rgbBlue;
        *out++ = q.rgbGreen;
        *out++ = q.rgbRed;
      }
    }
  }
}

void RowToRGB(const TBitmap& bmp, int y, std::uint8_t* out) {
  RowToBGR(bmp, y, out);
  const int w = bmp.Width();
  for (int x = 0; x < w; ++x, out += 3) std::swap(out[0], out[2]);
}

void ThrowWriteError(const std::string& path, const std::string& reason) {
  throw EFileError("Cannot write file \"" + path + "\": " + reason);
}

void CommitEncodedFile(FileSink& sink) {
  // A nonzero Flush result is passed to strerror for the message. Because ThrowWriteError never
  // returns, Commit is not reached after a failed flush.
  if (const int error = sink.Flush()) ThrowWriteError(sink.Name(), std::strerror(error));
  sink.Commit();
}

}  // namespace sg::codec
