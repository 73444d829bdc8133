// Icon files: the directory, the choice of image, BMP- and PNG-coded images,
// drawing with the AND mask or alpha, and the TIcon graphic.
#include "codec/Icon.h"

#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

#include "codec/ByteReader.h"
#include "codec/Decoders.h"
#include "gfx/Bitmap.h"
#include "gfx/Canvas.h"

namespace sg {

namespace codec {

namespace {
constexpr const char* kIconError = "Icon image is not valid";

// An image may be larger than its directory entry says (entries stop at 256),
// but not wildly: a 32 x 32 entry holding a picture of 16384 x 16384 is a
// decompression bomb, refused before it is decoded.
constexpr int kMaxSideOverEntry = 4;

void CheckAgainstEntry(Bytes slice, int entryW, int entryH) {
  int w = 0, h = 0, bits = 0;
  const bool png = PngHeader(slice, w, h, bits);
  if (!png) {
    ByteReader r(slice, kIconError);
    if (slice.size() < 16) return;  // the DIB decoder reports it
    if (r.U32LE() < 40) return;     // a core header's 16-bit sizes cannot be large
    w = r.I32LE();
    h = r.I32LE() / 2;  // colour and mask one above the other
    r.U16LE();
    bits = r.U16LE();
  }
  const std::int64_t aw = std::abs(static_cast<std::int64_t>(w)), ah = std::abs(static_cast<std::int64_t>(h));
  // Rows missing from the file are the DIB decoder's to refuse.
  if (!png && ah > 0 && (aw * bits + 31) / 32 * 4 > static_cast<std::int64_t>(slice.size()) / ah) return;
  if (aw > std::int64_t{kMaxSideOverEntry} * entryW || ah > std::int64_t{kMaxSideOverEntry} * entryH)
    throw EInvalidGraphic("Icon image of " + std::to_string(aw) + " x " + std::to_string(ah) +
                          " pixels does not match its directory entry of " + std::to_string(entryW) + " x " +
                          std::to_string(entryH));
}
}  // namespace

bool DecodeIcon(Bytes data, IconImage& image) {
  ByteReader r(data, kIconError);
  r.U16LE();  // reserved
  const unsigned type = r.U16LE();
  const unsigned count = r.U16LE();
  if (type > 1) throw EInvalidGraphic(kIconError);
  if (type == 0) return false;
  if (count == 0) throw EInvalidGraphic(kIconError);

  // The image closest to the standard size, the deepest of equals, the first of those.
  struct Entry {
    int w, h, bits;
    std::uint32_t size, offset;
  };
  Entry best{};
  int bestScore = -1;
  for (unsigned i = 0; i < count; ++i) {
    Entry e{};
    e.w = r.U8();
    e.h = r.U8();
    const unsigned colours = r.U8();
    r.U8();
    r.U16LE();  // planes
    e.bits = r.U16LE();
    e.size = r.U32LE();
    e.offset = r.U32LE();
    if (e.w == 0) e.w = 256;
    if (e.h == 0) e.h = 256;
    if (e.bits == 0) e.bits = colours == 0 ? 8 : colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    const int score = std::abs(e.w - kStandardIconSize) + std::abs(e.h - kStandardIconSize);
    if (bestScore < 0 || score < bestScore || (score == bestScore && e.bits > best.bits)) {
      best = e;
      bestScore = score;
    }
  }
  if (best.offset > data.size() || best.size > data.size() - best.offset) throw EInvalidGraphic(kIconError);
  const Bytes slice = data.subspan(best.offset, best.size);
  CheckAgainstEntry(slice, best.w, best.h);

  IconImage out;
  if (slice.size() >= 8 && slice[0] == 0x89 && slice[1] == 'P' && slice[2] == 'N' && slice[3] == 'G') {
    try {
      DecodePng(slice, out.colour);
    } catch (const EPictureSize&) {
      throw;
    } catch (const EInvalidGraphic&) {
      throw EInvalidGraphic(kIconError);
    }
    out.alpha = out.colour.BitsPerPixel() == 32 && out.colour.AlphaValid();
  } else {
    DecodeIconDib(slice, out.colour, out.mask);
    if (out.colour.BitsPerPixel() == 32) {
      bool any = false;
      for (int y = 0; y < out.colour.Height() && !any; ++y) {
        const std::uint8_t* p = out.colour.ScanLine(y);
        for (int x = 0; x < out.colour.Width(); ++x)
          if (p[4 * x + 3]) {
            any = true;
            break;
          }
      }
      if (any) {
        for (int y = 0; y < out.colour.Height(); ++y)
          FlattenOntoBlack(out.colour.ScanLine(y), static_cast<std::size_t>(out.colour.Width()));
        out.alpha = true;
        out.mask = DibMask{};
      }
    }
  }
  image = std::move(out);
  return true;
}

void DrawIconImage(const IconImage& image, TBitmap& bmp, int x0, int y0) {
  const TBitmap& c = image.colour;
  for (int y = 0; y < c.Height(); ++y) {
    const int ty = y0 + y;
    if (ty < 0 || ty >= bmp.Height()) continue;
    const std::uint8_t* row = c.ScanLine(y);
    for (int x = 0; x < c.Width(); ++x) {
      const int tx = x0 + x;
      if (tx < 0 || tx >= bmp.Width()) continue;
      if (image.alpha) {
        const std::uint8_t* p = row + 4 * x;
        const unsigned a = p[3];
        if (a == 0) continue;
        const TColor d = ColorToRGB(bmp.GetPixel(tx, ty));
        auto mix = [&](unsigned src, int dst) {
          return static_cast<int>(std::min(255u, src + (static_cast<unsigned>(dst) * (255 - a) + 127) / 255));
        };
        bmp.SetPixel(tx, ty, RGB(mix(p[2], GetRValue(d)), mix(p[1], GetGValue(d)), mix(p[0], GetBValue(d))));
        continue;
      }
      const TColor colour = c.GetPixel(x, y);
      const bool transparent =
          !image.mask.bits.empty() &&
          image.mask.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.mask.width) +
                          static_cast<std::size_t>(x)];
      if (!transparent) {
        bmp.SetPixel(tx, ty, colour);
      } else if ((colour & 0xFFFFFF) != 0) {
        // Under the mask the colour part is XORed onto the background.
        bmp.SetPixel(tx, ty, (ColorToRGB(bmp.GetPixel(tx, ty)) ^ colour) & 0xFFFFFF);
      }
    }
  }
}

