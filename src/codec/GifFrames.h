#pragma once
// The frames of an animated GIF as its logical screen shows them one after
// the other, for splitting a GIF into pictures.
#include <memory>
#include <string>

#include "gfx/Bitmap.h"

namespace sg {

class TGifFrameReader {
 public:
  // Reads the whole file; EFileError when it cannot be opened, the GIF
  // reader's own errors ("Unknown GIF version", ...) when it is no GIF.
  explicit TGifFrameReader(const std::string& path);
  ~TGifFrameReader();
  TGifFrameReader(const TGifFrameReader&) = delete;
  TGifFrameReader& operator=(const TGifFrameReader&) = delete;

  int FrameCount() const;
  int ScreenWidth() const;
  int ScreenHeight() const;
  // What the file says of a frame: its display time in hundredths of a
  // second and its disposal method (0..7 as stored).
  int FrameDelay(int index) const;
  int FrameDisposal(int index) const;
  // The NETSCAPE2.0 loop count (0 repeats forever), -1 when the file has none.
  int LoopCount() const;
  // Frame `index` on the logical screen after the disposal of the frames
  // before it, 24 bits, white wherever no frame has drawn. In order is cheap;
  // going back starts over.
  void Frame(int index, TBitmap& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sg
