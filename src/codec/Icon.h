#pragma once
// TIcon: an icon file as a graphic. It reports the standard icon size and
// draws the image of the file that best fits that size, at its own size and
// with its mask or alpha, over whatever the canvas holds.
#include <memory>
#include <string>
#include <vector>

#include "gfx/Graphic.h"

namespace sg {

// The standard icon size of a display with ordinary settings.
constexpr int kStandardIconSize = 32;

class TIcon : public TGraphic {
 public:
  TIcon();
  TIcon(const TIcon& other);
  TIcon& operator=(const TIcon& other);
  ~TIcon() override;

  std::string ClassName() const override { return "TIcon"; }
  int Width() const override;
  int Height() const override;
  void Draw(TCanvas& canvas, const TRect& dest) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TIcon>(*this); }

  // "Icon image is not valid" for a cursor (type above 1) or a broken file.
  void LoadFromStream(std::istream& in) override;
  void SaveToStream(std::ostream& out) const override;

 private:
  struct Image;
  std::vector<std::uint8_t> bytes_;
  std::shared_ptr<const Image> image_;  // null for an empty icon or one of type 0
};

}  // namespace sg
