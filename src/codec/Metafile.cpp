#include "codec/Metafile.h"

#include <sys/stat.h>

#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "codec/MetafilePlayer.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Picture.h"
#include "gfx/RegularFile.h"
#include "gfx/QtBridge.h"

namespace sg {

namespace {

// Metafiles bigger than this are refused before reading them whole.
constexpr std::streamoff kMaxFileBytes = std::streamoff{1} << 30;

std::vector<std::uint8_t> ReadAll(std::istream& in) {
  std::vector<std::uint8_t> bytes;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    if (static_cast<std::streamoff>(bytes.size()) + n > kMaxFileBytes)
      throw EInvalidGraphic("Metafile is too large");
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;
TMetafile::TMetafile(const TMetafile&) = default;
TMetafile& TMetafile::operator=(const TMetafile&) = default;

int TMetafile::Width() const { return info_ ? info_->width : 0; }
int TMetafile::Height() const { return info_ ? info_->height : 0; }
bool TMetafile::Enhanced() const { return info_ && info_->emf; }

void TMetafile::LoadFromBytes(std::vector<std::uint8_t> bytes) {
  auto info = std::make_shared<mf::MetafileInfo>(mf::ProbeMetafile(bytes.data(), bytes.size()));
  data_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  info_ = std::move(info);
}

void TMetafile::LoadFromStream(std::istream& in) { LoadFromBytes(ReadAll(in)); }

void TMetafile::SaveToStream(std::ostream& out) const {
  if (data_) out.write(reinterpret_cast<const char*>(data_->data()), static_cast<std::streamsize>(data_->size()));
}

void TMetafile::Draw(TCanvas& canvas, const TRect& dest) const {
  if (!data_ || Empty() || dest.Width() <= 0 || dest.Height() <= 0) return;
  TBitmap& bmp = canvas.Owner();
  QRect d(dest.left, dest.top, dest.Width(), dest.Height());
  if (!d.intersects(QRect(0, 0, bmp.Width(), bmp.Height()))) return;
  QImage img = ToQImage(bmp);
  mf::PlayMetafile(data_->data(), data_->size(), *info_, img, d);
  FromQImage(bmp, img);
}

void TMetafile::AssignTo(TBitmap& dest) const {
  dest.SetSize(0, 0);
  dest.SetSize(Width(), Height());
  if (dest.Width() == 0 || dest.Height() == 0) return;
  TBrush saved = dest.Canvas().Brush;
  dest.Canvas().Brush = TBrush{clWhite, TBrushStyle::bsSolid};
  dest.Canvas().FillRect(TRect{0, 0, dest.Width(), dest.Height()});
  dest.Canvas().Brush = saved;
  Draw(dest.Canvas(), TRect{0, 0, dest.Width(), dest.Height()});
}

void LoadMetafileAsBitmap(const std::string& path, TBitmap& bmp) {
  // A pipe or device is refused, not waited on and then passed over in silence.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    CheckRegularFile(path);
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      bmp.SetSize(0, 0);
      return;
    }
    std::vector<std::uint8_t> bytes = ReadAll(in);
    mf::MetafileInfo info = mf::ProbeMetafile(bytes.data(), bytes.size());
    if (info.width <= 0 || info.height <= 0) {
      bmp.SetSize(0, 0);
      return;
    }
    QImage img(info.width, info.height, QImage::Format_RGB32);
    if (img.isNull()) throw EInvalidGraphic("Metafile is too large");
    img.fill(0xFF000000u);
    mf::PlayMetafile(bytes.data(), bytes.size(), info, img, img.rect());
    TBitmap out;
    out.SetPixelFormat(TPixelFormat::pf32bit);
    FromQImage(out, img);
    bmp = out;
  } catch (const std::exception&) {
    // An unreadable file leaves an empty bitmap and no error.
    bmp.SetSize(0, 0);
  }
}

void RegisterMetafileFormats() {
  auto make = [] { return std::make_unique<TMetafile>(); };
  TPicture::RegisterFileFormat("wmf", "Metafiles", "TMetafile", make);
  TPicture::RegisterFileFormat("emf", "Enhanced Metafiles", "TMetafile", make);
}

}  // namespace sg
