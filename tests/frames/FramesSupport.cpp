/*
 * Writes and reads GIF files through giflib for the tests. WriteGif emits a screen descriptor,
 * then for each frame a graphics control extension, a local palette and its rows of colour
 * indices. ReadGif loads a whole file at once and returns the screen size, plus each frame's
 * rectangle, palette, indices, delay and transparent index, and whether a NETSCAPE2.0 loop block
 * appears. Both report failure through a flag or return value rather than throwing.
 */
#include "frames/FramesSupport.h"

#include <gif_lib.h>

#include <cstring>

namespace sg::test {

bool WriteGif(const std::string& path, int screenWidth, int screenHeight, const std::vector<GifFrameSpec>& frames) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (!gif) return false;
  // The screen has 8-bit colour resolution, background index 0 and no global colour map, so every
  // frame must carry its own palette.
  bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, nullptr) == GIF_OK;
  for (const GifFrameSpec& f : frames) {
    // Once any write fails, no further frames are written, but the file is still closed below.
    if (!ok) break;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.disposal;
    gcb.DelayTime = f.delay;
    // A negative transparent index means the frame has none.
    gcb.TransparentColor = f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    // GifMakeMapObject returns null for a colour count giflib refuses, which ends writing with
    // failure.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(f.palette.size()), nullptr);
    if (!map) {
      ok = false;
      break;
    }
    // Palette entries are 0xRRGGBB, and each cast keeps the low 8 bits of its shifted byte.
    for (std::size_t i = 0; i < f.palette.size(); ++i)
      map->Colors[i] =
          GifColorType{static_cast<GifByteType>(f.palette[i] >> 16), static_cast<GifByteType>(f.palette[i] >> 8),
                       static_cast<GifByteType>(f.palette[i])};
    ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, map) == GIF_OK;
    GifFreeMapObject(map);
    std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
    for (int y = 0; ok && y < f.height; ++y) {
      // Indices are row-major with width entries per row, so row y starts at y * width.
      std::memcpy(line.data(), f.indices.data() + static_cast<std::size_t>(y) * f.width, line.size());
      ok = EGifPutLine(gif, line.data(), f.width) == GIF_OK;
    }
  }
  // The close always runs, and the result is true only when both the close and every earlier write
  // succeeded.
  return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

GifRead ReadGif(const std::string& path) {
  GifRead out;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  // out.ok stays false on any open or load failure.
  if (!gif) return out;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &err);
    return out;
  }
  out.screenWidth = gif->SWidth;
  out.screenHeight = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    GifFrameRead f;
    f.left = s.ImageDesc.Left;
    f.top = s.ImageDesc.Top;
    f.width = s.ImageDesc.Width;
    f.height = s.ImageDesc.Height;
    // A frame without its own colour map keeps an empty palette and the default counts.
    if (const ColorMapObject* map = s.ImageDesc.ColorMap) {
      f.colorCount = map->ColorCount;
      f.colorBits = map->BitsPerPixel;
      for (int c = 0; c < map->ColorCount; ++c)
        f.palette.push_back((map->Colors[c].Red << 16) | (map->Colors[c].Green << 8) | map->Colors[c].Blue);
    }
    // RasterBits holds width * height indices once DGifSlurp has succeeded.
    f.indices.assign(s.RasterBits, s.RasterBits + static_cast<std::size_t>(f.width) * f.height);
    for (int e = 0; e < s.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = s.ExtensionBlocks[e];
      if (b.Function == GRAPHICS_EXT_FUNC_CODE) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(b.ByteCount, b.Bytes, &gcb) == GIF_OK) {
          f.hasGce = true;
          f.delay = gcb.DelayTime;
          f.transparent = gcb.TransparentColor;
        }
      } else if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                 std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
        out.loops = true;
      }
    }
    out.frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &err);
  out.ok = true;
  return out;
}

}  // namespace sg::test
