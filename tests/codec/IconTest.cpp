// Icon files: the image choice, BMP-coded images with their AND mask,
// PNG-coded and 32-bit images with alpha, and the TIcon graphic.
#include <gtest/gtest.h>
#include <png.h>

#include "codec/CodecTestUtil.h"
#include "codec/Decoders.h"
#include "codec/Icon.h"
#include "codec/Loaders.h"
#include "gfx/Canvas.h"
#include "gfx/Picture.h"

namespace sg::test {
namespace {

// Checks the icon reader on files built with IconDib, SolidIcon and MakeIco. LoadIconAsBitmap
// picks one image of the file and decodes it, through XOR colours and an AND mask for BMP-coded
// images, or through alpha for PNG-coded and 32-bit ones. It then draws the result at the top left
// of a 32 x 32 white bitmap, and the TIcon graphic that LoadWatermarkInto puts into a TPicture
// draws the same pixels. Cursor files, truncated files and images whose rows are absent fail with
// one text.
constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255),
                 kBlack = RGB(0, 0, 0), kCyan = RGB(0, 255, 255);

// A BMP-coded icon image: colours by `colour(x, y)` as palette indices (bits
// <= 8) or 24/32-bit values, transparency by `masked(x, y)`.
template <typename Colour, typename Masked>
ByteVec IconDib(int w, int h, int bits, const std::vector<TColor>& palette, Colour colour, Masked masked) {
  ByteWriter d;
  // The 40-byte header doubles the height so that it covers the colour rows and then the mask
  // rows.
  d.U32(40).I32(w).I32(2 * h).U16(1).U16(static_cast<unsigned>(bits)).U32(0).U32(0).U32(0).U32(0);
  d.U32(static_cast<std::uint32_t>(palette.size())).U32(0);
  // Palette entries are stored blue, green, red, then a zero byte.
  for (TColor c : palette)
    d.U8(static_cast<unsigned>(GetBValue(c)))
        .U8(static_cast<unsigned>(GetGValue(c)))
        .U8(static_cast<unsigned>(GetRValue(c)))
        .U8(0);
  // Rows are written bottom row first, each padded to a multiple of 4 bytes from its own start.
  for (int y = h - 1; y >= 0; --y) {
    const std::size_t start = d.bytes.size();
    if (bits == 4) {
      // Two pixels go in each byte, the left one in the high nibble; an odd width leaves the last
      // low nibble 0.
      for (int x = 0; x < w; x += 2) d.U8((colour(x, y) << 4) | (x + 1 < w ? colour(x + 1, y) : 0));
    } else if (bits == 8) {
      for (int x = 0; x < w; ++x) d.U8(colour(x, y));
    } else {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = colour(x, y);  // 0xAARRGGBB
        d.U8(v & 0xFF).U8((v >> 8) & 0xFF).U8((v >> 16) & 0xFF);
        if (bits == 32) d.U8(v >> 24);
      }
    }
    d.Pad4(start);
  }
  // Each mask row has one bit per pixel, leftmost in bit 7, and a set bit masks the pixel; a
  // 16-pixel row is 2 bytes, padded to 4.
  for (int y = h - 1; y >= 0; --y) {
    const std::size_t start = d.bytes.size();
    for (int x = 0; x < w; x += 8) {
      unsigned byte = 0;
      for (int k = 0; k < 8 && x + k < w; ++k)
        if (masked(x + k, y)) byte |= 0x80u >> k;
      d.U8(byte);
    }
    d.Pad4(start);
  }
  return d.bytes;
}

ByteVec SolidIcon(int size, int bits, TColor c) {
  // Up to 8 bits the image is palette index 1 everywhere, and deeper images get c at full alpha;
  // no pixel is masked.
  const std::vector<TColor> pal = bits <= 8 ? std::vector<TColor>{kBlack, c} : std::vector<TColor>{};
  const std::uint32_t v = 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
                          (static_cast<std::uint32_t>(GetGValue(c)) << 8) | static_cast<std::uint32_t>(GetBValue(c));
  return IconDib(
      size, size, bits, pal, [&](int, int) { return bits <= 8 ? 1u : v; }, [](int, int) { return false; });
}

std::string Save(const TempDir& dir, const std::string& name, const ByteVec& bytes) {
  const std::string path = dir.File(name);
  WriteBytes(path, bytes);
  return path;
}

