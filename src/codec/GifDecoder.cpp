// GIF reading: the block structure, LZW decompression and the composition of
// animation frames on the logical screen.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "codec/ByteReader.h"
#include "codec/Decoders.h"

namespace sg::codec {

namespace {

// Error text for every structural fault: bad block byte, missing frames, an impossible LZW code, a
// frame index out of range.
constexpr const char* kCorrupt = "GIF encoded data is corrupt";

std::vector<TRGBQuad> ReadColourTable(ByteReader& r, unsigned flags) {
  // The low three bits of the flags give the table size as 2 << n: a value of 3 gives 16 entries
  // of 3 bytes each, 7 gives 256.
  const std::size_t n = std::size_t{2} << (flags & 7);
  std::vector<TRGBQuad> table(n);
  for (auto& q : table) {
    auto b = r.Bytes(3);
    // The file stores red, green, blue; TRGBQuad holds blue first, so the bytes go in reversed.
    q = TRGBQuad{b[2], b[1], b[0], 0};
  }
  return table;
}

// Joins data sub-blocks up to the terminating empty block.
void ReadSubBlocks(ByteReader& r, std::vector<std::uint8_t>* out) {
  // With `out` null the data is skipped, but the reader still advances past every sub-block.
  for (;;) {
    const unsigned n = r.U8();
    if (n == 0) return;
    auto b = r.Bytes(n);
    if (out) out->insert(out->end(), b.begin(), b.end());
  }
}

}  // namespace

GifDocument::GifDocument(Bytes data) {
  ByteReader r(data, kCorrupt);
  auto sig = r.Bytes(6);
  if (std::memcmp(sig.data(), "GIF87a", 6) != 0 && std::memcmp(sig.data(), "GIF89a", 6) != 0)
    throw EInvalidGraphic("Unknown GIF version");
  screenW_ = r.U16LE();
  screenH_ = r.U16LE();
  const unsigned flags = r.U8();
  r.U8();  // background index
  r.U8();  // aspect
  // The screen size is checked before any colour table or frame is read.
  CheckSize(screenW_, screenH_);
  auto global =
      std::make_shared<const std::vector<TRGBQuad>>((flags & 0x80) ? ReadColourTable(r, flags) : GreyPalette(8));

  int transparent = -1;
  int disposal = 0;
  int delay = 0;
  for (;;) {
    const unsigned block = r.U8();
    if (block == 0x3B) break;
    if (block == 0x21) {
      const unsigned label = r.U8();
      if (label == 0xF9) {
        std::vector<std::uint8_t> gce;
        ReadSubBlocks(r, &gce);
        // Byte 0 packs disposal in bits 2-4 and the transparency flag in bit 0: 0x09 gives
        // disposal 2 with transparency on. The delay is little-endian.
        if (gce.size() >= 4) {
          disposal = (gce[0] >> 2) & 7;
          delay = gce[1] | (gce[2] << 8);
          transparent = (gce[0] & 1) ? gce[3] : -1;
        }
      } else if (label == 0xFF) {
        // The identifier block, then the data blocks: NETSCAPE2.0 carries
        // sub-block 1 with the loop count.
        std::vector<std::uint8_t> app;
        ReadSubBlocks(r, &app);
        // Sub-blocks are joined, so the 11-byte identifier is followed by sub-block id 1 and the
        // loop count in bytes 12 and 13. Only the first such block counts.
        if (loopCount_ < 0 && app.size() >= 14 && std::memcmp(app.data(), "NETSCAPE2.0", 11) == 0 && app[11] == 1)
          loopCount_ = app[12] | (app[13] << 8);
      } else {
        ReadSubBlocks(r, nullptr);
      }
      continue;
    }
    // Any byte that is not an extension, image descriptor or trailer ends parsing with an error.
    if (block != 0x2C) throw EInvalidGraphic(kCorrupt);
    Frame f;
    f.left = r.U16LE();
    f.top = r.U16LE();
    f.width = r.U16LE();
    f.height = r.U16LE();
    // A zero width or height is taken to mean the full screen size.
    if (f.width == 0) f.width = screenW_;
    if (f.height == 0) f.height = screenH_;
    const unsigned iflags = r.U8();
    f.interlaced = (iflags & 0x40) != 0;
    f.table = (iflags & 0x80) ? std::make_shared<const std::vector<TRGBQuad>>(ReadColourTable(r, iflags)) : global;
    CheckSize(f.width, f.height);
    f.codeSize = r.U8();
    // The code size is checked before the frame's data is collected.
    if (f.codeSize < 2 || f.codeSize > 9) throw EInvalidGraphic("GIF code size not in range 2 to 9");
    ReadSubBlocks(r, &f.data);
    f.transparent = transparent;
    f.disposal = disposal;
    f.delay = delay;
    // Graphic control values apply only to the next image, so they are reset after each frame.
    transparent = -1;
    disposal = 0;
    delay = 0;
    frames_.push_back(std::move(f));
  }
  // A file with a trailer but no image is refused.
  if (frames_.empty()) throw EInvalidGraphic(kCorrupt);
}

GifDocument::Rect GifDocument::Visible(int i) const {
  const Frame& f = FrameAt(i);
  Rect r{f.left, f.top, 0, 0};
  // The position is kept and the size is clipped to the screen. With a screen 100 wide: left 90,
  // width 20 gives 10; left 120 gives -20, clamped to 0.
  r.width = std::clamp(std::min(f.left + f.width, screenW_) - f.left, 0, f.width);
  r.height = std::clamp(std::min(f.top + f.height, screenH_) - f.top, 0, f.height);
  return r;
}

std::vector<std::uint8_t> GifDocument::DecodeIndices(int i) const {
  const Frame& f = FrameAt(i);
  const Rect vis = Visible(i);
  // Only the part on the screen is kept: a frame may claim far more than the
  // file's few bytes could ever fill.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(vis.width) * static_cast<std::size_t>(vis.height), 0);
  // A frame wholly off screen is not decoded at all.
  if (out.empty()) return out;

  // Rows arrive in pass order when interlaced; `rowOf` maps the n-th row of
  // the stream to its place, and the stream is read no further than the last
  // row that is kept.
  std::vector<int> rowOf;
  rowOf.reserve(static_cast<std::size_t>(f.height));
  // All of the frame's rows are listed in pass order and trailing rows past the screen are
  // dropped. With height 10 the order is 0,8,4,2,6,1,3,5,7,9. A visible height of 5 cuts this to
  // 0,8,4,2,6,1,3; rows 8 and 6 are still decoded but discarded by `put`.
  if (f.interlaced) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < f.height; y += kStep[pass]) rowOf.push_back(y);
  } else {
    for (int y = 0; y < vis.height; ++y) rowOf.push_back(y);
  }
  while (!rowOf.empty() && rowOf.back() >= vis.height) rowOf.pop_back();
  const std::size_t streamRows = rowOf.size();

  const int minCode = f.codeSize;
  const unsigned clear = 1u << minCode;
  const unsigned eoi = clear + 1;
  constexpr unsigned kMaxCodes = 4096;
  std::vector<std::uint16_t> prefix(kMaxCodes);
  std::vector<std::uint8_t> suffix(kMaxCodes);
  std::vector<std::uint16_t> length(kMaxCodes);
  // Root codes stand for themselves. Code size 9 allows roots up to 511, which are clamped to
  // index 255.
  for (unsigned c = 0; c < clear; ++c) {
    prefix[c] = 0xFFFF;
    suffix[c] = static_cast<std::uint8_t>(std::min(c, 255u));
    length[c] = 1;
  }
  // A string is at most 4096 entries long, so the stack always holds one.
  std::vector<std::uint8_t> stack(kMaxCodes + 1);

  const std::uint8_t* data = f.data.data();
  const std::size_t bytes = f.data.size();
  std::size_t bitPos = 0;
  int width = minCode + 1;
  unsigned next = eoi + 1;
  int prev = -1;

  // Where the next index goes: column `col` of stream row `row`.
  const std::size_t fw = static_cast<std::size_t>(f.width), vw = static_cast<std::size_t>(vis.width);
  std::size_t row = 0, col = 0;
  std::uint8_t* target = rowOf.empty() ? nullptr : out.data() + static_cast<std::size_t>(rowOf[0]) * vw;
  // Writes only the columns on screen, but counts every column of the frame's width. After f.width
  // indices it moves to the next stream row, whose target is null when that row is off screen.
  auto put = [&](std::uint8_t v) {
    if (col < vw && target) target[col] = v;
    if (++col == fw) {
      col = 0;
      ++row;
      target = row < streamRows && rowOf[row] < vis.height ? out.data() + static_cast<std::size_t>(rowOf[row]) * vw
                                                           : nullptr;
    }
  };

  auto readCode = [&](unsigned& code) {
    // Codes are packed least significant bit first. Running out of bits ends decoding quietly, and
    // rows not reached stay index 0.
    if (bitPos + static_cast<std::size_t>(width) > bytes * 8) return false;
    std::uint32_t v = 0;
    for (int k = 0; k < width; ++k, ++bitPos) v |= ((data[bitPos >> 3] >> (bitPos & 7)) & 1u) << k;
    code = v;
    return true;
  };
  // Follows prefix links back to the root, which gives the first index of the string.
  auto firstOf = [&](unsigned code) {
    while (prefix[code] != 0xFFFF) code = prefix[code];
    return suffix[code];
  };

  unsigned code = 0;
  // Decoding stops once the last kept row is filled, whatever data remains.
  while (row < streamRows && readCode(code)) {
    if (code == clear) {
      width = minCode + 1;
      next = eoi + 1;
      prev = -1;
      continue;
    }
    if (code == eoi) break;
    // The first code after a clear must be a root; it is emitted directly and adds no entry.
    if (prev < 0) {
      if (code >= clear) throw EInvalidGraphic(kCorrupt);
      put(suffix[code]);
      prev = static_cast<int>(code);
      continue;
    }
    unsigned emit = code;
    std::uint8_t first;
    if (code < next) {
      first = firstOf(code);
    } else if (code == next && next < kMaxCodes) {
      first = firstOf(static_cast<unsigned>(prev));
    } else {
      throw EInvalidGraphic(kCorrupt);
    }
    // Entries are added until the table holds 4096. The width grows when `next` reaches 1 <<
    // width, capped at 12. With minCode 2 the width starts at 3 and `next` at 6; reaching 8 makes
    // it 4.
    if (next < kMaxCodes) {
      prefix[next] = static_cast<std::uint16_t>(prev);
      suffix[next] = first;
      length[next] = static_cast<std::uint16_t>(length[static_cast<unsigned>(prev)] + 1);
      ++next;
      if (next == (1u << width) && width < 12) ++width;
    }
    // Unwind the string of `emit` (now defined) backwards into place.
    std::size_t len = length[emit];
    std::size_t n = 0;
    // The prefix chain yields the string last index first, so it is stacked and then emitted in
    // reverse.
    for (unsigned c = emit; n < len; c = prefix[c]) stack[n++] = suffix[c];
    for (std::size_t k = 0; k < len && row < streamRows; ++k) put(stack[len - 1 - k]);
    prev = static_cast<int>(code);
  }
  return out;
}

