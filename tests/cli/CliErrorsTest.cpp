// What a failure says on the command line: the file and the decoder's own reason.
#include "cli/CliSupport.h"

namespace sg::test {
namespace {

class CliErrors : public CliTest {
 protected:
  // A picture whose stored checksum of the named PNG chunk no longer fits.
  std::string Spoiled(const std::string& name, const std::string& chunk) {
    const std::string path = Picture(name);
    std::string bytes = ReadAll(path);
    const std::size_t at = bytes.find(chunk);
    std::size_t length = 0;
    for (int i = 4; i >= 1; --i)
      length = length << 8 | static_cast<unsigned char>(bytes[at - static_cast<std::size_t>(i)]);
    bytes[at + 4 + length] = static_cast<char>(bytes[at + 4 + length] ^ 0x55);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(CliErrors, DecoderReasonFollowsTheFileName) {
  const std::string crc = Spoiled("crc.png", "IDAT");
  const std::string garbage = Broken("garbage.png");
  Outcome o = Run({"batch", "--keep-going", "-j", "1", "-o", dir_ + "/out", crc, garbage});
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> lines = Lines(o.err);
  ASSERT_EQ(lines.size(), 2u) << o.err;
  // One line per failure, "PATH: " then the text the window's box shows.
  EXPECT_EQ(lines[0], crc + ": Gdiplus Error! " + crc + ": IDAT: CRC error");
  EXPECT_EQ(lines[1], garbage + ": Gdiplus Error! " + garbage + ": Unknown image format");
}

TEST_F(CliErrors, UnreadableAndEmptySourcesNameTheFile) {
  const std::string garbage = Broken("garbage.wmf");
  Outcome o = Run({"batch", "-o", dir_ + "/out", "-f", "png", garbage});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.err), std::vector<std::string>{garbage + ": " + garbage + ": Metafile is not valid"});

  // A placeable metafile whose frame is 0 x 0: it loads as an empty picture.
  const std::string empty = dir_ + "/in/empty.wmf";
  {
    std::string b;
    auto put16 = [&](int v) {
      b += static_cast<char>(v & 0xFF);
      b += static_cast<char>((v >> 8) & 0xFF);
    };
    put16(0xCDD7);
    put16(0x9AC6);                         // placeable key
    for (int i = 0; i < 5; ++i) put16(0);  // handle, frame 0, 0, 0, 0
    put16(1440);
    put16(0);
    put16(0);  // units per inch, reserved
    put16(0);  // checksum (filled below)
    int sum = 0;
    for (std::size_t i = 0; i + 1 < b.size() - 2; i += 2)
      sum ^= (static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
    b[b.size() - 2] = static_cast<char>(sum & 0xFF);
    b[b.size() - 1] = static_cast<char>(sum >> 8);
    put16(1);
    put16(9);
    put16(0x300);
    put16(12);
    put16(0);
    put16(0);
    put16(3);
    put16(0);
    put16(0);  // header
    put16(3);
    put16(0);
    put16(0);  // end record
    std::ofstream(empty, std::ios::binary) << b;
  }
  Outcome e = Run({"batch", "-o", dir_ + "/out", "-f", "png", empty});
  EXPECT_EQ(e.status, 1);
  ASSERT_EQ(Lines(e.err).size(), 1u) << e.err;
  EXPECT_EQ(Lines(e.err)[0].rfind(empty + ": ", 0), 0u) << e.err;
  EXPECT_EQ(e.err.find("Cannot write file"), std::string::npos) << e.err;  // the output is not blamed
  EXPECT_FALSE(fs::exists(dir_ + "/out/empty.png"));
}

TEST_F(CliErrors, UnreadableWatermarkEndsWithStatusOne) {
  const std::string mark = Broken("mark.png");
  Outcome o = Run({"batch", "--watermark", mark, "-o", dir_ + "/out", Picture("a.png")});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.out.empty());
  ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
  EXPECT_EQ(Lines(o.err)[0].rfind(mark + ": Gdiplus Error! " + mark + ": ", 0), 0u) << o.err;
  EXPECT_FALSE(fs::exists(dir_ + "/out/a.png"));
}

TEST_F(CliErrors, Bmp2gifNamesTheInputThatFailed) {
  const std::string bad = Broken("bad.bmp");
  TBitmap red(4, 4, TPixelFormat::pf24bit);
  const std::string good = dir_ + "/in/a.bmp";
  SaveBitmapAsBmp(red, good);
  Outcome o = Run({"bmp2gif", dir_ + "/out.gif", good, bad});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.err), std::vector<std::string>{bad + ": Bitmap image is not valid"});
}

}  // namespace
}  // namespace sg::test
