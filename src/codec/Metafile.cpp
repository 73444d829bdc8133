/*
 * Holds metafile bytes and their probed header info in shared, read-only buffers and renders them
 * into TBitmap pixels through the mf player. TMetafile and TMetafileBitmap keep the same pair of
 * shared pointers, so copies share the bytes rather than duplicating them, and a load probes the
 * bytes before replacing anything. All drawing goes through PlayInto. For a 32-bit bitmap it plays
 * straight into the scanlines. For any other format it decodes a band of rows to 32 bits, plays
 * into that band and encodes the band back. LoadMetafileAsBitmap and TMetafileBitmap give a
 * black-backed 32-bit rendering through RenderOwnSize, while TMetafile::AssignTo gives a
 * white-backed one.
 */
#include "codec/Metafile.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "codec/Decoders.h"
#include "codec/MetafilePlayer.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Picture.h"
#include "gfx/PixelRows.h"

namespace sg {

namespace {

// Metafiles bigger than this are refused before reading them whole.
constexpr std::streamoff kMaxFileBytes = std::streamoff{1} << 30;
// Pictures whose pixels are not 32 bits are drawn through a 32-bit band of
// about this many bytes at a time.
constexpr std::int64_t kBandBytes = std::int64_t{16} << 20;

// Reads in 64 KiB chunks and checks the running total before each append, so a stream past
// kMaxFileBytes throws without holding more than the limit. An empty stream gives an empty vector.
std::vector<std::uint8_t> ReadAll(std::istream& in) {
  std::vector<std::uint8_t> bytes;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    // A short last read sets the fail state, but gcount still counts its bytes, so they are kept
    // and the loop ends on the next test.
    if (n <= 0) break;
    if (static_cast<std::streamoff>(bytes.size()) + n > kMaxFileBytes) throw EInvalidGraphic("Metafile is too large");
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

// pfDevice bitmaps are treated as 32-bit here, so they take the direct path in PlayInto.
bool ThirtyTwoBits(const TBitmap& bmp) {
  return bmp.PixelFormat() == TPixelFormat::pf32bit || bmp.PixelFormat() == TPixelFormat::pfDevice;
}

// Plays the metafile into `dest` of `bmp`, in its own pixels when they are 32
// bits, else band by band. Where `background` is given, the part of `dest`
// inside the bitmap is first painted with it.
void PlayInto(const std::vector<std::uint8_t>& data, const mf::MetafileInfo& info, TBitmap& bmp, const QRect& dest,
              const TRGBQuad* background) {
  // Only the part of dest inside the bitmap is painted. For example, dest at x -10 with size 50 x
  // 50 on a 40 x 40 bitmap gives bounds of 40 x 40 at the origin.
  const QRect bounds = dest & QRect(0, 0, bmp.Width(), bmp.Height());
  if (bounds.isEmpty()) return;
  // The work budget grows with the visible pixel count; a 200 x 100 bounds gives 20000.
  mf::WorkBudget budget(static_cast<std::int64_t>(bounds.width()) * bounds.height());
  const int w = bmp.Width();
  if (ThirtyTwoBits(bmp)) {
    if (background)
      for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        auto* row = reinterpret_cast<TRGBQuad*>(bmp.ScanLine(y));
        std::fill(row + bounds.left(), row + bounds.right() + 1, *background);
      }
    // Wraps the bitmap's own memory with its row stride instead of copying it, so the player's
    // drawing lands directly in the bitmap's pixels.
    QImage img(bmp.ScanLine(0), w, bmp.Height(), bmp.BytesPerLine(), QImage::Format_RGB32);
    mf::PlayMetafile(data.data(), data.size(), info, mf::Target{img, dest, bounds, budget});
    // Drawing leaves no alpha: the fourth byte of a bitmap without it is 0.
    for (int y = 0; y < bmp.Height(); ++y) {
      auto* row = reinterpret_cast<TRGBQuad*>(bmp.ScanLine(y));
      for (int x = 0; x < w; ++x) row[x].rgbReserved = 0;
    }
    return;
  }
  // A band's height is the band byte size over four bytes per pixel, clamped to at least 1 row and
  // at most the bounds height. At width 2000 this is 16777216 / 8000 = 2097 rows, or 500 if bounds
  // is only 500 high. A very wide bitmap clamps to 1 row.
  const int bandRows =
      static_cast<int>(std::clamp<std::int64_t>(kBandBytes / (4 * std::int64_t{w}), 1, bounds.height()));
  // The band spans the full bitmap width, so its x coordinates equal the bitmap's and
  // DecodeRow/EncodeRow work on whole rows.
  QImage band(w, bandRows, QImage::Format_RGB32);
  if (band.isNull()) throw EInvalidGraphic("Metafile is too large");
  // Built once from the palette and reused for every row encoded back.
  PaletteMatcher matcher(bmp.Palette());
  for (int top = bounds.top(); top <= bounds.bottom(); top += bandRows) {
    const int rows = std::min(bandRows, bounds.bottom() + 1 - top);
    for (int r = 0; r < rows; ++r) {
      auto* row = reinterpret_cast<TRGBQuad*>(band.scanLine(r));
      // Each row starts from the bitmap's current pixels, so records draw over existing content,
      // and columns outside bounds are encoded back together with the rest.
      DecodeRow(bmp, top + r, 0, w, row);
      if (background) std::fill(row + bounds.left(), row + bounds.right() + 1, *background);
      // Format_RGB32 expects the fourth byte to be 0xFF, so it is set before playback.
      for (int x = 0; x < w; ++x) row[x].rgbReserved = 0xFF;
    }
    // The band's own image ends at its rows; the rows below are drawn next.
    QImage view(band.scanLine(0), w, rows, band.bytesPerLine(), QImage::Format_RGB32);
    // Shifting up by top makes band row 0 match bitmap row top. With top 2097, a dest pixel at y
    // 2100 lands on band row 3. The whole record list is replayed for every band.
    const QPoint shift(0, -top);
    mf::PlayMetafile(data.data(), data.size(), info,
                     mf::Target{view, dest.translated(shift), bounds.translated(shift), budget});
    for (int r = 0; r < rows; ++r) {
      auto* row = reinterpret_cast<TRGBQuad*>(band.scanLine(r));
      // Alpha is cleared before encoding, as on the direct path.
      for (int x = 0; x < w; ++x) row[x].rgbReserved = 0;
      EncodeRow(bmp, top + r, 0, w, row, &matcher);
    }
  }
}

// Copying this copies only the two shared pointers, never the bytes.
struct LoadedMetafile {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  std::shared_ptr<const mf::MetafileInfo> info;
};

// File errors from reading and EInvalidGraphic from probing both propagate, and nothing is
// returned in either case.
LoadedMetafile LoadFile(const std::string& path) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(codec::ReadWholeFile(path));
  auto info = std::make_shared<mf::MetafileInfo>(mf::ProbeMetafile(bytes->data(), bytes->size()));
  return LoadedMetafile{std::move(bytes), std::move(info)};
}

// The 32-bit, black-backed rendering LoadMetafileAsBitmap gives.
void RenderOwnSize(const LoadedMetafile& m, TBitmap& bmp) {
  // The bitmap is emptied before its format and size change, so no old pixels are converted or
  // kept.
  bmp.SetSize(0, 0);
  bmp.SetAlphaValid(false);
  bmp.SetPixelFormat(TPixelFormat::pf32bit);
  // Every pixel is painted black below; the fresh area need not be white first.
  const TBrush brush = bmp.Canvas().Brush;
  bmp.Canvas().Brush.Style = TBrushStyle::bsClear;
  bmp.SetSize(m.info->width, m.info->height);
  // Puts the caller's brush back after the resize.
  bmp.Canvas().Brush = brush;
  // The 0xFF alpha keeps the background valid for drawing; the direct path then resets every alpha
  // byte to 0.
  const TRGBQuad black{0, 0, 0, 0xFF};
  // The format is pf32bit, so PlayInto takes the direct scanline path, not the banded one.
  PlayInto(*m.data, *m.info, bmp, QRect(0, 0, m.info->width, m.info->height), &black);
}

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;
TMetafile::TMetafile(const TMetafile&) = default;
TMetafile& TMetafile::operator=(const TMetafile&) = default;

// Before any load there is no info, so the size is 0 x 0 and Enhanced() is false.
int TMetafile::Width() const { return info_ ? info_->width : 0; }
int TMetafile::Height() const { return info_ ? info_->height : 0; }
bool TMetafile::Enhanced() const { return info_ && info_->emf; }

// Probing happens before either member is assigned, so a probe that throws leaves the previous
// content in place.
void TMetafile::LoadFromBytes(std::vector<std::uint8_t> bytes) {
  auto info = std::make_shared<mf::MetafileInfo>(mf::ProbeMetafile(bytes.data(), bytes.size()));
  data_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  info_ = std::move(info);
}

void TMetafile::LoadFromStream(std::istream& in) { LoadFromBytes(ReadAll(in)); }

void TMetafile::SaveToStream(std::ostream& out) const {
  // Writes the held bytes back unchanged, and writes nothing when none are loaded.
  if (data_) out.write(reinterpret_cast<const char*>(data_->data()), static_cast<std::streamsize>(data_->size()));
}

void TMetafile::Draw(TCanvas& canvas, const TRect& dest) const {
  // Nothing is drawn for missing data or for a rectangle whose width or height is zero or
  // negative.
  if (!data_ || Empty() || dest.Width() <= 0 || dest.Height() <= 0) return;
  // With no background, only the pixels the records paint change.
  PlayInto(*data_, *info_, canvas.Owner(), QRect(dest.left, dest.top, dest.Width(), dest.Height()), nullptr);
}

void TMetafile::AssignTo(TBitmap& dest) const {
  // Emptying first drops the old content, so the white fill starts from a fresh area.
  dest.SetSize(0, 0);
  dest.SetSize(Width(), Height());
  // A metafile with no size leaves a 0 x 0 bitmap, with no fill and no drawing.
  if (dest.Width() == 0 || dest.Height() == 0) return;
  TBrush saved = dest.Canvas().Brush;
  dest.Canvas().Brush = TBrush{clWhite, TBrushStyle::bsSolid};
  dest.Canvas().FillRect(TRect{0, 0, dest.Width(), dest.Height()});
  dest.Canvas().Brush = saved;
  Draw(dest.Canvas(), TRect{0, 0, dest.Width(), dest.Height()});
}

void LoadMetafileAsBitmap(const std::string& path, TBitmap& bmp) {
  const LoadedMetafile m = LoadFile(path);
  // A non-positive size empties the bitmap and leaves its pixel format as it was.
  if (m.info->width <= 0 || m.info->height <= 0) {
    bmp.SetSize(0, 0);
    return;
  }
  RenderOwnSize(m, bmp);
}

TMetafileBitmap::TMetafileBitmap(const std::string& path) {
  LoadedMetafile m = LoadFile(path);
  data_ = std::move(m.data);
  info_ = std::move(m.info);
}

// Clamps negative probed sizes to 0.
int TMetafileBitmap::Width() const { return std::max(info_->width, 0); }
int TMetafileBitmap::Height() const { return std::max(info_->height, 0); }

void TMetafileBitmap::Draw(TCanvas& canvas, const TRect& dest) const {
  if (Empty()) return;
  // At another size, a full-size rendering is built in a temporary bitmap and then scaled by
  // TBitmap::Draw.
  if (dest.Width() != Width() || dest.Height() != Height()) {
    // Stretched, the bitmap's pixels are sampled, not the records replayed.
    TBitmap own;
    AssignTo(own);
    own.Draw(canvas, dest);
    return;
  }
  // At the same size, playback goes straight into the target on the same black background AssignTo
  // uses, so both paths give the same picture.
  const TRGBQuad black{0, 0, 0, 0xFF};
  PlayInto(*data_, *info_, canvas.Owner(), QRect(dest.left, dest.top, dest.Width(), dest.Height()), &black);
}

void TMetafileBitmap::AssignTo(TBitmap& dest) const {
  if (Empty()) {
    dest.SetSize(0, 0);
    return;
  }
  // Wraps the same shared pointers, so no bytes are copied.
  RenderOwnSize(LoadedMetafile{data_, info_}, dest);
}

void RegisterMetafileFormats() {
  // One factory serves both extensions; probing at load decides whether the bytes are EMF or WMF.
  auto make = [] { return std::make_unique<TMetafile>(); };
  TPicture::RegisterFileFormat("wmf", "Metafiles", "TMetafile", make);
  TPicture::RegisterFileFormat("emf", "Enhanced Metafiles", "TMetafile", make);
}

}  // namespace sg
