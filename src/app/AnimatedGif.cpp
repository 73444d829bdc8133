#include "app/AnimatedGif.h"

#include <algorithm>
#include <memory>

#include "app/Batch.h"
#include "codec/GifFrames.h"
#include "compose/Compositor.h"
#include "compose/Preview.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"
#include "gif/GIFImage.h"

namespace sg {

namespace {

bool IsGifOutput(const std::string& source, const IOptionSet& options) {
  const int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
  return row >= 0 && FormatTable()[static_cast<std::size_t>(row)] == ".gif";
}

// The source's frames, when it is a GIF of more than one; a file that cannot
// be read is left to the one-frame path, which names it and the reason.
std::unique_ptr<TGifFrameReader> AnimationOf(const std::string& source) {
  if (GetFileExt(source) != ".gif") return nullptr;
  std::unique_ptr<TGifFrameReader> reader;
  try {
    reader = std::make_unique<TGifFrameReader>(source);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (reader->FrameCount() < 2) return nullptr;
  return reader;
}

// One composed frame, fitted and marked as the batch marks a picture.
void MarkFrame(TGifFrameReader& reader, int index, TBitmap& working, const IOptionSet& options,
               const LabelSource& label) {
  TBitmap frame;
  reader.Frame(index, frame);
  // The frame covers every pixel it is drawn on: no white paint first.
  working.Canvas().Brush.Style = TBrushStyle::bsClear;
  ApplyWatermark(frame, working, options, label);
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, int v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> MarkAnimatedGif(const std::string& source, std::string_view extension,
                                                         const IOptionSet& options, const LabelSource& label) {
  if (!options.ckb_animation() || extension != ".gif") return std::nullopt;
  const std::unique_ptr<TGifFrameReader> reader = AnimationOf(source);
  if (!reader) return std::nullopt;
  const int frames = reader->FrameCount();
  const std::uint64_t work = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(reader->ScreenWidth()) *
                             static_cast<std::uint64_t>(reader->ScreenHeight());
  if (work > kMaxAnimationPixels)
    throw EInvalidGraphic(source + ": " + std::to_string(frames) + " frames of " +
                          std::to_string(reader->ScreenWidth()) + " x " + std::to_string(reader->ScreenHeight()) +
                          " pixels are more than an animation can be marked in (2^31 pixels in all)");

  // Header and logical screen; the screen's size and table size are known
  // once every frame is written, and filled in then.
  std::vector<std::uint8_t> out{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
  int screenWidth = 0, screenHeight = 0, bits = 0;
  // Whether the screen shows nothing of an earlier frame when this one is drawn.
  bool cleared = true;
  for (int k = 0; k < frames; ++k) {
    TBitmap working;
    MarkFrame(*reader, k, working, options, label);
    TGIFImage gif;
    gif.ColorReduction = GifReductionFor(options);
    gif.AppendFrame(working);
    TGIFSubImage& frame = *gif.Images().front();
    if (k == 0 && reader->LoopCount() >= 0) {
      auto loop = std::make_unique<TGIFAppExtNSLoop>();
      loop->Loops = static_cast<std::uint16_t>(reader->LoopCount());
      frame.Extensions().push_back(std::move(loop));
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetDelay(static_cast<std::uint16_t>(reader->FrameDelay(k)));
    const int disposal = reader->FrameDisposal(k);
    control->SetDisposal(disposal);
    if (cleared) {
      const int key = FindUsedColorIndex(frame, clWhite);
      if (key >= 0) {
        control->SetTransparent(true);
        control->SetTransparentColorIndex(key);
      }
    }
    frame.Extensions().push_back(std::move(control));
    AppendFrameBlocks(frame, out);
    screenWidth = std::max(screenWidth, gif.Width());
    screenHeight = std::max(screenHeight, gif.Height());
    bits = std::max(bits, frame.ColorMap().BitsPerPixel());
    // Every frame covers the whole screen: restoring the background clears
    // it, restoring the previous state brings back what was there before.
    cleared = disposal == 2 || (disposal == 3 && cleared);
  }
  Put16(out, 6, screenWidth);
  Put16(out, 8, screenHeight);
  const int size = (bits - 1) & 7;
  out[10] = static_cast<std::uint8_t>((size << 4) | size);
  out.push_back(0x3B);
  return out;
}

bool PreviewGifOutput(const std::string& source, const TGraphic& loaded, const IOptionSet& options, TBitmap& out,
                      const LabelSource& label) {
  if (!IsGifOutput(source, options)) return false;
  const std::unique_ptr<TGifFrameReader> animation = options.ckb_animation() ? AnimationOf(source) : nullptr;
  if (!animation && !options.ckb_gif_palette()) return false;
  if (animation)
    MarkFrame(*animation, 0, out, options, label);
  else
    ComposePreview(loaded, out, options, label);
  if (options.ckb_gif_palette() && !out.Empty()) {
    const auto gif = BitmapToGifPicture(out, false, clWhite, TColorReduction::Fitted);
    gif->Graphic()->AssignTo(out);
  }
  return true;
}

}  // namespace sg