// 16 x 16, 4 bits: red, green, blue by (x + y) % 3; the four left columns are
// masked (colour black), except (0, 0) whose colour is red and so is XORed.
ByteVec MaskedIcon() {
  auto colour = [](int x, int y) -> unsigned {
    // A masked pixel leaves the white screen XORed with its colour: black leaves white, while red
    // at (0, 0) gives 255^255, 255^0, 255^0, which is cyan.
    if (x < 4) return (x == 0 && y == 0) ? 1u : 0u;
    return static_cast<unsigned>((x + y) % 3 + 1);
  };
  return MakeIco(
      {{16, 16, 4, IconDib(16, 16, 4, {kBlack, kRed, kGreen, kBlue}, colour, [](int x, int) { return x < 4; })}});
}

std::vector<TColor> MaskedIconExpected() {
  std::vector<TColor> want;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (x >= 16 || y >= 16)
        want.push_back(kWhite);
      else if (x < 4)
        want.push_back(x == 0 && y == 0 ? kCyan : kWhite);
      else
        want.push_back(std::vector<TColor>{kRed, kGreen, kBlue}[static_cast<std::size_t>((x + y) % 3)]);
    }
  return want;
}

TEST(IconLoader, SmallIconIsDrawnTopLeftOfAStandardSizeWhiteBitmap) {
  TempDir dir;
  TBitmap bmp;
  LoadIconAsBitmap(Save(dir, "a.ico", MaskedIcon()), bmp);
  EXPECT_TRUE(PixelsAre(bmp, 32, 32, MaskedIconExpected()));
}

TEST(IconLoader, PicksTheImageClosestToTheStandardSize) {
  struct Case {
    std::string name;
    std::vector<IconEntry> images;
    TColor colour;
  };
  // The image closest to 32 wins, and between two 32s the deeper one wins. A lone 48 is cut to 32
  // x 32 rather than scaled, so every case fills the bitmap with one colour.
  const std::vector<Case> cases = {
      {"16, 32 and 48",
       {{16, 16, 8, SolidIcon(16, 8, kRed)},
        {32, 32, 4, SolidIcon(32, 4, kGreen)},
        {48, 48, 24, SolidIcon(48, 24, kBlue)}},
       kGreen},
      {"deeper of two 32s", {{32, 32, 4, SolidIcon(32, 4, kRed)}, {32, 32, 24, SolidIcon(32, 24, kBlue)}}, kBlue},
      {"48 only, cut at the edge", {{48, 48, 24, SolidIcon(48, 24, kBlue)}}, kBlue},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bmp;
    LoadIconAsBitmap(Save(dir, "c.ico", MakeIco(c.images)), bmp);
    EXPECT_TRUE(PixelsAre(bmp, 32, 32, std::vector<TColor>(32 * 32, c.colour)));
  }
}

ByteVec AlphaPng() {
  PngLayout s{.width = 3, .height = 1, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 8};
  // One RGBA row holds red at alpha 255, red at alpha 128 and blue at alpha 0.
  s.rows = {{255, 0, 0, 255, 255, 0, 0, 128, 0, 0, 255, 0}};
  return s.width ? MakePng(s) : ByteVec{};
}

TEST(IconLoader, AlphaImagesBlendOverWhite) {
  // Opaque red, half-covering red, fully transparent blue.
  const std::vector<TColor> row = {kRed, RGB(255, 127, 127), kWhite};
  auto alphaDib = IconDib(
      3, 1, 32, {},
      [](int x, int) {
        return std::vector<std::uint32_t>{0xFFFF0000u, 0x80FF0000u, 0x000000FFu}[static_cast<std::size_t>(x)];
      },
      [](int, int) { return false; });
  struct Case {
    std::string name;
    ByteVec file;
  };
  const std::vector<Case> cases = {{"PNG-coded", MakeIco({{3, 1, 32, AlphaPng()}})},
                                   {"32-bit BMP-coded", MakeIco({{3, 1, 32, alphaDib}})}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bmp;
    LoadIconAsBitmap(Save(dir, "p.ico", c.file), bmp);
    for (int x = 0; x < 3; ++x) {
      const TColor got = bmp.GetPixel(x, 0);
      EXPECT_NEAR(GetRValue(got), GetRValue(row[static_cast<std::size_t>(x)]), 1) << x;
      EXPECT_NEAR(GetGValue(got), GetGValue(row[static_cast<std::size_t>(x)]), 1) << x;
      EXPECT_NEAR(GetBValue(got), GetBValue(row[static_cast<std::size_t>(x)]), 1) << x;
    }
    // (5, 0) lies outside the 3 x 1 image, where the white bitmap shows.
    EXPECT_EQ(bmp.GetPixel(5, 0), kWhite);
  }
}

