// sigilloro-cli as a subprocess: command line, help, exit status.
#include "cli/CliSupport.h"

namespace sg::test {
namespace {

// One command line the tool must refuse as misuse; name becomes the test's name in listings.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

class CliUsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// Exit status 2 is the misuse code: the tool must explain itself on stderr and print nothing on
// stdout.
TEST_P(CliUsageTest, ExitsWithTwo) {
  Outcome o = Run(GetParam().args);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_FALSE(o.err.empty());
  EXPECT_TRUE(o.out.empty());
}

// x.png is never created, and every case names a command line the tool must reject with status 2.
INSTANTIATE_TEST_SUITE_P(Usage, CliUsageTest,
                         ::testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"stamp", "x.png"}},
                                           UsageCase{"NoInput", {"batch", "-o", "out"}},
                                           UsageCase{"UnknownOption", {"batch", "--fast", "x.png"}},
                                           UsageCase{"UnknownFormat", {"batch", "-f", "webp", "x.png"}},
                                           UsageCase{"MissingValue", {"batch", "x.png", "-o"}},
                                           UsageCase{"ZeroThreads", {"batch", "-j", "0", "x.png"}},
                                           UsageCase{"SetWithoutKey", {"batch", "--set", "label", "x.png"}},
                                           UsageCase{"SetUnknownKey", {"batch", "--set", "word/sizes=3", "x.png"}},
                                           UsageCase{"SetNotANumber",
                                                     {"batch", "--set", "image/Transparent=lots", "x.png"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Help goes to stdout with status 0, both for the tool as a whole and for the batch command alone.
TEST_F(CliTest, HelpExitsWithZero) {
  Outcome o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("batch"), std::string::npos);
  Outcome b = Run({"batch", "--help"});
  EXPECT_EQ(b.status, 0);
  EXPECT_NE(b.out.find("--keep-going"), std::string::npos);
}

TEST_F(CliTest, VersionExitsWithZero) {
  Outcome o = Run({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.err.empty()) << o.err;
  // rfind at position 0 checks that the output starts with the program name and a space, and the
  // next check allows exactly one line.
  EXPECT_EQ(o.out.rfind("sigilloro-cli ", 0), 0u) << o.out;
  EXPECT_EQ(Lines(o.out).size(), 1u) << o.out;
}

// A plain file sits where the output folder's parent should be, so creating dir_/file/out must
// fail; this is a run failure, status 1, and not misuse.
TEST_F(CliTest, UncreatableOutputFolder) {
  std::ofstream(dir_ + "/file") << "x";
  Outcome o = Run({"batch", "-o", dir_ + "/file/out", Picture("a.png")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("输出路径不存在!"), std::string::npos) << o.err;
}

// sample takes no input file; it writes one picture named sample.<format> into the -o folder and
// prints that path alone.
TEST_F(CliTest, SampleWritesTheMarkedSample) {
  Outcome o = Run({"sample", "-o", dir_ + "/s", "-f", "bmp"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/s/sample.bmp"}));
  // BMP files begin with the bytes "BM".
  EXPECT_EQ(ReadAll(dir_ + "/s/sample.bmp").substr(0, 2), "BM");
}

}  // namespace
}  // namespace sg::test