void GifComposer::Advance() {
  const int W = doc_.ScreenWidth(), H = doc_.ScreenHeight();
  // The screen holds 4 bytes a pixel (blue, green, red, alpha); alpha 0 means no frame has drawn
  // there.
  const std::size_t stride = static_cast<std::size_t>(W) * 4;
  if (W == 0 || H == 0) {  // an empty screen shows nothing of any frame
    ++current_;
    return;
  }
  // The first step starts from a cleared screen; later steps first dispose of the frame that was
  // last drawn.
  if (current_ < 0) {
    screen_.assign(stride * static_cast<std::size_t>(H), 0);
  } else {
    const auto& done = doc_.FrameAt(current_);
    if (done.disposal == 2) {
      // Disposal 2 clears that frame's rectangle, clipped to the screen: a left past the width
      // gives x0 == x1, so nothing is cleared.
      const int x0 = std::min(done.left, W), x1 = std::min(done.left + done.width, W);
      const int y0 = std::min(done.top, H), y1 = std::min(done.top + done.height, H);
      for (int y = y0; y < y1; ++y)
        std::memset(screen_.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0) * 4, 0,
                    static_cast<std::size_t>(x1 - x0) * 4);
    } else if (done.disposal == 3 && !previous_.empty()) {
      screen_ = previous_;
    }
  }
  const int index = current_ + 1;
  const auto& f = doc_.FrameAt(index);
  // The copy is taken after the earlier frame was disposed and before this frame draws, so
  // disposal 3 later restores the screen as it was before this frame.
  if (f.disposal == 3)
    previous_ = screen_;
  else
    previous_.clear();
  const std::vector<std::uint8_t> idx = doc_.DecodeIndices(index);
  const GifDocument::Rect vis = doc_.Visible(index);
  const int x1 = f.left + vis.width, y1 = f.top + vis.height;
  for (int y = f.top; y < y1; ++y) {
    const std::uint8_t* src = idx.data() + static_cast<std::size_t>(y - f.top) * static_cast<std::size_t>(vis.width);
    std::uint8_t* dst = screen_.data() + static_cast<std::size_t>(y) * stride;
    for (int x = f.left; x < x1; ++x) {
      const unsigned i = src[x - f.left];
      // Transparent indices leave whatever is beneath, and an index past the palette draws black.
      if (static_cast<int>(i) == f.transparent) continue;
      std::uint8_t* p = dst + static_cast<std::size_t>(x) * 4;
      if (i < f.Palette().size()) {
        const TRGBQuad& q = f.Palette()[i];
        p[0] = q.rgbBlue;
        p[1] = q.rgbGreen;
        p[2] = q.rgbRed;
      } else {
        p[0] = p[1] = p[2] = 0;
      }
      p[3] = 255;
    }
  }
  current_ = index;
}

