// Replacing files: names as long as a name can be, the permission bits of
// the file replaced, links replaced rather than written through, and no
// temporary file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec/CodecFixtures.h"
#include "gfx/AtomicFile.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// lstat reports on a link itself, not its target. The 07777 mask keeps the permission bits plus
// setuid, setgid and sticky, and drops the file type; if lstat fails, st stays zeroed and 0 is
// returned.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}
// Sorted, so comparisons do not depend on the order the directory is listed in.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, NamesOfUpTo255BytesCanBeWritten) {
  test::TempDir dir;
  // 255 bytes is the longest name common Linux file systems accept. The empty folder at the end
  // shows that no temporary file remains.
  for (const std::size_t length : {248u, 254u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".bmp";
    WriteFileAtomically(dir.File(name), "abc", 3);
    EXPECT_EQ(Read(dir.File(name)), "abc");
    fs::remove(dir.File(name));
  }
  EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST(AtomicFile, ReplacingKeepsThePermissionBitsOfTheFileReplaced) {
  test::TempDir dir;
  const std::string path = dir.File("p.png");
  for (const unsigned mode : {0600u, 0640u, 0755u}) {
    SCOPED_TRACE(mode);
    WriteFileAtomically(path, "old", 3);
    ::chmod(path.c_str(), mode);
    // The second write replaces a file that already exists, so it must take over the mode just set
    // with chmod.
    WriteFileAtomically(path, "new", 3);
    EXPECT_EQ(ModeOf(path), mode);
    EXPECT_EQ(Read(path), "new");
  }
}

TEST(AtomicFile, ANewFileFollowsTheUmask) {
  test::TempDir dir;
  WriteFileAtomically(dir.File("n.png"), "x", 1);
  // A fresh file gets 0666 less the umask: with umask 022 that is 0644.
  EXPECT_EQ(ModeOf(dir.File("n.png")), 0666u & ~ProcessUmask());
}

TEST(AtomicFile, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  test::TempDir dir;
  WriteFileAtomically(dir.File("elsewhere.png"), "keep", 4);
  ::chmod(dir.File("elsewhere.png").c_str(), 0600);
  fs::create_symlink(dir.File("elsewhere.png"), dir.File("out.png"));
  WriteFileAtomically(dir.File("out.png"), "new", 3);
  EXPECT_FALSE(fs::is_symlink(dir.File("out.png")));
  EXPECT_EQ(Read(dir.File("out.png")), "new");
  EXPECT_EQ(Read(dir.File("elsewhere.png")), "keep");
  // The link is replaced by a regular file, and its target keeps its content; the new mode comes
  // from the umask, not from the target's 0600.
  EXPECT_EQ(ModeOf(dir.File("out.png")), 0666u & ~ProcessUmask()) << "not the link target's bits";
}

TEST(AtomicFile, NoTemporaryFileIsLeftWhetherCommittedOrNot) {
  test::TempDir dir;
  {
    // This file is dropped without Commit, so neither a.png nor its temporary file may remain.
    AtomicFile file(dir.File("a.png"));
    file.Write("half", 4);
    // The temporary file lies in the target's folder under "/.sg-" plus six characters; only the
    // length is checked.
    EXPECT_EQ(file.TempPath().size() - dir.Path().size(), std::string("/.sg-XXXXXX").size());
  }
  {
    AtomicFile file(dir.File("b.png"));
    file.Write("whole", 5);
    file.Commit();
  }
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"b.png"});
}

TEST(AtomicFile, AFolderThatCannotTakeFilesNamesTheTarget) {
  test::TempDir dir;
  try {
    // The folder does not exist, so the constructor throws, and its message names the intended
    // target.
    AtomicFile file(dir.File("missing/a.png"));
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("missing/a.png")), std::string::npos) << e.what();
  }
}

TEST(ProvisionalFile, MovesOverTheTargetKeepingItsBits) {
  test::TempDir dir;
  WriteFileAtomically(dir.File("t.png"), "old", 3);
  ::chmod(dir.File("t.png").c_str(), 0604);
  WriteFileAtomically(dir.File(".stage.png"), "new", 3);
  ProvisionalFile staged(dir.File(".stage.png"));
  // MoveTo takes over the target's 0604 mode, and the staged name is gone afterwards.
  staged.MoveTo(dir.File("t.png"));
  EXPECT_EQ(Read(dir.File("t.png")), "new");
  EXPECT_EQ(ModeOf(dir.File("t.png")), 0604u);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"t.png"});
}

}  // namespace
}  // namespace sg
