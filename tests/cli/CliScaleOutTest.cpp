// sigilloro-cli batch spread over several processes: file lists, shards,
// resuming a killed run, the per-file report.
#include <signal.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "cli/CliSupport.h"

namespace sg::test {
namespace {

// Every file of a folder by name, with its bytes; hidden ones (temporary
// files a killed writer leaves) are not outputs.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  // A missing folder gives an empty map instead of letting directory_iterator throw, so the
  // comparisons fail cleanly. Hidden names are skipped as leftover temporaries.
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.front() != '.') files[name] = ReadAll(entry.path().string());
  }
  return files;
}

// Parse errors are recorded with EXPECT, so the test goes on. A line that is not an object yields
// an empty QJsonObject, in which every key reads as undefined.
QJsonObject ParseLine(const std::string& line) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  EXPECT_TRUE(doc.isObject()) << line;
  return doc.object();
}

// A missing or non-string value gives an empty string.
std::string Text(const QJsonObject& o, const char* key) { return o.value(key).toString().toStdString(); }

class ScaleOutTest : public CliTest {
 protected:
  // Twelve sources, two pairs of which write the same output name (last in
  // the list wins), listed one a line in `list`.
  std::vector<std::string> MakeSources() {
    std::vector<std::string> sources;
    // Ten sources p0 to p9 are drawn with seeds 0, 23, … 207. b/p3.png and b/p7.png then repeat
    // two of those names, so the 12 sources give 10 outputs.
    for (int i = 0; i < 10; ++i) sources.push_back(Picture("p" + std::to_string(i) + ".png", i * 23));
    fs::create_directories(dir_ + "/in/b");
    sources.push_back(MovedPicture("p3.png", "b", 200));
    sources.push_back(MovedPicture("p7.png", "b", 111));
    std::ofstream list(dir_ + "/list.txt");
    for (const auto& s : sources) list << s << "\n";
    return sources;
  }

  std::string MovedPicture(const std::string& name, const std::string& folder, int seed) {
    // The picture is first made under a tmp- name because Picture writes into dir_/in, where the
    // same name would overwrite the earlier source.
    std::string made = Picture("tmp-" + name, seed);
    std::string path = dir_ + "/in/" + folder + "/" + name;
    fs::rename(made, path);
    return path;
  }

  std::vector<std::string> BatchArgs(const std::string& out) {
    // One thread, PNG output and both marks on. The last two items, --files-from and the list, are
    // the ones the shard test strips with resize.
    return {"batch",
            "-j",
            "1",
            "-f",
            "png",
            "--set",
            "Water/word=1",
            "--set",
            "Water/image=1",
            "-o",
            dir_ + "/" + out,
            "--files-from",
            dir_ + "/list.txt"};
  }
};

TEST_F(ScaleOutTest, ShardsRunConcurrentlyWriteExactlyTheFilesOfOneRun) {
  MakeSources();
  Outcome one = Run(BatchArgs("one"));
  ASSERT_EQ(one.status, 0) << one.err;
  const auto expected = FolderContents(dir_ + "/one");
  ASSERT_EQ(expected.size(), 10u);
  // The same-named pairs hold the later source's picture.
  auto lastArgs = BatchArgs("last");
  // Dropping --files-from and the list leaves only the two later sources, whose outputs must match
  // the ones the full run kept.
  lastArgs.resize(lastArgs.size() - 2);
  lastArgs.insert(lastArgs.end(), {dir_ + "/in/b/p3.png", dir_ + "/in/b/p7.png"});
  ASSERT_EQ(Run(lastArgs).status, 0);
  EXPECT_EQ(expected.at("p3.png"), ReadAll(dir_ + "/last/p3.png"));
  EXPECT_EQ(expected.at("p7.png"), ReadAll(dir_ + "/last/p7.png"));
  // p3 and p2 come out different, so equal bytes elsewhere in this test really identify a picture.
  EXPECT_NE(expected.at("p3.png"), expected.at("p2.png"));

  // With 7 shards and 12 sources, some shards get only one or two files. All shards run at once
  // against the same output folder.
  for (int n : {1, 3, 7}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    const std::string out = "shards" + std::to_string(n);
    std::vector<pid_t> pids;
    for (int k = 0; k < n; ++k) {
      auto args = BatchArgs(out);
      args.insert(args.end(), {"--shard", std::to_string(k) + "/" + std::to_string(n)});
      pids.push_back(Start(args, out + "-" + std::to_string(k)));
    }
    std::set<std::string> listed;
    for (int k = 0; k < n; ++k) {
      Outcome o = Wait(pids[static_cast<std::size_t>(k)], out + "-" + std::to_string(k));
      EXPECT_EQ(o.status, 0) << o.err;
      // A failed insert means two shards listed the same output name. A same-named pair must
      // therefore end up written by only one shard.
      for (const auto& line : Lines(o.out)) EXPECT_TRUE(listed.insert(fs::path(line).filename()).second) << line;
    }
    EXPECT_EQ(listed.size(), 10u);
    EXPECT_EQ(FolderContents(dir_ + "/" + out), expected);
  }
}

