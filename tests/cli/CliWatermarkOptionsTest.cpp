// The watermark options beyond the original, set with --set and measured on
// the BMP files the CLI writes. Fixtures are written and outputs read here
// byte by byte, independently of the program's own codecs.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>

#include "cli/CliSupport.h"

namespace sg::test {
namespace {

// Decoded pixels as 0xRRGGBB values in row-major order with row 0 at the top, whatever the row
// order in the file; At does no bounds check.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, top row first
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// BMP headers store integers little-endian, low byte first.
void Put16(std::string& b, unsigned v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>((v >> 8) & 0xFF); }
void Put32(std::string& b, std::uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
// The casts to unsigned char stop bytes above 0x7F from sign-extending into the result.
unsigned Get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t Get32(const std::string& b, std::size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// A bottom-up 24-bit BMP: BITMAPFILEHEADER, BITMAPINFOHEADER, rows padded to 4 bytes.
void WriteBmp(const std::string& path, int w, int h, const std::function<std::uint32_t(int, int)>& rgb) {
  // Rows are padded to a multiple of 4 bytes: a width of 10 gives 30 bytes of pixels and a stride
  // of (30 + 3) / 4 * 4 = 32.
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string b = "BM";
  // File size: 54 header bytes (14 for the file header and 40 for the info header) plus the padded
  // rows.
  Put32(b, static_cast<std::uint32_t>(54 + stride * h));
  Put32(b, 0);
  // Offset of the pixel data, right after the two headers.
  Put32(b, 54);
  // Info header size, then width and a positive height, which makes the rows run bottom-up.
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(w));
  Put32(b, static_cast<std::uint32_t>(h));
  // One plane and 24 bits per pixel.
  Put16(b, 1);
  Put16(b, 24);
  // Compression (0, none), image size, two resolutions and two palette counts, all zero.
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  // With a positive height the picture's last row is stored first.
  for (int y = h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = rgb(x, y);
      // Each pixel is stored as blue, green, red.
      row += static_cast<char>(c & 0xFF), row += static_cast<char>((c >> 8) & 0xFF), row += static_cast<char>(c >> 16);
    }
    // resize pads the row with zero bytes up to the stride.
    row.resize(static_cast<std::size_t>(stride), '\0');
    b += row;
  }
  std::ofstream(path, std::ios::binary) << b;
}

// Reads an uncompressed 24- or 32-bit BMP, either row order.
Pixels ReadBmp(const std::string& path) {
  const std::string b = ReadAll(path);
  Pixels p;
  // A file that is too short for the headers or not a BMP gives an empty Pixels with width 0, and
  // comparisons on it then fail.
  if (b.size() < 54 || b.compare(0, 2, "BM") != 0) return p;
  const std::uint32_t offset = Get32(b, 10);
  // Width at offset 18 and height at 22 are signed; a negative height marks a top-down file.
  const auto w = static_cast<std::int32_t>(Get32(b, 18));
  const auto h = static_cast<std::int32_t>(Get32(b, 22));
  const unsigned bits = Get16(b, 28);
  // Only compression 0 (none) or 3 (bit fields) is read; either way the first three bytes of a
  // pixel are taken as blue, green, red, and a 32-bit pixel's fourth byte is ignored.
  if ((bits != 24 && bits != 32) || (Get32(b, 30) != 0 && Get32(b, 30) != 3)) return p;
  p.width = w;
  p.height = h < 0 ? -h : h;
  const int bytes = static_cast<int>(bits / 8);
  // The same 4-byte row padding as WriteBmp; 32-bit rows never need any.
  const int stride = (w * bytes + 3) / 4 * 4;
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    // Top-down files hold row y at y and bottom-up files at height - 1 - y, so p.rgb always starts
    // at the picture's top row.
    const std::size_t row = offset + static_cast<std::size_t>(h < 0 ? y : p.height - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * bytes;
      p.rgb[static_cast<std::size_t>(y) * w + x] =
          static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16;
    }
  }
  return p;
}

// Background of the flat inputs, distinct from the red stamp and from the black, white and blue
// marks the checks count.
constexpr std::uint32_t kGreen = 0x5A825A;  // (90, 130, 90)
constexpr std::uint32_t kRed = 0xFF0000;

// A half-open box: right and bottom lie one past the last marked column and row.
struct Box {
  int left, top, right, bottom;
  friend bool operator==(const Box&, const Box&) = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.left << "," << b.top << "," << b.right << "," << b.bottom << "}";
}

// The smallest box holding every pixel that is not `background`.
Box Marked(const Pixels& p, std::uint32_t background) {
  // Starts inverted, so a picture with no marked pixel returns {width, height, 0, 0}, a box of
  // negative size.
  Box b{p.width, p.height, 0, 0};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.At(x, y) != background) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        // A single marked pixel at (3, 5) gives {3, 5, 4, 6}.
        b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

int Count(const Pixels& p, std::uint32_t colour) {
  return static_cast<int>(std::count(p.rgb.begin(), p.rgb.end(), colour));
}

class CliOptionsTest : public CliTest {
 protected:
  // A w x h BMP of one colour under in/, written by WriteBmp rather than by the program.
  std::string Flat(const std::string& name, int w, int h, std::uint32_t rgb) {
    const std::string path = dir_ + "/in/" + name;
    WriteBmp(path, w, h, [rgb](int, int) { return rgb; });
    return path;
  }
  // Every call rewrites the same dir_/stamp.bmp, so the last size asked for is the one on disk.
  std::string RedStamp(int side) {
    const std::string path = dir_ + "/stamp.bmp";
    WriteBmp(path, side, side, [](int, int) { return kRed; });
    return path;
  }
  // Marks `source` with the options and returns the BMP written.
  Pixels Mark(const std::string& source, std::vector<std::string> sets, const std::string& watermark = "",
              const std::string& out = "out") {
    // Output is forced to BMP so that ReadBmp can measure it.
    std::vector<std::string> args = {"batch", "-f", "bmp", "-o", dir_ + "/" + out};
    // Each setting becomes its own --set pair, passed in order.
    for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
    if (!watermark.empty()) args.insert(args.end(), {"--watermark", watermark});
    args.push_back(source);
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // The output is named after the source's stem, so in/photo.bmp becomes <out>/photo.bmp;
    // separate out folders keep several runs of one source apart, and a failed run reads back as
    // an empty Pixels.
    return ReadBmp(dir_ + "/" + out + "/" + fs::path(source).stem().string() + ".bmp");
  }
};

// Turns on only the picture watermark.
const std::vector<std::string> kImageOnly = {"Water/image=1", "Water/word=0"};
// Turns on only the text watermark, in black (font_color=0), DejaVu Sans at size 20.
const std::vector<std::string> kTextOnly = {"Water/image=0", "Water/word=1", "word/font_color=0",
                                            "word/font_name=DejaVu Sans", "word/font_size=20"};

// Takes base by value and appends `more`, so the shared constants stay unchanged.
std::vector<std::string> With(std::vector<std::string> base, std::initializer_list<std::string> more) {
  base.insert(base.end(), more);
  return base;
}

// image/size=25 scales the 118-pixel stamp to a quarter of the 400-pixel width, 100 pixels; the
// default corner puts it at x 300..400 and y 0..100, and the exact count of 100 x 100 red pixels
// means the stamp is neither blended nor resampled at its edges.
TEST_F(CliOptionsTest, ImageSize25PutsA100By100StampInTheTopRightBox) {
  const std::string in = Flat("photo.bmp", 400, 300, kGreen);
  const Pixels solid = Mark(in, With(kImageOnly, {"image/size=25"}), RedStamp(118));
  EXPECT_EQ(Marked(solid, kGreen), (Box{300, 0, 400, 100}));
  EXPECT_EQ(Count(solid, kRed), 100 * 100);
  // The built-in artwork stays inside the same box.
  const Pixels builtin = Mark(in, With(kImageOnly, {"image/size=25"}), "", "builtin");
  const Box b = Marked(builtin, kGreen);
  EXPECT_GE(b.left, 300);
  EXPECT_LE(b.bottom, 100);
  // Only position and a reasonable size are checked here, not the artwork's exact pixels.
  EXPECT_GT(b.right - b.left, 50);
}

// The placeholders {name}, {width}, {height} and {n} expand here to Harbour, 240, 80 and 1 (the
// stem, the size and the file's number in the batch), so both labels must give identical pixels.
TEST_F(CliOptionsTest, NameLabelGivesTheSamePixelsAsTypingTheName) {
  const std::string in = Flat("Harbour.bmp", 240, 80, kGreen);
  const Pixels typed = Mark(in, With(kTextOnly, {"word/label=Harbour 240x80 #1"}), "", "typed");
  const Pixels filled = Mark(in, With(kTextOnly, {"word/label={name} {width}x{height} #{n}"}), "", "filled");
  // More than 20 black pixels shows the text was drawn at all, so the equality below cannot pass
  // on two unmarked pictures.
  EXPECT_GT(Count(typed, 0x000000), 20);
  EXPECT_EQ(typed.rgb, filled.rgb);
}

TEST_F(CliOptionsTest, WhiteTextDraws) {
  // font_color takes a hex value, and 0xFFFFFF text must still draw on the green photo.
  const Pixels p = Mark(Flat("w.bmp", 200, 60, kGreen), With(kTextOnly, {"word/font_color=0xFFFFFF"}));
  EXPECT_GT(Count(p, 0xFFFFFF), 20);
}

// One table row: the settings, whether to add a stamp, the photo size, and a check run on the
// output.
struct OptionCase {
  const char* name;
  std::vector<std::string> sets;
  bool stamp;  // a 20 x 20 red watermark picture
  int w, h;
  std::function<void(const Pixels&)> check;
  // Test listings show the case by its name.
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
};

class CliOptionTableTest : public CliOptionsTest, public testing::WithParamInterface<OptionCase> {};

// Each row gets a flat green photo of its own size, marked with the 20 x 20 red stamp or with
// none.
TEST_P(CliOptionTableTest, Measures) {
  const OptionCase& c = GetParam();
  const std::string in = Flat("p.bmp", c.w, c.h, kGreen);
  c.check(Mark(in, c.sets, c.stamp ? RedStamp(20) : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliOptionTableTest,
    testing::Values(
        OptionCase{"ImageMarginOnTheBottomRightCell", With(kImageOnly, {"image/Position=8", "image/margin=10"}), true,
                   100, 60,
                   [](const Pixels& p) {
                     // Position 8 is the bottom-right cell; with a 10-pixel margin the 20 x 20
                     // stamp spans x 100 - 10 - 20 = 70 to 90 and y 60 - 10 - 20 = 30 to 50.
                     EXPECT_EQ(Marked(p, kGreen), (Box{70, 30, 90, 50}));
                   }},
        OptionCase{"ImageTileWithGap", With(kImageOnly, {"image/Position=0", "image/tile=1", "image/tile_gap=0xA"}),
                   true, 100, 60,
                   [](const Pixels& p) {
                     // Columns 0, 30, 60, 90 (the last cut to 10) by rows 0 and 30.
                     EXPECT_EQ(Count(p, kRed), (20 + 20 + 20 + 10) * (20 + 20));
                     // tile_gap=0xA is read as hex 10, giving a pitch of 20 + 10 = 30; (95, 35)
                     // falls in the cut last column of the second row, and (25, 5) falls in the
                     // gap between the first two columns.
                     EXPECT_EQ(p.At(95, 35), kRed);
                     EXPECT_EQ(p.At(25, 5), kGreen);
                   }},
        OptionCase{"TextMargin", With(kTextOnly, {"word/Position=0", "word/margin=20"}), false, 300, 100,
                   [](const Pixels& p) {
                     // Position 0 is the top-left cell; the text starts at the 20-pixel margin but
                     // less than 10 pixels beyond it.
                     const Box b = Marked(p, kGreen);
                     EXPECT_GE(b.left, 20);
                     EXPECT_GE(b.top, 20);
                     EXPECT_LT(b.left, 30);
                   }},
        OptionCase{"TextTileCoversThePicture", With(kTextOnly, {"word/tile=1", "word/tile_gap=5"}), false, 300, 200,
                   [](const Pixels& p) {
                     // Tiled text with a 5-pixel gap must reach within 10 pixels of every edge of
                     // the 300 x 200 photo.
                     const Box b = Marked(p, kGreen);
                     EXPECT_LT(b.left, 10);
                     EXPECT_LT(b.top, 10);
                     EXPECT_GT(b.right, 290);
                     EXPECT_GT(b.bottom, 190);
                   }},
        OptionCase{"TextAngle90StandsUp", With(kTextOnly, {"word/label=Sigilloro", "word/angle=90"}), false, 300, 300,
                   [](const Pixels& p) {
                     // Turned 90 degrees, the one-line label is more than twice as tall as it is
                     // wide.
                     const Box b = Marked(p, kGreen);
                     EXPECT_GT(b.bottom - b.top, 2 * (b.right - b.left));
                   }},
        OptionCase{"TextSizeIsAShareOfTheHeight", With(kTextOnly, {"word/label=Hg", "word/size=50"}), false, 400, 200,
                   [](const Pixels& p) {
                     // word/size=50 sizes the text to half of the 200-pixel height, overriding
                     // font_size=20; the ink of "Hg" must span more than 60 and at most 100 rows.
                     const Box b = Marked(p, kGreen);
                     EXPECT_LE(b.bottom - b.top, 100);
                     EXPECT_GT(b.bottom - b.top, 60);
                   }},
        OptionCase{"TextOutlineInItsColour",
                   With(kTextOnly, {"word/outline=1", "word/outline_color=0xFF0000", "word/outline_width=2"}), false,
                   300, 100, [](const Pixels& p) { EXPECT_GT(Count(p, 0x0000FF), 50); }},
        OptionCase{"MultiLineText", With(kTextOnly, {"word/label=Aa\\nBb\\nCc"}), false, 200, 200,
                   [](const Pixels& p) {
                     // The C++ literal holds a backslash followed by n, which the option turns
                     // into a line break.
                     const Box b = Marked(p, kGreen);
                     EXPECT_GT(b.bottom - b.top, 60);  // three lines of a 27-pixel font
                   }},
        OptionCase{"ShrinkOnlyKeepsASmallPicture",
                   {"Water/image=0", "Water/word=0", "output/cut=2", "output/shrink_only=1"},
                   false,
                   120,
                   90,
                   [](const Pixels& p) {
                     // output/cut=2 with shrink_only leaves a 120 x 90 picture at its own size,
                     // while the next row, without shrink_only, gets it enlarged to 500 wide.
                     EXPECT_EQ(p.width, 120);
                     EXPECT_EQ(p.height, 90);
                   }},
        OptionCase{"ScaleWithoutShrinkOnlyEnlarges",
                   {"Water/image=0", "Water/word=0", "output/cut=2"},
                   false,
                   120,
                   90,
                   [](const Pixels& p) { EXPECT_EQ(p.width, 500); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliOptionsTest, CropAnchorKeepsTheChosenCell) {
  const std::string in = dir_ + "/in/grad.bmp";
  // Each pixel encodes where it sits: red is x, green is y and blue is fixed at 0x40, so any
  // output pixel shows its source position.
  const auto colour = [](int x, int y) { return static_cast<std::uint32_t>(x << 16 | y << 8 | 0x40); };
  WriteBmp(in, 100, 60, colour);
  // cut=1 crops to output/width x output/height, and crop_anchor picks the cell that is kept.
  const Pixels p = Mark(in, {"Water/image=0", "Water/word=0", "output/cut=1", "output/width=50", "output/height=40",
                             "output/crop_anchor=8"});
  ASSERT_EQ(p.width, 50);
  ASSERT_EQ(p.height, 40);
  // Anchor 8 keeps the bottom-right 50 x 40 of the 100 x 60 picture, so output (x, y) must equal
  // source (x + 100 - 50, y + 60 - 40).
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(p.At(x, y), colour(x + 50, y + 20)) << x << "," << y;
}

TEST_F(CliOptionsTest, NewKeysAtTheirDefaultsChangeNothing) {
  const std::string in = dir_ + "/in/grad.bmp";
  WriteBmp(in, 160, 90, [](int x, int y) { return static_cast<std::uint32_t>(x << 16 | y << 8 | 0x40); });
  // Both watermarks are on, so the image and word keys below each affect a drawn mark.
  const std::vector<std::string> base = {"Water/image=1", "Water/word=1", "word/ty=1"};
  const Pixels absent = Mark(in, base, "", "absent");
  // Each key is given the value the tool must use when it is absent; 16777215 is 0xFFFFFF written
  // in decimal.
  const Pixels defaults = Mark(in,
                               With(base, {"image/size=0", "word/size=0", "image/margin=0", "word/margin=0",
                                           "image/tile=0", "word/tile=0", "image/tile_gap=50", "word/tile_gap=50",
                                           "word/angle=0", "word/outline=0", "word/outline_color=16777215",
                                           "word/outline_width=1", "output/shrink_only=0", "output/crop_anchor=0"}),
                               "", "defaults");
  // Identical pixels mean the keys at these values change nothing.
  EXPECT_EQ(absent.rgb, defaults.rgb);
}

}  // namespace
}  // namespace sg::test
