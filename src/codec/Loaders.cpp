// Input loading: the own loaders for GIF and icon files, the dispatch by
// extension, and the registry entries of the raster formats.
#include "codec/Loaders.h"

#include "codec/Decoders.h"
#include "codec/Gdiplus.h"
#include "codec/Icon.h"
#include "codec/Metafile.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"

namespace sg {

namespace {

void PutColour(TBitmap& bmp, int x, int y, const TRGBQuad& q) {
  const int bits = bmp.BitsPerPixel();
  if (bits == 32 || bits == 24) {
    std::uint8_t* p = bmp.ScanLine(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8);
    p[0] = q.rgbBlue;
    p[1] = q.rgbGreen;
    p[2] = q.rgbRed;
    if (bits == 32) p[3] = 255;
    return;
  }
  bmp.SetPixel(x, y, ColorOf(q));
}

void LoadViaBitmap(void (*loader)(const std::string&, TBitmap&), const std::string& path, TPicture& holder) {
  TBitmap bmp;
  loader(path, bmp);
  holder.Assign(&bmp);
}

}  // namespace

void LoadGifAsBitmap(const std::string& path, TBitmap& bmp) {
  const std::vector<std::uint8_t> bytes = codec::ReadWholeFile(path);
  const codec::GifDocument doc(bytes);
  const auto& f = doc.FrameAt(0);
  const std::vector<std::uint8_t> indices = doc.DecodeIndices(0);
  // The frame as far as it lies on the logical screen.
  const codec::GifDocument::Rect vis = doc.Visible(0);

  // The transparent colour masks every pixel of that colour, whatever its index.
  const bool hasKey = f.transparent >= 0 && static_cast<std::size_t>(f.transparent) < f.Palette().size();
  const TRGBQuad key = hasKey ? f.Palette()[static_cast<std::size_t>(f.transparent)] : TRGBQuad{};
  bmp.SetWidth(vis.width);
  bmp.SetHeight(vis.height);
  const TRGBQuad black{};
  for (int y = 0; y < vis.height; ++y) {
    const std::uint8_t* src = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(vis.width);
    for (int x = 0; x < vis.width; ++x) {
      const std::size_t i = src[x];
      const TRGBQuad& q = i < f.Palette().size() ? f.Palette()[i] : black;
      if (hasKey && q == key) continue;
      PutColour(bmp, x, y, q);
    }
  }
}

void LoadIconAsBitmap(const std::string& path, TBitmap& bmp) {
  const std::vector<std::uint8_t> bytes = codec::ReadWholeFile(path);
  codec::IconImage icon;
  const bool has = codec::DecodeIcon(bytes, icon);
  bmp.SetHeight(kStandardIconSize);
  bmp.SetWidth(kStandardIconSize);
  if (has)
    codec::DrawIconImage(icon, bmp, 0, 0);
  else
    codec::DrawDefaultIcon(bmp, 0, 0);
}

namespace {

// The registry's bridge knows the reason but not the file: the message names both.
void LoadThroughRegistry(const std::string& path, TPicture& holder) {
  try {
    holder.LoadFromFile(path);
  } catch (const EGdiplusError& e) {
    throw EGdiplusError(path, e.Reason());
  }
}

}  // namespace

void LoadSourceInto(const std::string& path, TPicture& holder) {
  const std::string ext = GetFileExt(path);
  if (ext == ".wmf") {
    // Rendered where it is drawn, so that a big picture is not held twice.
    const TMetafileBitmap rendered(path);
    holder.Assign(&rendered);
  } else if (ext == ".gif") {
    LoadViaBitmap(LoadGifAsBitmap, path, holder);
  } else if (ext == ".ico") {
    LoadViaBitmap(LoadIconAsBitmap, path, holder);
  } else {
    LoadThroughRegistry(path, holder);
  }
}

void LoadWatermarkInto(const std::string& path, TPicture& holder) {
  const std::string ext = GetFileExt(path);
  if (ext == ".wmf")
    LoadViaBitmap(LoadMetafileAsBitmap, path, holder);
  else if (ext == ".gif")
    LoadViaBitmap(LoadGifAsBitmap, path, holder);
  else
    LoadThroughRegistry(path, holder);
}

void RegisterCodecFormats() {
  TPicture::RegisterFileFormat("ico", "Icon", "TIcon", [] { return std::make_unique<TIcon>(); });
  auto gdip = [] { return std::make_unique<TGdipBitmap>(); };
  TPicture::RegisterFileFormat("bmp", "BMP File", "TGdipBitmap", gdip);
  TPicture::RegisterFileFormat("Exif", "TIFF File", "TGdipBitmap", gdip);
  TPicture::RegisterFileFormat("tiff", "TIFF File", "TGdipBitmap", gdip);
  TPicture::RegisterFileFormat("tif", "TIFF File", "TGdipBitmap", gdip);
  TPicture::RegisterFileFormat("png", "PNG File", "TGdipBitmap", gdip);
  TPicture::RegisterFileFormat("gif", "GIF File", "TGdipBitmap", gdip);
  TPicture::RegisterFileFormat("jpeg", "JPEG File", "TGdipBitmap", gdip);
  TPicture::RegisterFileFormat("jpg", "JPG File", "TGdipBitmap", gdip);
}

}  // namespace sg
