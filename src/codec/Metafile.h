#pragma once
// Enhanced and Windows metafiles: loading, playback and writing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/Graphic.h"

namespace sg {

namespace mf {
struct MetafileInfo;
}

// An enhanced metafile (EMF) or a Windows metafile (WMF, with or without the
// placeable header). Its size in pixels comes from the EMF frame through the
// header's reference device, or from the WMF placeable bounds at 96 pixels per
// inch, or else from the window extent the WMF sets. Drawing plays the records
// aliased into the rectangle and paints only what the records paint.
class TMetafile : public TGraphic {
 public:
  TMetafile();
  ~TMetafile() override;
  TMetafile(const TMetafile&);
  TMetafile& operator=(const TMetafile&);

  std::string ClassName() const override { return "TMetafile"; }
  int Width() const override;
  int Height() const override;
  bool Enhanced() const;

  void Draw(TCanvas& canvas, const TRect& dest) const override;
  // A white bitmap of the metafile's size with the metafile drawn on it.
  void AssignTo(TBitmap& dest) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TMetafile>(*this); }

  // Throws EInvalidGraphic when the bytes are no metafile or its size is
  // beyond the picture limits; the previous content stays then.
  void LoadFromStream(std::istream& in) override;
  void LoadFromBytes(std::vector<std::uint8_t> bytes);
  void SaveToStream(std::ostream& out) const override;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
  std::shared_ptr<const mf::MetafileInfo> info_;
};

// A 32-bit bitmap of the metafile's size, unpainted areas black. A file that
// cannot be read raises the file error, one that is no metafile or is cut
// short raises EInvalidGraphic; a metafile without a size gives 0 x 0.
void LoadMetafileAsBitmap(const std::string& path, TBitmap& bmp);

// What LoadMetafileAsBitmap makes, as a graphic that draws like that bitmap
// but renders only when drawn: at its own size straight into the target's
// pixels, so that a big picture is never held twice. Throws on loading as
// LoadMetafileAsBitmap does.
class TMetafileBitmap : public TGraphic {
 public:
  explicit TMetafileBitmap(const std::string& path);

  std::string ClassName() const override { return "TBitmap"; }
  int Width() const override;
  int Height() const override;
  void Draw(TCanvas& canvas, const TRect& dest) const override;
  void AssignTo(TBitmap& dest) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TMetafileBitmap>(*this); }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
  std::shared_ptr<const mf::MetafileInfo> info_;
};

// Record the bitmap drawn at (0, 0) at its own size: the drawing surface's
// state records and one stretch-blit record carrying the pixels 1:1. A 0 x 0
// bitmap gives a file of header and end records only. A target that cannot be
// created raises "Canvas does not allow drawing". The WMF carries no placeable
// header; its window is the bitmap's size, so sides beyond 32767 pixels
// cannot be written.
void SaveBitmapAsEmf(const TBitmap& bmp, const std::string& path);
void SaveBitmapAsWmf(const TBitmap& bmp, const std::string& path);

// The file bytes the two writers produce.
std::vector<std::uint8_t> EmfBytesOf(const TBitmap& bmp);
std::vector<std::uint8_t> WmfBytesOf(const TBitmap& bmp);

// Registers TMetafile for "wmf" and "emf".
void RegisterMetafileFormats();

}  // namespace sg
