/*
 * Reads a GIF file whole, parses it into a GifDocument and hands out its frames as a GifComposer
 * composes them on the logical screen. Impl owns the file bytes, the parsed document and the
 * composer. The composer holds a reference to the document, and members are destroyed in reverse
 * order, so the composer goes before the document it reads. Frame converts the composer's 4-byte
 * screen buffer straight into a 24-bit bitmap; the accessors forward to the document.
 */
#include "codec/GifFrames.h"

#include "codec/Decoders.h"
#include "gfx/Exception.h"

namespace sg {

struct TGifFrameReader::Impl {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<codec::GifDocument> doc;
  std::unique_ptr<codec::GifComposer> composer;
};

TGifFrameReader::TGifFrameReader(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = codec::ReadWholeFile(path);
  impl_->doc = std::make_unique<codec::GifDocument>(impl_->bytes);
  // Frames are pictures of the screen's size: an empty screen has none to give.
  const int w = impl_->doc->ScreenWidth(), h = impl_->doc->ScreenHeight();
  // An empty screen is refused here, before the composer exists.
  if (w == 0 || h == 0)
    throw EInvalidGraphic("GIF logical screen of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels shows nothing");
  impl_->composer = std::make_unique<codec::GifComposer>(*impl_->doc);
}

TGifFrameReader::~TGifFrameReader() = default;

int TGifFrameReader::FrameCount() const { return impl_->doc->FrameCount(); }
int TGifFrameReader::ScreenWidth() const { return impl_->doc->ScreenWidth(); }
int TGifFrameReader::ScreenHeight() const { return impl_->doc->ScreenHeight(); }
int TGifFrameReader::FrameDelay(int index) const { return impl_->doc->FrameAt(index).delay; }
int TGifFrameReader::FrameDisposal(int index) const { return impl_->doc->FrameAt(index).disposal; }
int TGifFrameReader::LoopCount() const { return impl_->doc->LoopCount(); }

void TGifFrameReader::Frame(int index, TBitmap& out) {
  TBitmap composed;
  // Only the composer's screen buffer is used below; the bitmap filled by Compose is discarded.
  impl_->composer->Compose(index, composed);
  const std::vector<std::uint8_t>& screen = impl_->composer->Screen();
  const int w = impl_->doc->ScreenWidth();
  const int h = impl_->doc->ScreenHeight();
  // The bitmap is emptied before the format is set, then sized to the screen.
  out.SetSize(0, 0);
  out.SetPixelFormat(TPixelFormat::pf24bit);
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = screen.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
    std::uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 4, row += 3) {
      // Pixels no frame has drawn, whose alpha is 0, come out white; the others keep their blue,
      // green and red.
      const bool drawn = p[3] != 0;
      row[0] = drawn ? p[0] : 255;
      row[1] = drawn ? p[1] : 255;
      row[2] = drawn ? p[2] : 255;
    }
  }
}

}  // namespace sg
