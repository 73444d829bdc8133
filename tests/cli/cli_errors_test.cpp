// What a failure says on the command line: the file and the decoder's own reason.
#include "cli/cli_support.h"

namespace sg::clitest {
namespace {

class CliErrors : public CliTest {
 protected:
  // A picture whose stored checksum of the named PNG chunk no longer fits.
  std::string Spoiled(const std::string& name, const std::string& chunk) {
    // Picture writes a PNG, and the chunk name must occur in it after the first four bytes. The
    // four bytes just before the name are read as the chunk's big-endian data length.
    const std::string path = Picture(name);
    std::string bytes = ReadAll(path);
    const std::size_t at = bytes.find(chunk);
    std::size_t length = 0;
    // Example: length bytes 00 00 01 2C give 300. The loop takes them from at - 4 up to at - 1, so
    // the first CRC byte sits at at + 4 + 300, past the name and the data.
    for (int i = 4; i >= 1; --i) length = length << 8 | static_cast<unsigned char>(bytes[at - static_cast<std::size_t>(i)]);
    // XOR with 0x55 changes a stored CRC byte but leaves the chunk data alone, so only the
    // checksum test can fail.
    bytes[at + 4 + length] = static_cast<char>(bytes[at + 4 + length] ^ 0x55);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(CliErrors, DecoderReasonFollowsTheFileName) {
  const std::string crc = Spoiled("crc.png", "IDAT");
  const std::string garbage = Broken("garbage.png");
  // --keep-going lets the second file be tried after the first fails. -j 1 makes a single worker
  // take both files in turn.
  Outcome o = Run({"batch", "--keep-going", "-j", "1", "-o", dir_ + "/out", crc, garbage});
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> lines = Lines(o.err);
  ASSERT_EQ(lines.size(), 2u) << o.err;
  // One line per failure, "PATH: " then the text the window's box shows.
  EXPECT_EQ(lines[0], crc + ": Gdiplus Error! " + crc + ": IDAT: CRC error");
  EXPECT_EQ(lines[1], garbage + ": Gdiplus Error! " + garbage + ": Unknown image format");
}

TEST_F(CliErrors, EmptySourceIsReportedAsUnreadable) {
  const std::string wmf = Broken("empty.wmf");
  Outcome o = Run({"batch", "-o", dir_ + "/out", "-f", "png", wmf});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.err), std::vector<std::string>{wmf + ": Cannot read picture \"" + wmf + "\". The picture is empty"});
  // A source that failed to load leaves no output file behind.
  EXPECT_FALSE(fs::exists(dir_ + "/out/empty.png"));
}

TEST_F(CliErrors, UnreadableWatermarkEndsWithStatusOne) {
  const std::string mark = Broken("mark.png");
  Outcome o = Run({"batch", "--watermark", mark, "-o", dir_ + "/out", Picture("a.png")});
  EXPECT_EQ(o.status, 1);
  // Status 1 with nothing on stdout and a single error line: the bad watermark stops the run
  // before a.png is written.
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
  // The valid bitmap comes first, so the one error line must name the second input.
  Outcome o = Run({"bmp2gif", dir_ + "/out.gif", good, bad});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.err), std::vector<std::string>{bad + ": Bitmap image is not valid"});
}

}  // namespace
}  // namespace sg::clitest
