// The JPEG decoder writes into pixel stores without clearing them first: a
// kept store still holds its last picture, and not one byte of it may show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/CodecTestUtil.h"
#include "codec/Decoders.h"
#include "gfx/PixelAllocator.h"

namespace sg::test {
namespace {

// Every kept store, and the next few large ones, filled with `value`, so that
// whatever store the decoder is given holds an old picture's bytes.
void DirtyKeptStores(std::uint8_t value) {
  std::vector<std::pair<void*, std::size_t>> kept;
  for (;;) {
    std::size_t bytes = 1;
    void* p = pixel_blocks::Take(bytes);
    if (!p) break;
    kept.emplace_back(p, bytes);
  }
  for (auto [p, bytes] : kept) {
    std::memset(p, value, bytes);
    pixel_blocks::Give(p, bytes);
  }
  // Stores of the size the cases need, made dirty and given back.
  for (int round = 0; round < 2; ++round) {
    TBitmap old(4004, 2100, TPixelFormat::pf24bit);
    std::memset(old.ScanLine(0), value, static_cast<std::size_t>(old.BytesPerLine()) * 2100);
  }
}

// Rows of smooth colour with fine detail, as a photograph's.
ByteVec Photo(int w, int h, int comps) {
  ByteVec px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(comps));
  std::size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < comps; ++c)
        px[i++] = static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c) + ((x * 7 + y * 13) % 11)) & 0xFF);
  return px;
}

struct StoreCase {
  const char* name;
  JpegKind kind;
  int comps;
  int width, height;  // odd widths leave padding after every row
};

class JpegIntoKeptStore : public testing::TestWithParam<StoreCase> {};

TEST_P(JpegIntoKeptStore, ShowsNothingOfTheStoresLastPicture) {
  const StoreCase& c = GetParam();
  const ByteVec file = MakeJpeg(c.width, c.height, c.kind, Photo(c.width, c.height, c.comps), 90);
  // Decoded over two different old pictures: any byte the decoder leaves
  // unwritten differs between them.
  std::vector<std::vector<std::uint8_t>> decoded;
  for (const std::uint8_t old : {std::uint8_t{0x5A}, std::uint8_t{0xA5}}) {
    DirtyKeptStores(old);
    TBitmap bmp;
    codec::DecodeJpeg(file, bmp);
    ASSERT_EQ(bmp.Width(), c.width);
    ASSERT_EQ(bmp.Height(), c.height);
    const std::size_t used = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(bmp.BitsPerPixel() / 8);
    for (int y = 0; y < bmp.Height(); ++y)
      for (std::size_t i = used; i < static_cast<std::size_t>(bmp.BytesPerLine()); ++i)
        ASSERT_EQ(bmp.ScanLine(y)[i], 0) << "padding of row " << y;
    decoded.emplace_back(bmp.ScanLine(0), bmp.ScanLine(0) + bmp.Bits().size());
  }
  EXPECT_TRUE(decoded[0] == decoded[1]);
}

TEST_P(JpegIntoKeptStore, TruncatedFileLeavesNoPicture) {
  const StoreCase& c = GetParam();
  const ByteVec file = MakeJpeg(c.width, c.height, c.kind, Photo(c.width, c.height, c.comps), 90);
  for (const std::size_t cut : {file.size() / 2, file.size() - 8}) {
    DirtyKeptStores(0x5A);
    TBitmap bmp;
    EXPECT_THROW(codec::DecodeJpeg(ByteVec(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), bmp),
                 EInvalidGraphic)
        << cut << " bytes";
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 0);
    EXPECT_TRUE(bmp.Bits().empty());
  }
}

// Sizes whose stores are large enough to be kept and handed out again.
INSTANTIATE_TEST_SUITE_P(Layouts, JpegIntoKeptStore,
                         testing::Values(StoreCase{"Rgb", JpegKind::Rgb, 3, 1999, 1500},
                                         StoreCase{"Progressive", JpegKind::RgbProgressive, 3, 2001, 1400},
                                         StoreCase{"Grey", JpegKind::Grey, 1, 4001, 2100},
                                         StoreCase{"Cmyk", JpegKind::Cmyk, 4, 1997, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg::test