TEST_F(ScaleOutTest, GnuParallelRecipeWithLocalSlotsWritesTheFilesOfOneRun) {
  MakeSources();
  ASSERT_EQ(Run(BatchArgs("one")).status, 0);
  std::string command;
  for (const std::string& arg : BatchArgs("par")) command += " '" + arg + "'";
  // Three slots on the local machine (":"), as the README's recipe runs nodes.
  command = "cd '" + dir_ + "' && seq 0 4 | parallel -j 3 --sshlogin 3/: '" + SIGILLORO_CLI_PATH + "'" + command +
            " --shard {}/5 --report '" + dir_ + "/report-{}.jsonl' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(FolderContents(dir_ + "/par"), FolderContents(dir_ + "/one"));
  std::size_t reported = 0;
  for (int k = 0; k < 5; ++k) reported += Lines(ReadAll(dir_ + "/report-" + std::to_string(k) + ".jsonl")).size();
  // The five reports together hold 12 lines, one for each source, including the two superseded
  // ones.
  EXPECT_EQ(reported, 12u);
}

TEST_F(ScaleOutTest, ShardIndexCountsFromZeroAndMustBeBelowTheCount) {
  std::string p = Picture("a.png");
  struct Case {
    const char* name;
    const char* shard;
    int status;
  } cases[] = {{"first of one", "0/1", 0}, {"last of three", "2/3", 0}, {"index equal to count", "3/3", 2},
               {"no shards", "0/0", 2},    {"negative", "-1/3", 2},     {"no slash", "1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run({"batch", "--shard", c.shard, "-o", dir_ + "/out", p}).status, c.status);
  }
}

TEST_F(ScaleOutTest, SkipExistingAfterAKilledRunCompletesTheSet) {
  // Forty pictures, written as JPEG. The reference run makes the same set in one uninterrupted go.
  for (int i = 0; i < 40; ++i) Picture("k" + std::to_string(i) + ".png", i);
  std::vector<std::string> args = {"batch", "-j", "1", "-f", "jpg", "-o", dir_ + "/out", dir_ + "/in"};
  Outcome reference = Run({"batch", "-f", "jpg", "-o", dir_ + "/ref", dir_ + "/in"});
  ASSERT_EQ(reference.status, 0) << reference.err;

  // Killed as soon as it has written a few files.
  pid_t pid = Start(args, "killed");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Start writes stdout to dir_/stdoutkilled, and this loop polls it for three listed files for up
  // to 60 seconds.
  while (Lines(ReadAll(dir_ + "/stdoutkilled")).size() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGKILL);
  Wait(pid, "killed");
  const std::size_t before = FolderContents(dir_ + "/out").size();
  ASSERT_GE(before, 3u);

  auto resume = args;
  // The flags are inserted right after "batch".
  resume.insert(resume.begin() + 1, {"--skip-existing", "--report", dir_ + "/report.jsonl"});
  Outcome o = Run(resume);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(FolderContents(dir_ + "/out"), FolderContents(dir_ + "/ref"));
  int skipped = 0, written = 0;
  for (const auto& line : Lines(ReadAll(dir_ + "/report.jsonl"))) {
    const std::string status = Text(ParseLine(line), "status");
    skipped += status == "skipped";
    written += status == "written";
  }
  EXPECT_GE(skipped, 3);
  EXPECT_EQ(skipped + written, 40);
  // Every file finished before the kill must be skipped, not rewritten, and every other file must
  // be written, giving 40 in all.
  EXPECT_EQ(static_cast<std::size_t>(skipped), before);
}

TEST_F(ScaleOutTest, SkipExistingGoesByModificationTimes) {
  std::string fresh = Picture("fresh.png"), stale = Picture("stale.png");
  fs::create_directories(dir_ + "/out");
  std::ofstream(dir_ + "/out/fresh.png") << "kept as it is";
  std::ofstream(dir_ + "/out/stale.png") << "older than its source";
  const auto now = fs::last_write_time(fresh);
  // The fresh output is set 5 seconds newer than its source and is kept. The stale one is set 5
  // seconds older and is rewritten, so it alone is listed.
  fs::last_write_time(dir_ + "/out/fresh.png", now + std::chrono::seconds(5));
  fs::last_write_time(dir_ + "/out/stale.png", now - std::chrono::seconds(5));
  Outcome o = Run({"batch", "--skip-existing", "-o", dir_ + "/out", fresh, stale});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(o.out), (std::vector<std::string>{dir_ + "/out/stale.png"}));
  EXPECT_EQ(ReadAll(dir_ + "/out/fresh.png"), "kept as it is");
  EXPECT_NE(ReadAll(dir_ + "/out/stale.png"), "older than its source");
}

