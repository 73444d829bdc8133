// SaveBitmapWithGdiPlus: the encoder is picked from GdiPlusOutputTypes by the
// target's extension and chosen by MIME type, each with its default settings.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "gfx/AsciiCase.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"

namespace sg {

const std::array<TGdiPlusOutputType, 6> GdiPlusOutputTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".tif", "image/tiff"},
    {".exif", "image/tiff"},
}};

namespace {

int OnGifOutput(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<codec::BufferedFileWriter*>(gif->UserData);
  try {
    out->Write(data, static_cast<std::size_t>(size));
  } catch (...) {
    return 0;  // giflib reports a write error; the file error is raised again below
  }
  return size;
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    EGifCloseFile(g, &err);
  }
};

// A one-frame GIF of the picture in its own palette, or in the default
// palette it gets when reduced to 8 bits.
void WriteGifFile(const TBitmap& bmp, const std::string& path) {
  if (bmp.Empty()) codec::ThrowWriteError(path, "the picture is empty");
  if (bmp.Width() > 0xFFFF || bmp.Height() > 0xFFFF) codec::ThrowWriteError(path, "the picture is too large for GIF");
  TBitmap indexed(bmp);
  if (indexed.BitsPerPixel() != 8 || indexed.Palette().empty()) indexed.SetPixelFormat(TPixelFormat::pf8bit);

  std::vector<TRGBQuad> pal = indexed.Palette();
  pal.resize(256);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  if (!map) codec::ThrowWriteError(path, "out of memory");
  for (int i = 0; i < 256; ++i) map->Colors[i] = GifColorType{pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue};

  AtomicFile file(path);
  codec::BufferedFileWriter out(file);
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, OnGifOutput, &err));
  bool ok = gif != nullptr;
  if (ok) EGifSetGifVersion(gif.get(), false);
  ok = ok && EGifPutScreenDesc(gif.get(), indexed.Width(), indexed.Height(), 8, 0, map) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif.get(), 0, 0, indexed.Width(), indexed.Height(), false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<std::size_t>(indexed.Width()));
  for (int y = 0; ok && y < indexed.Height(); ++y) {
    std::memcpy(line.data(), indexed.ScanLine(y), line.size());
    ok = EGifPutLine(gif.get(), line.data(), indexed.Width()) == GIF_OK;
  }
  GifFreeMapObject(map);
  if (ok) {
    ok = EGifCloseFile(gif.release(), &err) == GIF_OK;
  } else if (gif) {
    err = gif->Error;
  }
  if (!ok) codec::ThrowWriteError(path, std::string("GIF error (") + GifErrorString(err) + ")");
  out.Flush();
  file.Commit();
}

}  // namespace

bool SaveBitmapByMimeType(const TBitmap& bmp, const std::string& mimeType, const std::string& path) {
  if (mimeType == "image/png") {
    WritePngFile(bmp, path);
  } else if (mimeType == "image/jpeg") {
    WriteJpegFile(bmp, path, 75);  // the encoder's own default quality
  } else if (mimeType == "image/gif") {
    WriteGifFile(bmp, path);
  } else if (mimeType == "image/bmp") {
    SaveBitmapAsBmp(bmp, path);
  } else if (mimeType == "image/tiff") {
    WriteTiffFile(bmp, path);
  } else {
    return false;
  }
  return true;
}

void SaveBitmapWithGdiPlus(const TBitmap& bmp, const std::string& path) {
  const std::string ext = AsciiLower(FileExtensionAsTyped(path));
  // The walk goes on after a match; no two rows share an extension.
  for (const TGdiPlusOutputType& row : GdiPlusOutputTypes)
    if (ext == row.Extension) SaveBitmapByMimeType(bmp, row.MimeType, path);
}

}  // namespace sg