void GifComposer::Compose(int index, TBitmap& out) {
  if (index < 0 || index >= doc_.FrameCount()) throw EInvalidGraphic(kCorrupt);
  // Going back replays from frame 0, since disposal depends on every frame before.
  if (index < current_) {
    current_ = -1;
    previous_.clear();
  }
  while (current_ < index) Advance();

  const int W = doc_.ScreenWidth(), H = doc_.ScreenHeight();
  // An empty screen yields an empty 8-bit bitmap.
  if (W == 0 || H == 0) {
    PrepareBitmap(out, W, H, TPixelFormat::pf8bit);
    return;
  }
  const std::size_t pixels = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
  // Transparent pixels are black once flattened; a frame of at most 256
  // colours stays a palette picture, as the file had it.
  std::unordered_map<std::uint32_t, std::uint8_t> colours;
  std::vector<TRGBQuad> palette;
  bool opaque = true;
  bool fits = true;
  std::uint32_t lastKey = 0xFFFFFFFF;
  for (std::size_t i = 0; i < pixels && fits; ++i) {
    const std::uint8_t* p = screen_.data() + i * 4;
    if (p[3] == 0) opaque = false;
    // Colours are packed as blue, green, red from the low byte. Undrawn pixels count as key 0,
    // black; 0xFFFFFFFF never equals a key.
    const std::uint32_t key = p[3] ? (p[0] | (p[1] << 8) | (p[2] << 16)) : 0;
    // Runs of one colour skip the hash lookup.
    if (key == lastKey) continue;
    lastKey = key;
    if (colours.count(key)) continue;
    // A 257th distinct colour stops the count, and the 32-bit path is taken.
    if (colours.size() == 256) {
      fits = false;
      break;
    }
    colours.emplace(key, static_cast<std::uint8_t>(colours.size()));
    // The palette is built in order of first appearance, so index n is the n-th colour met.
    palette.push_back(TRGBQuad{static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                               static_cast<std::uint8_t>(key >> 16), 0});
  }
  if (fits) {
    PrepareBitmap(out, W, H, TPixelFormat::pf8bit, palette);
    lastKey = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    for (int y = 0; y < H; ++y) {
      std::uint8_t* row = out.ScanLine(y);
      const std::uint8_t* p = screen_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W) * 4;
      for (int x = 0; x < W; ++x, p += 4) {
        const std::uint32_t key = p[3] ? (p[0] | (p[1] << 8) | (p[2] << 16)) : 0;
        if (key != lastKey) {
          lastKey = key;
          // Every key is in the map, because the counting pass saw all pixels when `fits` holds.
          lastIndex = colours[key];
        }
        row[x] = lastIndex;
      }
    }
    return;
  }
  PrepareBitmap(out, W, H, TPixelFormat::pf32bit);
  for (int y = 0; y < H; ++y)
    std::memcpy(out.ScanLine(y), screen_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W) * 4,
                static_cast<std::size_t>(W) * 4);
  out.SetAlphaValid(!opaque);
}

}  // namespace sg::codec