TEST_F(ScaleOutTest, SkipExistingRunsOnlyTheLastSourceOfOneOutputName) {
  // Were the first writer of a.png run, a run killed before the second would
  // leave a file newer than both sources, and resuming would keep it.
  std::string first = Picture("a.png", 1);
  fs::create_directories(dir_ + "/in/b");
  std::string second = MovedPicture("a.png", "b", 99);
  ASSERT_EQ(Run({"batch", "-o", dir_ + "/ref", first, second}).status, 0);
  // The first pass writes into an empty folder and the second finds the output up to date. In both
  // passes the first source of a.png is reported as superseded, never run.
  for (const char* again : {"written", "skipped"}) {
    SCOPED_TRACE(again);
    // A report path of "-" sends the JSON lines to stdout, so o.out holds the report instead of
    // output paths.
    Outcome o = Run({"batch", "--skip-existing", "--report", "-", "-o", dir_ + "/out", first, second});
    ASSERT_EQ(o.status, 0) << o.err;
    // EXPECT_TRUE on the comparison avoids dumping binary PNG bytes into the failure message.
    EXPECT_TRUE(ReadAll(dir_ + "/out/a.png") == ReadAll(dir_ + "/ref/a.png"));
    std::vector<std::string> lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    EXPECT_EQ(Text(ParseLine(lines[0]), "status"), "superseded");
    EXPECT_EQ(Text(ParseLine(lines[1]), "status"), again);
  }
}

TEST_F(ScaleOutTest, ReportLinesParseAndMatchTheFilesWritten) {
  std::vector<std::string> in = {Picture("a.png"), Broken("b.png"), Picture("c.png")};
  std::string jpeg = dir_ + "/in/d.jpeg";  // keep: no row for .jpeg, nothing written
  fs::copy_file(in[0], jpeg);
  Outcome o =
      Run({"batch", "--keep-going", "--report", dir_ + "/r.jsonl", "-o", dir_ + "/out", in[0], in[1], in[2], jpeg});
  EXPECT_EQ(o.status, 1);
  std::vector<std::string> lines = Lines(ReadAll(dir_ + "/r.jsonl"));
  ASSERT_EQ(lines.size(), 4u);
  std::set<std::string> reportedOutputs;
  const char* statuses[] = {"written", "failed", "written", "no-output"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    QJsonObject line = ParseLine(lines[i]);
    const std::string source = i < 3 ? in[i] : jpeg;
    EXPECT_EQ(Text(line, "source"), source);
    EXPECT_EQ(Text(line, "status"), statuses[i]);
    EXPECT_EQ(line.value("input_bytes").toDouble(), static_cast<double>(fs::file_size(source)));
    EXPECT_GE(line.value("ms").toDouble(), 0.0);
    // A written row has its size matching the file on disk and a null error. A failed row repeats
    // its error text on stderr and has no output size. A no-output row has a null output.
    if (Text(line, "status") == "written") {
      const std::string output = Text(line, "output");
      reportedOutputs.insert(fs::path(output).filename());
      EXPECT_EQ(line.value("output_bytes").toDouble(), static_cast<double>(fs::file_size(output)));
      EXPECT_TRUE(line.value("error").isNull());
    } else if (Text(line, "status") == "failed") {
      EXPECT_FALSE(Text(line, "error").empty());
      EXPECT_NE(o.err.find(Text(line, "error")), std::string::npos) << o.err;
      EXPECT_TRUE(line.value("output_bytes").isNull());
    } else {
      EXPECT_TRUE(line.value("output").isNull());
    }
  }
  std::set<std::string> onDisk;
  for (const auto& [name, bytes] : FolderContents(dir_ + "/out")) onDisk.insert(name);
  // The files on disk are exactly the outputs of the rows marked written.
  EXPECT_EQ(onDisk, reportedOutputs);
}

