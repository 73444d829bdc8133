/*
 * Checks the two pictures built into the program. The watermark seal must be 118 x 118, drawn in a
 * few red shades on a mostly white ground. The sample must be a 600 x 401 24-bit bitmap with
 * photograph-like colour variety, sky at the top and land at the bottom.
 */
#include <gtest/gtest.h>

#include <set>

#include "compose/BuiltinPictures.h"
#include "gfx/Bitmap.h"

namespace sg {
namespace {

// Assign turns the picture's graphic, whatever its class, into a bitmap.
TBitmap AsBitmap(const TPicture& p) {
  TBitmap b;
  b.Assign(p.Graphic());
  return b;
}

TEST(BuiltinPicturesTest, WatermarkIsRedInFewColoursOnMostlyWhite) {
  const TBitmap seal = AsBitmap(BuiltinWatermarkPicture());
  ASSERT_EQ(seal.Width(), 118);
  ASSERT_EQ(seal.Height(), 118);
  std::set<TColor> colours;
  int white = 0;
  for (int y = 0; y < 118; ++y)
    for (int x = 0; x < 118; ++x) {
      const TColor c = seal.GetPixel(x, y);
      colours.insert(c);
      if (c == clWhite) {
        ++white;
        continue;
      }
      // Red ink, down to its palest shade.
      EXPECT_GE(GetRValue(c), GetGValue(c) + 2) << x << "," << y;
      EXPECT_GE(GetRValue(c), GetBValue(c) + 2) << x << "," << y;
    }
  EXPECT_LE(colours.size(), 32u);
  // More than two thirds of the 13924 pixels must be white, and no more than 90% of them.
  EXPECT_GT(3 * white, 2 * 118 * 118);
  EXPECT_LT(white, 118 * 118 * 9 / 10);  // there is artwork
  // Corners are background.
  EXPECT_EQ(seal.GetPixel(0, 0), clWhite);
  EXPECT_EQ(seal.GetPixel(117, 117), clWhite);
}

TEST(BuiltinPicturesTest, SampleIsATwentyFourBitPhotograph) {
  const TPicture& p = BuiltinSamplePicture();
  // The graphic must itself be a TBitmap, not just something convertible to one.
  const auto* bmp = dynamic_cast<const TBitmap*>(p.Graphic());
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->Width(), 600);
  EXPECT_EQ(bmp->Height(), 401);
  EXPECT_EQ(bmp->PixelFormat(), TPixelFormat::pf24bit);
  std::set<TColor> colours;
  for (int y = 0; y < 401; ++y)
    for (int x = 0; x < 600; ++x) colours.insert(bmp->GetPixel(x, y));
  EXPECT_GT(colours.size(), 5000u);  // photograph-like, not flat areas
  // Sky above, land below.
  EXPECT_GT(GetBValue(bmp->GetPixel(20, 5)), GetRValue(bmp->GetPixel(20, 5)));
  EXPECT_GT(GetGValue(bmp->GetPixel(20, 395)), GetBValue(bmp->GetPixel(20, 395)));
}

}  // namespace
}  // namespace sg