void DrawDefaultIcon(TBitmap& bmp, int x0, int y0) {
  // A plain application window: grey frame, blue title bar, white client area.
  for (int y = 2; y < 30; ++y)
    for (int x = 1; x < 31; ++x) {
      TColor c = clWhite;
      if (x == 1 || x == 30 || y == 2 || y == 29)
        c = RGB(64, 64, 64);
      else if (y < 8)
        c = RGB(0, 0, 128);
      bmp.SetPixel(x0 + x, y0 + y, c);
    }
}

}  // namespace codec

struct TIcon::Image {
  codec::IconImage icon;
};

TIcon::TIcon() = default;
TIcon::TIcon(const TIcon& other) = default;
TIcon& TIcon::operator=(const TIcon& other) = default;
TIcon::~TIcon() = default;

int TIcon::Width() const { return bytes_.empty() ? 0 : kStandardIconSize; }
int TIcon::Height() const { return bytes_.empty() ? 0 : kStandardIconSize; }

void TIcon::Draw(TCanvas& canvas, const TRect& dest) const {
  if (bytes_.empty()) return;
  // Always at the image's own size, as icons are drawn; the canvas clips.
  if (image_)
    codec::DrawIconImage(image_->icon, canvas.Owner(), dest.left, dest.top);
  else
    codec::DrawDefaultIcon(canvas.Owner(), dest.left, dest.top);
}

void TIcon::LoadFromStream(std::istream& in) {
  std::vector<std::uint8_t> bytes = codec::ReadWholeStream(in);
  auto image = std::make_shared<Image>();
  const bool has = codec::DecodeIcon(bytes, image->icon);
  bytes_ = std::move(bytes);
  image_ = has ? std::move(image) : nullptr;
}

void TIcon::SaveToStream(std::ostream& out) const {
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
}

}  // namespace sg