TEST(IconLoader, CursorFileIsNotAnIcon) {
  TempDir dir;
  TBitmap bmp;
  EXPECT_EQ(ErrorOf([&] {
              LoadIconAsBitmap(Save(dir, "c.ico", MakeIco({{16, 16, 4, SolidIcon(16, 4, kRed)}}, 2)), bmp);
            }),
            "Icon image is not valid");
  // The failed load leaves the bitmap empty.
  EXPECT_EQ(bmp.Width(), 0);
}

TEST(IconLoader, TypeZeroDrawsTheDefaultApplicationIcon) {
  TempDir dir;
  TBitmap bmp;
  // A type of 0 with no images draws the default application icon: the corner stays white, (10, 4)
  // does not.
  LoadIconAsBitmap(Save(dir, "z.ico", MakeIco({}, 0)), bmp);
  EXPECT_EQ(bmp.Width(), 32);
  EXPECT_EQ(bmp.Height(), 32);
  EXPECT_EQ(bmp.GetPixel(0, 0), kWhite);
  EXPECT_NE(bmp.GetPixel(10, 4), kWhite);
}

TEST(IconLoader, EveryTruncatedPrefixFailsCleanly) {
  const ByteVec full = MaskedIcon();
  for (std::size_t n = 0; n < full.size(); ++n) {
    codec::IconImage image;
    EXPECT_EQ(ErrorOf([&] { codec::DecodeIcon(codec::Bytes(full.data(), n), image); }), "Icon image is not valid")
        << n << " bytes";
  }
}

TEST(IconLoader, ImageRowsMissingFromTheFileAreRefusedBeforeAllocating) {
  // A 62-byte file whose one image announces 16384 x 16384 pixels at 32 bits.
  ByteWriter d;
  d.U32(40).I32(16384).I32(2 * 16384).U16(1).U16(32).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  const ByteVec file = MakeIco({{0, 0, 32, d.bytes}});
  // These 62 bytes are the 22-byte directory and the 40-byte header, while 16384 x 16384 x 4
  // bytes, 1 GiB of colour rows, would have to follow.
  EXPECT_EQ(file.size(), 62u);
  codec::IconImage image;
  EXPECT_EQ(ErrorOf([&] { codec::DecodeIcon(file, image); }), "Icon image is not valid");
}

TEST(TIconGraphic, ReportsTheStandardSizeAndDrawsLikeTheLoader) {
  TempDir dir;
  TPicture holder;
  LoadWatermarkInto(Save(dir, "w.ico", MaskedIcon()), holder);
  ASSERT_TRUE(holder.HasGraphic());
  EXPECT_EQ(holder.Graphic()->ClassName(), "TIcon");
  EXPECT_EQ(holder.Width(), 32);
  EXPECT_EQ(holder.Height(), 32);
  TBitmap onto;
  onto.SetHeight(32);
  onto.SetWidth(32);
  // Drawing the graphic gives the same pixels as the loader, XORed corner included.
  onto.Canvas().Draw(0, 0, *holder.Graphic());
  EXPECT_TRUE(PixelsAre(onto, 32, 32, MaskedIconExpected()));
}

TEST(TIconGraphic, CursorFileFailsAndTheHolderKeepsItsPicture) {
  TempDir dir;
  TPicture holder;
  LoadWatermarkInto(Save(dir, "w.ico", MaskedIcon()), holder);
  EXPECT_EQ(ErrorOf([&] {
              LoadWatermarkInto(Save(dir, "c.ico", MakeIco({{16, 16, 4, SolidIcon(16, 4, kRed)}}, 2)), holder);
            }),
            "Icon image is not valid");
  // The failed load leaves the earlier TIcon in the holder.
  EXPECT_EQ(holder.Graphic()->ClassName(), "TIcon");
}

}  // namespace
}  // namespace sg::test