TEST_F(ScaleOutTest, KeptJpegCodingFallbackIsSaidOncePerRunAndInEveryReportLine) {
  std::vector<std::string> jpegs;
  for (const char* name : {"a.jpg", "b.jpg"}) {
    TBitmap bmp(64, 48, TPixelFormat::pf24bit);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) bmp.SetPixel(x, y, RGB(x * 4, y * 5, 90));
    jpegs.push_back(dir_ + "/in/" + name);
    WriteJpegFile(bmp, jpegs.back(), 80);
  }
  // With cut 0 the kept JPEG coding needs no note. Cut 2 scales the picture, so it must be
  // re-encoded, which is said once on stderr and as a note containing "scales" in every report
  // row.
  for (const bool scale : {false, true}) {
    SCOPED_TRACE(scale ? "scaled: re-encoded" : "kept coding");
    std::vector<std::string> args = {"batch",
                                     "--set",
                                     "output/jpeg_mode=1",
                                     "--set",
                                     std::string("output/cut=") + (scale ? "2" : "0"),
                                     "-f",
                                     "jpg",
                                     "--report",
                                     dir_ + "/r.jsonl",
                                     "-o",
                                     dir_ + "/out",
                                     jpegs[0],
                                     jpegs[1]};
    Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Lines(o.err).size(), scale ? 1u : 0u) << o.err;
    if (scale) {
      EXPECT_NE(o.err.find("jpeg_mode"), std::string::npos) << o.err;
    }
    for (const auto& line : Lines(ReadAll(dir_ + "/r.jsonl"))) {
      const QJsonObject report = ParseLine(line);
      EXPECT_EQ(Text(report, "status"), "written");
      if (scale) {
        EXPECT_NE(Text(report, "note").find("scales"), std::string::npos) << line;
      } else {
        EXPECT_TRUE(report.value("note").isNull()) << line;
      }
    }
  }
}

TEST_F(ScaleOutTest, FilesFromReadsLinesOrNulSeparatedNamesFromStandardInput) {
  std::string a = Picture("a.png"), b = Picture("b.png");
  std::string odd = dir_ + "/in/two\nlines.png";  // only a NUL-separated list can name it
  fs::copy_file(a, odd);
  // The list mixes a CRLF ending, a blank line and a repeated b. The run must output b then a,
  // once each.
  std::ofstream(dir_ + "/lines.txt") << b << "\r\n\n" << a << "\n" << b << "\n";
  Outcome lines = Run({"batch", "-o", dir_ + "/l", "--files-from", "-"}, dir_ + "/lines.txt");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(Lines(lines.out), (std::vector<std::string>{dir_ + "/l/b.png", dir_ + "/l/a.png"}));

  std::ofstream(dir_ + "/nul.lst", std::ios::binary) << odd << '\0' << a << '\0';
  // -0 splits on NUL, so a name containing a newline passes through whole. The second argument of
  // Run is the file fed to standard input.
  Outcome nul = Run({"batch", "-0", "-o", dir_ + "/n", "--files-from", "-"}, dir_ + "/nul.lst");
  EXPECT_EQ(nul.status, 0) << nul.err;
  EXPECT_TRUE(fs::exists(dir_ + "/n/two\nlines.png"));
  EXPECT_TRUE(fs::exists(dir_ + "/n/a.png"));

  Outcome missing = Run({"batch", "-o", dir_ + "/m", "--files-from", dir_ + "/none.txt"});
  EXPECT_EQ(missing.status, 1);
  // A list file that cannot be read makes the run fail with 1 and a message that starts with the
  // list's path.
  EXPECT_EQ(missing.err.rfind(dir_ + "/none.txt: ", 0), 0u) << missing.err;
}

}  // namespace
}  // namespace sg::test
