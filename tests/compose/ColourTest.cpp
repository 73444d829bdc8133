// Colour profiles: CMYK JPEGs through their own profile, and a preview in
// sRGB. References are ImageMagick's conversions through Little CMS
// (tests/fixtures/photos/make.sh), read back with libpng.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codec/Loaders.h"
#include "codec/WritersReadback.h"
#include "compose/Compositor.h"
#include "compose/Preview.h"
#include "gfx/Picture.h"
#include "gfx/PictureMetadata.h"

namespace sg {
namespace {

std::string Fixture(const std::string& name) { return std::string(SIGILLORO_FIXTURES) + "/photos/" + name; }

testing::AssertionResult CloseTo(const TBitmap& got, const std::string& png, int tolerance) {
  const test::PngFacts want = test::ReadPng(Fixture(png));
  if (!want.pixels.ok) return testing::AssertionFailure() << "cannot read " << png;
  if (got.Width() != want.pixels.width || got.Height() != want.pixels.height)
    return testing::AssertionFailure() << "size " << got.Width() << " x " << got.Height();
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      const TColor a = got.GetPixel(x, y), b = want.pixels.rgbAt(x, y);
      if (std::abs(GetRValue(a) - GetRValue(b)) > tolerance || std::abs(GetGValue(a) - GetGValue(b)) > tolerance ||
          std::abs(GetBValue(a) - GetBValue(b)) > tolerance)
        return testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << a << ", wanted " << b;
    }
  return testing::AssertionSuccess();
}

MemoryOptionSet Plain() {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, false);
  o.SetChecked(Control::ckb_word, false);
  o.SetChecked(Control::ckb_orient, false);  // the references are as stored
  return o;
}

TEST(ColourTest, CmykJpegConvertsThroughItsProfile) {
  TPicture picture;
  LoadSourceInto(Fixture("cmyk.jpg"), picture);
  const auto* bmp = dynamic_cast<const TBitmap*>(picture.Graphic());
  ASSERT_NE(bmp, nullptr);
  EXPECT_TRUE(CloseTo(*bmp, "cmyk-srgb.png", 3));
  // The pixels are sRGB now: no output may claim the CMYK profile for them.
  ASSERT_NE(bmp->Metadata(), nullptr);
  EXPECT_TRUE(bmp->Metadata()->icc.empty());
}

TEST(ColourTest, PreviewShowsSrgb) {
  TPicture picture;
  LoadSourceInto(Fixture("tagged.jpg"), picture);
  TBitmap shown;
  ComposePreview(*picture.Graphic(), shown, Plain());
  EXPECT_TRUE(CloseTo(shown, "adobe-srgb.png", 3));
  // The picture itself keeps its Adobe RGB pixels for the outputs.
  TBitmap kept;
  ApplyWatermark(*picture.Graphic(), kept, Plain());
  EXPECT_FALSE(CloseTo(kept, "adobe-srgb.png", 3));
}

}  // namespace
}  // namespace sg
