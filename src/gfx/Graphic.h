#pragma once
// The graphic kinds a picture can hold (bitmap, icon, metafile, GIF
// document): each knows its size, draws itself into a rectangle of a canvas
// and converts itself to a bitmap.
#include <iosfwd>
#include <memory>
#include <string>

namespace sg {

class TBitmap;
class TCanvas;
struct PictureMetadata;

struct TPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

class TGraphic {
 public:
  virtual ~TGraphic() = default;

  // "TBitmap", "TGdipBitmap", "TIcon", "TMetafile", "TGIFImage", "TJPEGImage".
  virtual std::string ClassName() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() == 0 || Height() == 0; }

  // Draws into `dest` on `canvas`: at its own size when the rectangle has the
  // graphic's size, stretched to fill it otherwise.
  virtual void Draw(TCanvas& canvas, const TRect& dest) const = 0;

  // The graphic's own conversion to a bitmap (what assigning it to a bitmap does).
  virtual void AssignTo(TBitmap& dest) const;

  virtual std::unique_ptr<TGraphic> Clone() const = 0;

  // The bitmap whose pixels this graphic is, unchanged (a bitmap itself, or
  // a view that shares one), so showing it needs no conversion; null when it
  // must be drawn or converted.
  virtual const TBitmap* PixelsAsShown() const { return nullptr; }

  // Reads the graphic from a whole stream of file bytes; throws on failure.
  virtual void LoadFromStream(std::istream& in);
  void LoadFromFile(const std::string& path);
  virtual void SaveToStream(std::ostream& out) const;
  void SaveToFile(const std::string& path) const;

  // What the file said beyond the pixels (EXIF, XMP, IPTC, colour profile,
  // orientation); nullptr when nothing. Copies of the graphic share it.
  const PictureMetadata* Metadata() const { return metadata_.get(); }
  const std::shared_ptr<const PictureMetadata>& SharedMetadata() const { return metadata_; }
  void SetMetadata(std::shared_ptr<const PictureMetadata> metadata) { metadata_ = std::move(metadata); }

 private:
  std::shared_ptr<const PictureMetadata> metadata_;
};

}  // namespace sg
