// sigilloro-cli as a subprocess: what a script sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "codec/Writers.h"
#include "gfx/Bitmap.h"

namespace {

namespace fs = std::filesystem;

// Result of one run: the exit code, or -1 when the child did not exit normally (for example,
// killed by a signal), plus everything it wrote to stdout and stderr.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file in binary mode. A missing file yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits on '\n' and drops the newline. A trailing newline adds no empty last line, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place. The buffer must therefore be writable, and afterwards
    // it holds the created path.
    char pattern[] = "/tmp/sg-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/config");
    fs::create_directories(dir_ + "/in");
    // Never the user's own settings file.
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Outcome Run(const std::vector<std::string>& args) {
    // argv[0] is the built program. The char* pointers point into all, which stays alive until
    // execv has run.
    std::vector<std::string> all = {SIGILLORO_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Both streams go to files rather than pipes, so the parent can wait first and read afterwards
    // without the child ever blocking on a full pipe.
    std::string outPath = dir_ + "/stdout", errPath = dir_ + "/stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child runs inside the test directory, so relative defaults such as ./output land
      // there.
      if (::chdir(dir_.c_str()) != 0) _exit(127);
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      // Reached only if execv failed, and 127 then shows up as the run's status.
      _exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    Outcome o;
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // Read after waitpid, when the child has finished. Each Run truncates both files, so an
    // Outcome holds only its own run.
    o.out = ReadAll(outPath);
    o.err = ReadAll(errPath);
    return o;
  }

  // Writes a 48 x 36 gradient PNG under in/. The seed shifts red and blue, so pictures made with
  // different seeds differ.
  std::string Picture(const std::string& name, int seed = 0) {
    sg::TBitmap bmp(48, 36, sg::TPixelFormat::pf24bit);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 48; ++x) bmp.SetPixel(x, y, sg::RGB(x * 5 + seed, y * 7, (x * y + seed) % 256));
    std::string path = dir_ + "/in/" + name;
    sg::WritePngFile(bmp, path);
    return path;
  }
  // Plain text under a picture's name, so decoding it as an image fails.
  std::string Broken(const std::string& name) {
    std::string path = dir_ + "/in/" + name;
    std::ofstream(path) << "no picture";
    return path;
  }

  std::string dir_;
};

TEST_F(CliTest, ListsWrittenPathsInListOrder) {
  Picture("img10.png");
  Picture("img2.png");
  Picture("img1.png");
  std::string single = Picture("z.png");
  // single is given twice with the folder between. The expected output lists z.png once, then the
  // folder's files ordered by number (1, 2, 10) rather than by text.
  Outcome o = Run({"batch", "-j", "1", "-o", dir_ + "/out", "-f", "png", single, dir_ + "/in", single});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/z.png", dir_ + "/out/img1.png",
                                                    dir_ + "/out/img2.png", dir_ + "/out/img10.png"}));
  EXPECT_TRUE(fs::exists(dir_ + "/out/img10.png"));
}

TEST_F(CliTest, DefaultOutputFolderIsOutputInTheCurrentFolder) {
  std::string p = Picture("a.png");
  Outcome o = Run({"batch", p});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{"./output/a.png"}));  // keep: PNG stays PNG
  EXPECT_TRUE(fs::exists(dir_ + "/output/a.png"));
}

TEST_F(CliTest, FormatFlagComesAfterSet) {
  std::string p = Picture("a.png");
  // output/type=1 alone gives .bmp (see the settings-file test). Here -f jpg still decides the
  // format even though it comes before the second --set.
  Outcome o = Run({"batch", "--set", "output/type=1", "-f", "jpg", "--set", "output/dir=" + dir_ + "/s", p});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/s/a.jpg"}));
}

