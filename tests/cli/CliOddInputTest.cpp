// sigilloro-cli given what a careless user or an attacker would give it:
// pipes and folders where files belong, oversize settings files, huge text,
// long output names, outputs that collide, and a stop in the middle of a run.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "cli/CliSupport.h"

namespace sg::test {
namespace {

// One case of the parameterised suite. `name` labels the instance in test names and failure
// output, `make` creates the odd path inside the test folder, and `why` is a word the error
// message must contain.
struct OddPath {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // the odd path
  const char* why;                                          // part of the error
};
// Google Test finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes when a parameterised test fails.
void PrintTo(const OddPath& p, std::ostream* os) { *os << p.name; }

// Opening a named pipe for reading blocks until a writer opens it, and nothing here ever writes,
// so a command that tried to read this path would hang instead of failing.
std::string Fifo(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  ::mkfifo(path.c_str(), 0600);
  return path;
}

// The cases are two pipes with picture and metafile endings, a link to an endless device, and a
// folder named like a picture. The first two share the word "pipe".
const OddPath kOddPaths[] = {
    {"Pipe", [](const std::string& dir) { return Fifo(dir, "pipe.png"); }, "pipe"},
    {"PipeOfAMetafile", [](const std::string& dir) { return Fifo(dir, "pipe.wmf"); }, "pipe"},
    {"LinkToADevice",
     [](const std::string& dir) {
       // Reading /dev/zero never reaches an end, so a reader that reads until end of file would
       // never return.
       fs::create_symlink("/dev/zero", dir + "/zero.png");
       return dir + "/zero.png";
     },
     "device"},
    {"Folder",
     [](const std::string& dir) {
       fs::create_directories(dir + "/folder.png");
       return dir + "/folder.png";
     },
     "folder"},
};

// CliTest supplies dir_, Picture and Run, and WithParamInterface supplies GetParam with the
// current OddPath.
class OddPathTest : public CliTest, public ::testing::WithParamInterface<OddPath> {};

// Each must fail at once with a message naming the path and why, never wait
// on a pipe or read a device without end.
TEST_P(OddPathTest, AsWatermarkOrSettingsIsRefusedWithoutWaiting) {
  const std::string odd = GetParam().make(dir_);
  const std::string picture = Picture("a.png");
  // The same odd path is tried both as the watermark and as the settings file. args[3] is the
  // option name, so the trace shows which of the two failed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"batch", "-o", dir_ + "/out", "--watermark", odd, picture},
        std::vector<std::string>{"batch", "-o", dir_ + "/out", "--settings", odd, picture}}) {
    SCOPED_TRACE(args[3]);
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << o.err;
    // The message must name the path followed by ": " so the user can tell which argument was
    // rejected.
    EXPECT_NE(o.err.find(odd + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(GetParam().why), std::string::npos) << o.err;
  }
}

TEST_P(OddPathTest, AsInputIsRefusedWithoutWaiting) {
  const std::string odd = GetParam().make(dir_);
  // A folder is a valid input, because its pictures are added, so the Folder case has nothing to
  // refuse here and returns without checking.
  if (fs::is_directory(odd)) return;  // a folder as input adds its pictures
  const Outcome o = Run({"batch", "-o", dir_ + "/out", "-f", "bmp", odd});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find(GetParam().why), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Paths, OddPathTest, ::testing::ValuesIn(kOddPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, SettingsFileOverOneMegabyteIsRefused) {
  const std::string ini = dir_ + "/big.ini";
  {
    std::ofstream out(ini);
    out << "[output]\ntype=1\n";
    // 1 << 20 is 1 048 576, so 1 048 577 semicolons plus the header put the file just over one
    // mebibyte.
    out << std::string((1 << 20) + 1, ';') << "\n";
  }
  const Outcome o = Run({"batch", "-o", dir_ + "/out", "--settings", ini, Picture("a.png")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("larger than 1 MB"), std::string::npos) << o.err;
  // The refusal comes before any work, so not even the output folder may exist.
  EXPECT_FALSE(fs::exists(dir_ + "/out"));
}

TEST_F(CliTest, TextTooLargeForAnyPictureNamesTheOption) {
  const std::string p = Picture("a.png");
  // A font size of 60000 must fail and name the option, while 2000 below must succeed, so the
  // limit lies somewhere between those two sizes.
  const Outcome o = Run({"batch", "-o", dir_ + "/out", "--set", "word/font_size=60000", p});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("word/font_size"), std::string::npos) << o.err;
  // Large but possible: only the part on the picture is drawn.
  const Outcome big = Run({"batch", "-o", dir_ + "/out", "--set", "word/font_size=2000", p});
  EXPECT_EQ(big.status, 0) << big.err;
}

TEST_F(CliTest, OutputNamesOfUpTo255BytesAreWritten) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    // 251 characters plus ".png" make a 255-byte name, the usual longest file name on Linux. Both
    // the one-thread and the two-thread runs must write it.
    const std::string a = Picture(std::string(251, 'a') + ".png");
    const std::string b = Picture(std::string(251, 'b') + ".png");
    const Outcome o = Run({"batch", "-j", threads, "-o", dir_ + "/out" + threads, "-f", "png", a, b});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir_ + "/out" + threads + "/" + std::string(251, 'b') + ".png"));
  }
}

