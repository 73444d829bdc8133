// sigilloro-cli batch as a subprocess: listing, failures, threads.
#include "cli/CliSupport.h"

namespace sg::test {
namespace {
TEST_F(CliTest, ListsWrittenPathsInListOrder) {
  Picture("img10.png");
  Picture("img2.png");
  Picture("img1.png");
  std::string single = Picture("z.png");
  // The folder expands in place, in natural order, between the single files, and the repeated
  // single file is listed once, so z.png comes first.
  Outcome o = Run({"batch", "-j", "1", "-o", dir_ + "/out", "-f", "png", single, dir_ + "/in", single});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/z.png", dir_ + "/out/img1.png", dir_ + "/out/img2.png",
                                                    dir_ + "/out/img10.png"}));
  EXPECT_TRUE(fs::exists(dir_ + "/out/img10.png"));
}

TEST_F(CliTest, DefaultOutputFolderIsOutputInTheCurrentFolder) {
  std::string p = Picture("a.png");
  // Without -o the output goes to "output" under the current folder, which the printed path shows
  // as "./output" while the file lands in dir_.
  Outcome o = Run({"batch", p});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{"./output/a.png"}));  // keep: PNG stays PNG
  EXPECT_TRUE(fs::exists(dir_ + "/output/a.png"));
}

TEST_F(CliTest, FormatFlagComesAfterSet) {
  std::string p = Picture("a.png");
  // -f jpg overrides the file type chosen by the earlier --set, and the later --set for the folder
  // still applies.
  Outcome o = Run({"batch", "--set", "output/type=1", "-f", "jpg", "--set", "output/dir=" + dir_ + "/s", p});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/s/a.jpg"}));
}

TEST_F(CliTest, SettingsFileGivesTheOptions) {
  std::string ini = dir_ + "/mine.ini";
  // The file's type=1 gives a ".bmp" output, and its trailing slash on dir does not double in the
  // printed path.
  std::ofstream(ini) << "[output]\ntype=1\ndir=" << dir_ << "/fromini/\n";
  Outcome o = Run({"batch", "--settings", ini, Picture("a.png")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/fromini/a.bmp"}));
}

TEST_F(CliTest, FirstFailureEndsTheRun) {
  std::vector<std::string> in = {Picture("a.png"), Broken("b.png"), Picture("c.png")};
  // Even with two threads the run stops at the broken file: a is written, c is not, the status is
  // 1 and there is one error line that starts with the failing path.
  Outcome o = Run({"batch", "-j", "2", "-o", dir_ + "/out", in[0], in[1], in[2]});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/a.png"}));
  ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
  EXPECT_EQ(Lines(o.err)[0].rfind(in[1] + ": ", 0), 0u) << o.err;
  EXPECT_FALSE(fs::exists(dir_ + "/out/c.png"));
}

TEST_F(CliTest, KeepGoingReportsEveryFailureAtTheEnd) {
  std::vector<std::string> in = {Broken("a.png"), Picture("b.png"), Broken("c.png"), dir_ + "/in/none.png"};
  // With --keep-going every input is tried; the failures, including a file that does not exist,
  // are reported in input order after the one success.
  Outcome o = Run({"batch", "--keep-going", "-o", dir_ + "/out", in[0], in[1], in[2], in[3]});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/b.png"}));
  std::vector<std::string> errors = Lines(o.err);
  ASSERT_EQ(errors.size(), 3u) << o.err;
  EXPECT_EQ(errors[0].rfind(in[0] + ": ", 0), 0u);
  EXPECT_EQ(errors[1].rfind(in[2] + ": ", 0), 0u);
  EXPECT_EQ(errors[2].rfind(in[3] + ": ", 0), 0u);
}

TEST_F(CliTest, ParallelOutputIsIdenticalToOneThread) {
  std::vector<std::string> args = {"batch", "-f", "jpg", "--set", "Water/image=1", "--set", "Water/word=1"};
  for (int i = 0; i < 6; ++i) Picture("p" + std::to_string(i) + ".png", i * 20);
  args.push_back(dir_ + "/in");
  auto run = [&](const std::string& threads, const std::string& out) {
    std::vector<std::string> a = args;
    // The thread count and output folder go right after "batch", so both runs share every other
    // argument.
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
    // Outputs must match byte for byte, in the same listed order, whatever the thread count.
    EXPECT_EQ(ReadAll(a[i]), ReadAll(b[i])) << a[i];
  }
  // Exactly six files confirm that the two-thread run wrote nothing extra.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/two"), fs::directory_iterator()), 6);
}

}  // namespace
}  // namespace sg::test
