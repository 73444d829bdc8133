/*
 * Runs RunBatch over real files in a fresh temporary folder. It checks the files written, the
 * order of host calls, and how errors, name clashes, folder creation and option changes during a
 * run are handled. RecordingHost turns each host call into a string, so a whole run compares as
 * one list. Each test picks an output type with Choose, builds sources with Picture or Broken,
 * runs the batch, and reads the outputs back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/Batch.h"
#include "codec/Writers.h"
#include "gfx/Exception.h"
#include "gfx/Picture.h"

namespace sg {
namespace {

namespace fs = std::filesystem;

// ---- Runs over real files ---------------------------------------------------

// Records every host call in order.
class RecordingHost : public RunHost {
 public:
  void ResultsCleared() override { calls.push_back("cleared"); }
  void ProgressStarted(int count) override { calls.push_back("progress " + std::to_string(count)); }
  // Positions arrive counted from 1 (the first file gives "file 0"), so this records the same
  // index that FileFailed gets.
  void ProgressAdvanced(int position) override { calls.push_back("file " + std::to_string(position - 1)); }
  void ResultAdded(const std::string& path) override { calls.push_back("result " + path); }
  bool FileFailed(int index, const std::string&, const std::exception& error) override {
    calls.push_back("failed " + std::to_string(index));
    errors.push_back(error.what());
    // false, the default, makes RunBatch stop and rethrow; true lets it go on with the next file.
    return keepGoing;
  }
  void ProgressEnded() override { calls.push_back("ended"); }
  void ShowMessage(const std::string& text) override { calls.push_back("message " + text); }

  bool keepGoing = false;
  std::vector<std::string> calls;
  std::vector<std::string> errors;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty string, so comparing two outputs does not throw.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BatchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sg-batch-XXXXXX";
    // mkdtemp writes the created name into pattern in place.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    in_ = dir_ + "/in/";
    out_ = dir_ + "/out/";
    fs::create_directories(in_);
    // Only the input folder is made here; the output folder is left for RunBatch to create.
    options_.SetText(Control::e_dir, out_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A small picture with a gradient, distinct per seed, in the format of
  // the name's extension.
  std::string Picture(const std::string& name, int seed = 0) {
    TBitmap bmp(40, 30, TPixelFormat::pf24bit);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) bmp.SetPixel(x, y, RGB(x * 6 + seed, y * 8, (x + y + seed * 7) % 256));
    std::string path = in_ + name;
    std::string lower = fs::path(name).extension().string();
    // Lowered so that "a.JPG" goes to the JPEG writer; any extension not listed goes to
    // SaveToFile.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == ".jpg" || lower == ".jpeg")
      SaveBitmapAsJpeg(bmp, path);
    else if (lower == ".png")
      WritePngFile(bmp, path);
    else if (lower == ".tif" || lower == ".tiff")
      WriteTiffFile(bmp, path);
    else
      bmp.SaveToFile(path);
    return path;
  }
  std::string Broken(const std::string& name) {
    std::string path = in_ + name;
    // Any extension will do: the bytes are text, so loading them fails unless the extension's
    // class ignores them, as HollowGraphic does.
    std::ofstream(path, std::ios::binary) << "not a picture at all";
    return path;
  }
  void Choose(int typeIndex) { options_.SetItemIndex(Control::cb_type, typeIndex); }

  std::string dir_, in_, out_;
  MemoryOptionSet options_;
  RecordingHost host_;
};

// Item indices of Control::cb_type; index 1 is used below for ".bmp".
constexpr int kKeep = 0, kPng = 4, kIco = 5;

TEST_F(BatchRunTest, KeepModeWritesOnlyTheTableFormats) {
  Choose(kKeep);
  std::vector<std::string> sources = {Picture("a.JPG"), Picture("b.jpeg"), Picture("c.tiff", 1), Picture("d.png", 2)};
  BatchResult result = RunBatch(sources, options_, host_);
  EXPECT_TRUE(result.started);
  // a.JPG comes out as a.jpg, while b.jpeg and c.tiff are stepped over with neither a result nor a
  // file.
  EXPECT_EQ(result.written, (std::vector<std::string>{out_ + "a.jpg", out_ + "d.png"}));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"cleared", "progress 4", "file 0", "result " + out_ + "a.jpg",
                                                   "file 1", "file 2", "file 3", "result " + out_ + "d.png", "ended"}));
  EXPECT_FALSE(fs::exists(out_ + "b.jpg"));
  EXPECT_FALSE(fs::exists(out_ + "c.tif"));
  // Two entries means nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 2);
}

TEST_F(BatchRunTest, IconRowWritesA32By32Icon) {
  Choose(kIco);
  std::vector<std::string> sources = {Picture("big.png")};
  BatchResult result = RunBatch(sources, options_, host_);
  ASSERT_EQ(result.written, (std::vector<std::string>{out_ + "big.ico"}));
  std::string bytes = ReadAll(out_ + "big.ico");
  // 22 bytes: a 6-byte header and one 16-byte directory entry.
  ASSERT_GE(bytes.size(), 22u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\1\0\1\0", 6));  // one icon image
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 32);            // width
  EXPECT_EQ(static_cast<unsigned char>(bytes[7]), 32);            // height
}

TEST_F(BatchRunTest, FirstErrorEndsTheRunKeepingWhatWasWritten) {
  Choose(kPng);
  std::vector<std::string> sources = {Picture("one.png"), Broken("two.png"), Picture("three.png")};
  // The host returns false for two.png, so the error leaves RunBatch only after ProgressEnded.
  EXPECT_THROW(RunBatch(sources, options_, host_), std::exception);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"cleared", "progress 3", "file 0", "result " + out_ + "one.png",
                                                   "file 1", "failed 1", "ended"}));
  EXPECT_TRUE(fs::exists(out_ + "one.png"));
  // three.png is never reached: there is no "file 2" call and no file.
  EXPECT_FALSE(fs::exists(out_ + "three.png"));
}

TEST_F(BatchRunTest, HostMayGoOnAfterAnError) {
  Choose(kPng);
  host_.keepGoing = true;
  std::vector<std::string> sources = {Picture("one.png"), Broken("two.png"), Picture("three.png")};
  BatchResult result = RunBatch(sources, options_, host_);
  // The broken file is counted, not listed, and three.png is still written.
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.written, (std::vector<std::string>{out_ + "one.png", out_ + "three.png"}));
}

TEST_F(BatchRunTest, ExistingOutputIsReplacedWithoutAsking) {
  Choose(kPng);
  fs::create_directories(out_);
  // No host call asks about this file; its old content is replaced by a PNG, as the signature
  // check shows.
  std::ofstream(out_ + "a.png") << "old";
  std::vector<std::string> sources = {Picture("a.png")};
  RunBatch(sources, options_, host_);
  std::string bytes = ReadAll(out_ + "a.png");
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(BatchRunTest, EqualOutputNamesListedOnceAndLastWins) {
  Choose(kPng);
  fs::create_directories(in_ + "x");
  fs::create_directories(in_ + "y");
  // Both Photo.png sources map to out/Photo.png; photo.png differs only by case.
  std::vector<std::string> sources = {Picture("x/Photo.png", 1), Picture("y/Photo.png", 2), Picture("y/photo.png", 3)};
  BatchResult result = RunBatch(sources, options_, host_);
  // "Photo" and "photo" are two files here.
  EXPECT_EQ(result.written, (std::vector<std::string>{out_ + "Photo.png", out_ + "photo.png"}));
  MemoryOptionSet single = options_;
  single.SetText(Control::e_dir, dir_ + "/single/");
  // Writing y/Photo.png alone elsewhere shows that the shared output holds the later source (seed
  // 2), not the one from x.
  RunBatch({sources[1]}, single, host_);
  EXPECT_EQ(ReadAll(out_ + "Photo.png"), ReadAll(dir_ + "/single/Photo.png"));
}

TEST_F(BatchRunTest, FolderIsCreatedWithItsParents) {
  Choose(kPng);
  // The text has no trailing separator, yet the output lands inside c.
  options_.SetText(Control::e_dir, dir_ + "/a/b/c");
  BatchResult result = RunBatch({Picture("p.png")}, options_, host_);
  EXPECT_EQ(result.written, (std::vector<std::string>{dir_ + "/a/b/c/p.png"}));
}

TEST_F(BatchRunTest, UncreatableFolderShowsTheMessageOnly) {
  Choose(kPng);
  // A plain file where a folder of the path should be makes creating the folder fail.
  std::ofstream(dir_ + "/plain") << "a file, not a folder";
  options_.SetText(Control::e_dir, dir_ + "/plain/sub/");
  BatchResult result = RunBatch({Picture("p.png")}, options_, host_);
  EXPECT_FALSE(result.started);
  // Only the message is shown: no cleared, progress or ended call, and started stays false.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"message 输出路径不存在!"}));
}

TEST_F(BatchRunTest, EmptyListDoesNothing) {
  options_.SetText(Control::e_dir, dir_ + "/never");
  BatchResult result = RunBatch({}, options_, host_);
  EXPECT_FALSE(result.started);
  EXPECT_TRUE(host_.calls.empty());
  // With no sources, the folder text is not used to create anything.
  EXPECT_FALSE(fs::exists(dir_ + "/never"));
}

TEST_F(BatchRunTest, EmptyFolderTextCannotBeCreated) {
  options_.SetText(Control::e_dir, "");
  // An empty text throws EFileError before any host call, unlike the uncreatable path, which only
  // shows a message.
  EXPECT_THROW(RunBatch({Picture("p.png")}, options_, host_), EFileError);
  EXPECT_TRUE(host_.calls.empty());
}

// A graphic that paints nothing where it is drawn, as an enhanced metafile
// without a background does.
class HollowGraphic : public TGraphic {
 public:
  // Must match the name given to RegisterFileFormat and UnregisterGraphicClass.
  std::string ClassName() const override { return "THollowTest"; }
  int Width() const override { return 40; }
  int Height() const override { return 30; }
  // Draws nothing, so the written bitmap shows only the background RunBatch gives it.
  void Draw(TCanvas&, const TRect&) const override {}
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<HollowGraphic>(); }
  void LoadFromStream(std::istream&) override {}
};

TEST_F(BatchRunTest, NothingOfOneFileShowsThroughTheNext) {
  // Ties the "hollow" extension to HollowGraphic, so Broken's text loads without error.
  TPicture::RegisterFileFormat("hollow", "test", "THollowTest", [] { return std::make_unique<HollowGraphic>(); });
  Choose(1);  // ".bmp"
  std::vector<std::string> sources = {Picture("a.png", 5), Broken("b.hollow")};
  BatchResult result = RunBatch(sources, options_, host_);
  // Unregistered before any ASSERT can return, so later tests do not see the format.
  TPicture::UnregisterGraphicClass("THollowTest");
  ASSERT_EQ(result.written.size(), 2u);
  TPicture written;
  written.LoadFromFile(out_ + "b.bmp");
  TBitmap b;
  written.Graphic()->AssignTo(b);
  ASSERT_EQ(b.Width(), 40);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(b.GetPixel(x, y), clWhite) << x << "," << y;
}

// Options read per file: a change made while the run pumps applies to the
// files after it.
class ChangingHost : public RecordingHost {
 public:
  explicit ChangingHost(MemoryOptionSet& options) : options_(options) {}
  void ProgressAdvanced(int position) override {
    // Position 2 comes before the second file's options are read, so b.png comes out as b.bmp.
    if (position == 2) options_.SetItemIndex(Control::cb_type, 1);  // ".bmp"
  }

 private:
  MemoryOptionSet& options_;
};

TEST_F(BatchRunTest, OptionChangedDuringTheRunAppliesToLaterFiles) {
  Choose(kPng);
  ChangingHost host(options_);
  BatchResult result = RunBatch({Picture("a.png"), Picture("b.png")}, options_, host);
  EXPECT_EQ(result.written, (std::vector<std::string>{out_ + "a.png", out_ + "b.bmp"}));
}

TEST_F(BatchRunTest, ThreadsGiveTheSameFilesAndCalls) {
  options_.SetChecked(Control::ckb_image, true);
  options_.SetChecked(Control::ckb_word, true);
  std::vector<std::string> sources;
  for (int i = 0; i < 7; ++i) sources.push_back(Picture("p" + std::to_string(i) + ".png", i));
  sources.push_back(Picture("p1.jpg", 9));  // same output name as p1.png, written later
  sources.push_back(Broken("zz.png"));
  sources.push_back(Picture("after.png"));

  auto run = [&](int threads, const std::string& folder) {
    MemoryOptionSet options = options_;
    options.SetText(Control::e_dir, folder);
    options.SetItemIndex(Control::cb_type, kPng);
    RecordingHost host;
    // Each run ends with the error of zz.png, since RecordingHost stops at the first failure.
    EXPECT_THROW(RunBatch(sources, options, host, threads), std::exception);
    // The host is returned by value, so its calls and errors outlive the run.
    return host;
  };
  RecordingHost one = run(1, dir_ + "/one/");
  RecordingHost three = run(3, dir_ + "/three/");

  auto strip = [&](std::vector<std::string> calls, const std::string& folder) {
    for (auto& call : calls)
      if (auto at = call.find(folder); at != std::string::npos) call.replace(at, folder.size(), "OUT/");
    return calls;
  };
  EXPECT_EQ(strip(one.calls, dir_ + "/one/"), strip(three.calls, dir_ + "/three/"));
  EXPECT_EQ(strip(one.errors, dir_ + "/one/"), strip(three.errors, dir_ + "/three/"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ + "/three/")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"p0.png", "p1.png", "p2.png", "p3.png", "p4.png", "p5.png",
                                             "p6.png"}));  // no staging file left, "after" not written
  // Each file must be byte-equal in both runs, p1.png included, whose two sources share one output
  // name.
  for (const auto& name : names) EXPECT_EQ(ReadAll(dir_ + "/one/" + name), ReadAll(dir_ + "/three/" + name)) << name;
}

TEST_F(BatchRunTest, ThreadsReportAWriteErrorAsOneThreadDoes) {
  Choose(kPng);
  std::vector<std::string> sources = {Picture("a.png"), Picture("b.png", 3)};
  auto errorOf = [&](int threads, const std::string& folder) {
    // A folder named b.png stands where the output file should go, so writing it fails.
    fs::create_directories(folder + "/b.png");  // a folder where the output goes
    MemoryOptionSet options = options_;
    options.SetText(Control::e_dir, folder);
    RecordingHost host;
    EXPECT_THROW(RunBatch(sources, options, host, threads), EFileError);
    // Exactly one FileFailed call is made, while EFileError also comes out of RunBatch.
    EXPECT_EQ(host.errors.size(), 1u);
    // Guarded so that an empty list fails the check above rather than indexing out of range.
    std::string text = host.errors.empty() ? "" : host.errors[0];
    if (auto at = text.find(folder); at != std::string::npos) text.replace(at, folder.size(), "OUT");
    return text;
  };
  std::string one = errorOf(1, dir_ + "/one");
  EXPECT_NE(one.find("OUT/b.png"), std::string::npos) << one;
  // Two threads give the same message text once the folder is masked.
  EXPECT_EQ(errorOf(2, dir_ + "/two"), one);
  // a.png is still written despite the failure of b.png.
  EXPECT_TRUE(fs::exists(dir_ + "/two/a.png"));
  for (const auto& entry : fs::directory_iterator(dir_ + "/two"))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

}  // namespace
}  // namespace sg