TEST_F(CliTest, SettingsFileGivesTheOptions) {
  std::string ini = dir_ + "/mine.ini";
  // The dir value ends with a slash, yet the printed path has a single one.
  std::ofstream(ini) << "[output]\ntype=1\ndir=" << dir_ << "/fromini/\n";
  Outcome o = Run({"batch", "--settings", ini, Picture("a.png")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/fromini/a.bmp"}));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

// Combines the temp-directory fixture with one UsageCase parameter per test.
class CliUsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, ExitsWithTwo) {
  Outcome o = Run(GetParam().args);
  // Usage errors exit with 2, unlike the 1 of a failed picture, and write only to stderr.
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_FALSE(o.err.empty());
  EXPECT_TRUE(o.out.empty());
}

// The lambda at the end turns each case's name into the test name, so names must stay valid gtest
// names: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Usage, CliUsageTest,
    ::testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"stamp", "x.png"}},
                      UsageCase{"NoInput", {"batch", "-o", "out"}},
                      UsageCase{"UnknownOption", {"batch", "--fast", "x.png"}},
                      UsageCase{"UnknownFormat", {"batch", "-f", "webp", "x.png"}},
                      UsageCase{"MissingValue", {"batch", "x.png", "-o"}},
                      UsageCase{"ZeroThreads", {"batch", "-j", "0", "x.png"}},
                      UsageCase{"SetWithoutKey", {"batch", "--set", "label", "x.png"}},
                      UsageCase{"SetUnknownKey", {"batch", "--set", "word/size=3", "x.png"}},
                      UsageCase{"SetNotANumber", {"batch", "--set", "image/Transparent=lots", "x.png"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, HelpExitsWithZero) {
  Outcome o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("batch"), std::string::npos);
  Outcome b = Run({"batch", "--help"});
  EXPECT_EQ(b.status, 0);
  EXPECT_NE(b.out.find("--keep-going"), std::string::npos);
}

TEST_F(CliTest, FirstFailureEndsTheRun) {
  std::vector<std::string> in = {Picture("a.png"), Broken("b.png"), Picture("c.png")};
  // Even with two workers, nothing after the failing b.png is written, and only a.png is listed.
  Outcome o = Run({"batch", "-j", "2", "-o", dir_ + "/out", in[0], in[1], in[2]});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/a.png"}));
  ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
  EXPECT_EQ(Lines(o.err)[0].rfind(in[1] + ": ", 0), 0u) << o.err;
  EXPECT_FALSE(fs::exists(dir_ + "/out/c.png"));
}

TEST_F(CliTest, KeepGoingReportsEveryFailureAtTheEnd) {
  // A missing file counts as a failure just like an unreadable one. The errors come out after the
  // work, in input order.
  std::vector<std::string> in = {Broken("a.png"), Picture("b.png"), Broken("c.png"), dir_ + "/in/none.png"};
  Outcome o = Run({"batch", "--keep-going", "-o", dir_ + "/out", in[0], in[1], in[2], in[3]});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/b.png"}));
  std::vector<std::string> errors = Lines(o.err);
  ASSERT_EQ(errors.size(), 3u) << o.err;
  EXPECT_EQ(errors[0].rfind(in[0] + ": ", 0), 0u);
  EXPECT_EQ(errors[1].rfind(in[2] + ": ", 0), 0u);
  EXPECT_EQ(errors[2].rfind(in[3] + ": ", 0), 0u);
}

TEST_F(CliTest, UncreatableOutputFolder) {
  // A regular file in the way makes the output folder impossible to create. The test looks for the
  // program's own fixed message text.
  std::ofstream(dir_ + "/file") << "x";
  Outcome o = Run({"batch", "-o", dir_ + "/file/out", Picture("a.png")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("输出路径不存在!"), std::string::npos) << o.err;
}

TEST_F(CliTest, ParallelOutputIsIdenticalToOneThread) {
  // Both watermarks are switched on, so the byte comparison below also covers marked output.
  std::vector<std::string> args = {"batch", "-f", "jpg", "--set", "Water/image=1", "--set", "Water/word=1"};
  for (int i = 0; i < 6; ++i) Picture("p" + std::to_string(i) + ".png", i * 20);
  args.push_back(dir_ + "/in");
  auto run = [&](const std::string& threads, const std::string& out) {
    std::vector<std::string> a = args;
    // Inserted right after "batch", so the command word stays first.
    a.insert(a.begin() + 1, {"-j", threads, "-o", dir_ + "/" + out});
    return Run(a);
  };
  Outcome one = run("1", "one");
  Outcome two = run("2", "two");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  std::vector<std::string> a = Lines(one.out), b = Lines(two.out);
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(b.size(), 6u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(fs::path(a[i]).filename(), fs::path(b[i]).filename());
    // The outputs of the two runs must be byte for byte the same, pair by pair in list order.
    EXPECT_EQ(ReadAll(a[i]), ReadAll(b[i])) << a[i];
  }
  // Exactly six entries in two/, so the parallel run left no extra or temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/two"), fs::directory_iterator()), 6);
}

TEST_F(CliTest, SampleWritesTheMarkedSample) {
  Outcome o = Run({"sample", "-o", dir_ + "/s", "-f", "bmp"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/s/sample.bmp"}));
  // A BMP file starts with the two bytes BM.
  EXPECT_EQ(ReadAll(dir_ + "/s/sample.bmp").substr(0, 2), "BM");
}

}  // namespace