TEST_F(CliTest, ReplacedOutputsKeepTheirPermissionBits) {
  const std::string p = Picture("a.png");
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    fs::create_directories(dir_ + "/out");
    // The stale output is given mode 0600 before each run. Afterwards the mode must still be 0600
    // and the contents must have changed.
    std::ofstream(dir_ + "/out/a.png") << "old";
    ::chmod((dir_ + "/out/a.png").c_str(), 0600);
    const Outcome o = Run({"batch", "-j", threads, "-o", dir_ + "/out", p, Picture("b.png")});
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat st {};
    ::stat((dir_ + "/out/a.png").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadAll(dir_ + "/out/a.png"), "old");
  }
}

TEST_F(CliTest, SameOutputFromTwoSourcesWarnsAndTheLastStays) {
  // Both sources are named x.png but are drawn with different seeds, so they map to the same
  // out/x.bmp with different pictures.
  Picture("x.png", 0);
  fs::create_directories(dir_ + "/in2");
  const std::string first = dir_ + "/in/x.png";
  const std::string second = dir_ + "/in2/x.png";
  fs::copy_file(Picture("y.png", 90), second);
  const Outcome o = Run({"batch", "-j", "2", "-o", dir_ + "/out", "-f", "bmp", first, second});
  EXPECT_EQ(o.status, 0) << o.err;
  // The shared output is listed once on stdout, and stderr holds exactly one warning that starts
  // with that output and names both sources.
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/x.bmp"}));
  ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
  const std::string warning = Lines(o.err)[0];
  EXPECT_EQ(warning.rfind(dir_ + "/out/x.bmp: ", 0), 0u) << warning;
  EXPECT_NE(warning.find(first), std::string::npos) << warning;
  EXPECT_NE(warning.find(second), std::string::npos) << warning;
  // Running the second source alone gives the reference bytes, which show that the later source
  // wins even with two threads.
  const Outcome alone = Run({"batch", "-o", dir_ + "/alone", "-f", "bmp", second});
  EXPECT_EQ(ReadAll(dir_ + "/out/x.bmp"), ReadAll(dir_ + "/alone/x.bmp")) << "the last source's picture";
}

// Stopped while it writes, the run takes its temporary and staging files
// along; what it finished stays.
TEST_F(CliTest, InterruptRemovesPartialFilesAndKeepsFinishedOnes) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::vector<std::string> args = {SIGILLORO_CLI_PATH, "batch", "-j", "2", "-o", dir_ + "/out", "-f", "png"};
    // Ten large, busy pictures make the run last long enough to be caught mid-way. They are made
    // only once, and the second signal reuses them.
    for (int i = 0; i < 10; ++i) {
      const std::string path = dir_ + "/in/big" + std::to_string(i) + ".png";
      if (!fs::exists(path)) {
        sg::TBitmap bmp(1200, 900, sg::TPixelFormat::pf24bit);
        for (int y = 0; y < 900; ++y)
          for (int x = 0; x < 1200; ++x) bmp.SetPixel(x, y, sg::RGB((x * y + i) % 251, x % 256, (y * 7) % 256));
        sg::WritePngFile(bmp, path);
      }
      args.push_back(path);
    }
    // execv needs a null-terminated array of mutable char pointers, and std::string::data() is
    // non-const since C++17.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = dir_ + "/stdout";
    fs::remove(outPath);
    // The test uses fork and execv instead of Run so that it holds the child's pid and can signal
    // it while it is still writing.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(120);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::execv(argv[0], argv.data());
      // This line is reached only if execv failed. _exit leaves without running the forked copy of
      // the test's exit handlers or flushing its buffers.
      _exit(127);
    }
    // Once the first file is listed the run is in the middle of the others.
    for (int wait = 0; wait < 2000 && ReadAll(outPath).empty(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, sig);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    const std::vector<std::string> listed = Lines(ReadAll(outPath));
    EXPECT_FALSE(listed.empty());
    // Temporary and staging files have hidden names, so any dot-file left in the output folder
    // means the cleanup did not happen.
    for (const auto& entry : fs::directory_iterator(dir_ + "/out")) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.front(), '.') << "left behind: " << name;
    }
    for (const std::string& path : listed) EXPECT_TRUE(fs::exists(path)) << path;
    // The CLI may catch the signal and exit on its own, or die of it. The signal number is checked
    // only in the second case.
    if (WIFSIGNALED(wstatus)) {
      EXPECT_EQ(WTERMSIG(wstatus), sig);
    }
    // The output folder is emptied so that the second signal starts from nothing.
    fs::remove_all(dir_ + "/out");
  }
}

}  // namespace
}  // namespace sg::test
