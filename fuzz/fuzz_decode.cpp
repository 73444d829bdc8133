// Every decoder behind the bridge on any bytes, chosen by content as the
// bridge does (each directly, so that only the system's exceptions may leave
// it), then the bridge itself as the registry's bitmap class loads a file.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "codec/Gdiplus.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sg::fuzz::Init();
  return 0;
}

namespace {
void DecodeByContent(sg::codec::Bytes bytes) {
  using sg::codec::ImageFormat;
  sg::TBitmap bmp;
  switch (sg::codec::SniffFormat(bytes)) {
    case ImageFormat::Bmp: sg::codec::DecodeBmp(bytes, bmp); break;
    case ImageFormat::Jpeg: sg::codec::DecodeJpeg(bytes, bmp); break;
    case ImageFormat::Png: sg::codec::DecodePng(bytes, bmp); break;
    case ImageFormat::Tiff: {
      sg::codec::TiffDocument doc(bytes);
      for (int i = 0; i < std::min(doc.PageCount(), 8); ++i) {
        try {
          doc.DecodePage(i, bmp);
        } catch (const sg::Exception&) {
        }
      }
      break;
    }
    case ImageFormat::Gif: {
      const sg::codec::GifDocument doc(bytes);
      sg::codec::GifComposer(doc).Compose(0, bmp);
      break;
    }
    case ImageFormat::Ico: {
      sg::codec::IconImage icon;
      sg::codec::DecodeIcon(bytes, icon);
      break;
    }
    case ImageFormat::Unknown: break;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    DecodeByContent(sg::codec::Bytes(data, size));
  } catch (const sg::Exception&) {
  }
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    sg::TGdipBitmap bmp;
    bmp.LoadFromStream(in);
  } catch (const sg::Exception&) {
  }
  return 0;
}
