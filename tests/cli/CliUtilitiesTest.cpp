// sigilloro-cli gif2bmp, tif2bmp, bmp2tif and bmp2gif as subprocesses.
#include "cli/CliSupport.h"

namespace sg::test {
namespace {

// The same shape as the batch usage cases, here for the conversion commands.
struct UtilityUsageCase {
  const char* name;
  std::vector<std::string> args;
};

class CliUtilityUsage : public CliTest, public ::testing::WithParamInterface<UtilityUsageCase> {};

TEST_P(CliUtilityUsage, ExitsWithTwo) {
  Outcome o = Run(GetParam().args);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_FALSE(o.err.empty());
  EXPECT_TRUE(o.out.empty());
}

// gif2bmp and tif2bmp take exactly one file, and -o needs a value; bmp2tif and bmp2gif take the
// output path first and then at least one BMP; --delay exists only for bmp2gif, which refuses both
// 0 and 100001.
INSTANTIATE_TEST_SUITE_P(
    Usage, CliUtilityUsage,
    ::testing::Values(UtilityUsageCase{"Gif2BmpNoFile", {"gif2bmp", "-o", "out"}},
                      UtilityUsageCase{"Gif2BmpTwoFiles", {"gif2bmp", "a.gif", "b.gif"}},
                      UtilityUsageCase{"Tif2BmpMissingFolderValue", {"tif2bmp", "a.tif", "-o"}},
                      UtilityUsageCase{"Bmp2TifNoOutput", {"bmp2tif"}},
                      UtilityUsageCase{"Bmp2TifNoBmp", {"bmp2tif", "out.tif"}},
                      UtilityUsageCase{"Bmp2TifNoDelayOption", {"bmp2tif", "out.tif", "a.bmp", "--delay", "5"}},
                      UtilityUsageCase{"Bmp2GifDelayZero", {"bmp2gif", "out.gif", "a.bmp", "--delay", "0"}},
                      UtilityUsageCase{"Bmp2GifDelayTooLong", {"bmp2gif", "out.gif", "a.bmp", "--delay", "100001"}},
                      UtilityUsageCase{"Bmp2GifUnknownOption", {"bmp2gif", "out.gif", "a.bmp", "--loop"}}),
    [](const auto& info) { return std::string(info.param.name); });

class CliUtilities : public CliTest {
 protected:
  // Writes a w x h BMP of one flat colour under in/ through the program's own writer and returns
  // its path.
  std::string Bmp(const std::string& name, int w, int h, TColor c) {
    TBitmap bmp(w, h, TPixelFormat::pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, c);
    const std::string path = dir_ + "/in/" + name;
    SaveBitmapAsBmp(bmp, path);
    return path;
  }
};

TEST_F(CliUtilities, Bmp2GifThenGif2BmpGiveOneFilePerFrame) {
  // b.BMP checks that the .bmp extension is matched without regard to case.
  const std::string a = Bmp("a.bmp", 10, 6, RGB(255, 0, 0)), b = Bmp("b.BMP", 4, 8, RGB(0, 0, 255));
  // Picture("skip.png") is a PNG placed among the BMPs; the join still succeeds, and the two
  // frames split out below show that it was left out.
  Outcome join = Run({"bmp2gif", dir_ + "/anim.gif", a, Picture("skip.png"), b, "--delay", "250", "--transparent"});
  EXPECT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(Lines(join.out), std::vector<std::string>{dir_ + "/anim.gif"});
  // "GIF89a" is the signature of the GIF version that carries frame delays and transparency.
  EXPECT_EQ(ReadAll(dir_ + "/anim.gif").substr(0, 6), "GIF89a");

  fs::create_directories(dir_ + "/frames");
  Outcome split = Run({"gif2bmp", dir_ + "/anim.gif", "-o", dir_ + "/frames"});
  EXPECT_EQ(split.status, 0) << split.err;
  // Frames are numbered from 1 after the GIF's stem and written into the -o folder, one path per
  // line in frame order.
  EXPECT_EQ(Lines(split.out), (std::vector<std::string>{dir_ + "/frames/anim_1.bmp", dir_ + "/frames/anim_2.bmp"}));
  EXPECT_EQ(ReadAll(dir_ + "/frames/anim_2.bmp").substr(0, 2), "BM");
}

TEST_F(CliUtilities, Bmp2TifThenTif2Bmp) {
  const std::string a = Bmp("a.bmp", 5, 5, RGB(0, 255, 0)), c = Bmp("c.bmp", 3, 3, RGB(9, 9, 9));
  // b.jpg.png is a PNG despite the .jpg in its name, so only a.bmp and c.bmp become pages.
  Outcome join = Run({"bmp2tif", dir_ + "/doc.tif", a, Picture("b.jpg.png"), c});
  EXPECT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(Lines(join.out), std::vector<std::string>{dir_ + "/doc.tif"});

  Outcome split = Run({"tif2bmp", dir_ + "/doc.tif"});  // into the current folder
  EXPECT_EQ(split.status, 0) << split.err;
  // Without -o the pages go to the working folder, which Start set to dir_, and their paths print
  // with a "./" prefix.
  EXPECT_EQ(Lines(split.out), (std::vector<std::string>{"./doc_1.bmp", "./doc_2.bmp"}));
  EXPECT_TRUE(fs::exists(dir_ + "/doc_2.bmp"));
}

// An unreadable page is dropped: the TIFF is still written from the good pages and its path
// printed, but the run exits with 1 and names the bad file on stderr.
TEST_F(CliUtilities, UnreadablePageIsLeftOutAndReported) {
  const std::string a = Bmp("a.bmp", 5, 5, RGB(0, 255, 0));
  const std::string broken = Broken("broken.bmp");
  Outcome o = Run({"bmp2tif", dir_ + "/doc.tif", a, broken});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.out), std::vector<std::string>{dir_ + "/doc.tif"});
  EXPECT_NE(o.err.find(broken + ": "), std::string::npos) << o.err;
}

TEST_F(CliUtilities, FailuresExitWithOneAndName) {
  // A missing input is reported as its path followed by the open error.
  Outcome missing = Run({"gif2bmp", dir_ + "/none.gif"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(dir_ + "/none.gif: Cannot open file"), std::string::npos) << missing.err;

  // bmp2gif given no BMP input at all fails with its fixed message and creates no output file.
  Outcome noBmp = Run({"bmp2gif", dir_ + "/o.gif", Picture("a.png")});
  EXPECT_EQ(noBmp.status, 1);
  EXPECT_NE(noBmp.err.find("列表中无bmp格式图片!"), std::string::npos) << noBmp.err;
  EXPECT_FALSE(fs::exists(dir_ + "/o.gif"));

  // When the only BMP cannot be read, nothing is written and no path is printed.
  Outcome firstFails = Run({"bmp2gif", dir_ + "/o.gif", Broken("x.bmp")});
  EXPECT_EQ(firstFails.status, 1);
  EXPECT_TRUE(firstFails.out.empty());
  EXPECT_FALSE(fs::exists(dir_ + "/o.gif"));
}

}  // namespace
}  // namespace sg::test
