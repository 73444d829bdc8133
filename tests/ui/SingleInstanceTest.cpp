// One instance per user, with real processes: a second start ends at once
// with status 0 while the first runs, hands its files to the first, and a
// killed first instance does not block the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "WindowFixture.h"
#include "app/ui/FileHandoff.h"
#include "app/ui/SingleInstance.h"

namespace sg::test {
namespace {

// Whether some process holds the lock on `path`.
bool LockHeld(const std::string& path) {
  // Opening without O_CREAT means a missing lock file counts as not held, so probing never creates
  // the file itself; O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // A non-blocking exclusive flock fails with EWOULDBLOCK only while another open file description
  // holds the lock; any other error counts as not held, and a lock this probe does get is released
  // by the close just below.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Polls every 5 ms for up to 4000 rounds, about 20 s plus probe time, and returns false as soon as
// the child has exited, so a start that crashes fails at once instead of waiting out the bound.
bool WaitForLock(const std::string& path, QProcess& holder) {
  for (int i = 0; i < 4000; ++i) {
    if (LockHeld(path)) return true;
    if (holder.state() == QProcess::NotRunning) return false;
    QThread::msleep(5);
  }
  return false;
}

class ProgramInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    const QString root = temp_.path();
    // The program makes its output folder beside itself: run a copy in our folder.
    program_ = root + "/prog/sigilloro";
    QDir().mkpath(root + "/prog");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SIGILLORO_PROGRAM_PATH), program_));
    QDir().mkpath(root + "/runtime");
    // The runtime folder is owner-only, as the user's own runtime folder normally is.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    // Runtime, config and home all point into the temporary root, so the lock and settings of
    // these runs stay apart from the user's and from other runs.
    env_.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env_.insert("XDG_CONFIG_HOME", root + "/config");
    env_.insert("HOME", root);
    // WaitForLock only succeeds if the program locks this very path inside the runtime folder set
    // above.
    lock_ = (root + "/runtime/zizuza_Sigilloro").toStdString();
    root_ = root.toStdString();
  }

  void TearDown() override {
    for (auto* p : {&first_, &second_, &third_}) {
      if (p->state() != QProcess::NotRunning) {
        // The child is killed and reaped here because the members are destroyed after TearDown,
        // with temp_ going before the QProcess objects, so the folder the program runs from would
        // otherwise be removed under a live process.
        p->kill();
        p->waitForFinished(10000);
      }
    }
  }

  void Launch(QProcess& p, const QStringList& args = {}) {
    p.setProcessEnvironment(env_);
    p.start(program_, args);
    // An ASSERT in this void helper ends only the helper; the calling test goes on after a failed
    // start.
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  QProcess first_, second_, third_;
  std::string lock_;
  std::string root_;

 private:
  QTemporaryDir temp_;
  QString program_;
  QProcessEnvironment env_;
};

TEST_F(ProgramInstances, SecondStartEndsAtOnceWhileTheFirstRuns) {
  Launch(first_);
  // Waiting for the lock, not just for the start, ensures the first instance owns it before the
  // second one runs; otherwise both could race for it.
  ASSERT_TRUE(WaitForLock(lock_, first_));
  Launch(second_);
  ASSERT_TRUE(second_.waitForFinished(30000));
  EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_TRUE(second_.readAllStandardOutput().isEmpty());
  EXPECT_EQ(first_.state(), QProcess::Running);
  // The lock is still held after the second start ends, so that start neither took nor released
  // it.
  EXPECT_TRUE(LockHeld(lock_));
}

TEST_F(ProgramInstances, StartAfterTheFirstWasKilled) {
  Launch(first_);
  ASSERT_TRUE(WaitForLock(lock_, first_));
  first_.kill();  // SIGKILL: no clean-up runs
  ASSERT_TRUE(first_.waitForFinished(10000));
  // The lock is released when the process dies, so a leftover lock file without a holder must not
  // stop the next start.
  EXPECT_FALSE(LockHeld(lock_));
  Launch(third_);
  EXPECT_TRUE(WaitForLock(lock_, third_)) << "the new instance did not start";
  EXPECT_EQ(third_.state(), QProcess::Running);
}

TEST_F(ProgramInstances, SecondStartWithFilesHandsThemToTheRunningOne) {
  // The test plays the running instance: it holds the lock and listens.
  SingleInstance running(lock_);
  ASSERT_TRUE(running.Acquired());
  FileHandoffServer server(HandoffSocketPath(lock_));
  ASSERT_TRUE(server.Listening());
  QStringList arrived;
  QObject::connect(&server, &FileHandoffServer::FilesArrived, [&](const QStringList& paths) { arrived += paths; });
  WriteFile(root_ + "/pics/a.png", "x");
  WriteFile(root_ + "/pics/b c.jpg", "x");
  // The working directory makes the relative "a.png" resolve inside the pics folder.
  second_.setWorkingDirectory(QString::fromStdString(root_ + "/pics"));
  Launch(second_, {"a.png", QString::fromStdString(root_ + "/pics/b c.jpg"), QString::fromStdString(root_ + "/pics")});
  // Events are pumped here because the server lives in this process and only accepts and reads
  // while its event loop runs.
  ASSERT_TRUE(PumpUntil([&] { return second_.state() == QProcess::NotRunning && !arrived.isEmpty(); }));
  EXPECT_EQ(second_.exitCode(), 0) << second_.readAllStandardError().toStdString();
  const QString pics = QString::fromStdString(root_ + "/pics");
  EXPECT_EQ(arrived, (QStringList{pics + "/a.png", pics + "/b c.jpg", pics}));
}

TEST_F(ProgramInstances, SecondStartWithoutFilesSendsNothing) {
  SingleInstance running(lock_);
  ASSERT_TRUE(running.Acquired());
  FileHandoffServer server(HandoffSocketPath(lock_));
  bool arrived = false;
  QObject::connect(&server, &FileHandoffServer::FilesArrived, [&] { arrived = true; });
  Launch(second_);
  ASSERT_TRUE(PumpUntil([&] { return second_.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_TRUE(second_.readAllStandardOutput().isEmpty());
  // A few more event rounds give a late delivery the chance to show up before asserting that none
  // came.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(arrived);
}

TEST_F(ProgramInstances, VersionIsPrintedEvenWhileAnInstanceRuns) {
  SingleInstance running(lock_);
  ASSERT_TRUE(running.Acquired());
  // The lock is held, yet --version must still print and exit with status 0.
  Launch(second_, {"--version"});
  ASSERT_TRUE(second_.waitForFinished(30000));
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_EQ(second_.readAllStandardOutput().toStdString(), "sigilloro " SIGILLORO_VERSION "\n");
}

struct CommandLineCase {
  const char* name;
  QStringList args;
  // An empty entry stands for the test folder itself.
  QStringList files;    // relative to the test folder
  QStringList missing;  // as given
};

class CommandLineFilesTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineFilesTest, TakesExistingPathsMadeAbsolute) {
  QTemporaryDir temp;
  const QString dir = temp.path();
  for (const char* name : {"a.png", "-dash.png", "sub/b.gif"}) WriteFile((dir + "/" + name).toStdString(), "x");
  QStringList missing;
  const QStringList files = CommandLineFiles(GetParam().args, dir, &missing);
  QStringList expected;
  for (const QString& f : GetParam().files) expected << (f.isEmpty() ? dir : dir + "/" + f);
  EXPECT_EQ(files, expected);
  EXPECT_EQ(missing, GetParam().missing);
}

// OptionsAreNotFiles drops "-dash.png" although the file exists, while after "--" it is kept; a
// missing path is reported as given, not made absolute; "sub/../a.png" comes back as the folder's
// "a.png".
INSTANTIATE_TEST_SUITE_P(
    Program, CommandLineFilesTest,
    ::testing::Values(CommandLineCase{"RelativeFileAndFolder", {"a.png", "sub", "."}, {"a.png", "sub", ""}, {}},
                      CommandLineCase{"OptionsAreNotFiles", {"--sync", "a.png", "-dash.png"}, {"a.png"}, {}},
                      CommandLineCase{"AfterDoubleDashEverythingIs",
                                      {"--", "-dash.png", "sub/b.gif"},
                                      {"-dash.png", "sub/b.gif"},
                                      {}},
                      CommandLineCase{"MissingPathsAreNamed", {"gone.png", "a.png"}, {"a.png"}, {"gone.png"}},
                      CommandLineCase{"DotsAreResolved", {"sub/../a.png"}, {"a.png"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The lock is refused even within one process while its holder lives; destroying the holder frees
// it.
TEST(SingleInstanceLock, SecondHolderInOneProcessIsRefusedUntilTheFirstEnds) {
  QTemporaryDir temp;
  const std::string path = temp.path().toStdString() + "/zizuza_Sigilloro";
  auto first = std::make_unique<SingleInstance>(path);
  EXPECT_TRUE(first->Acquired());
  // The temporary is destroyed at the end of this full expression, so it holds nothing by the next
  // check.
  EXPECT_FALSE(SingleInstance(path).Acquired());
  first.reset();
  EXPECT_TRUE(SingleInstance(path).Acquired());
}

TEST(SingleInstanceLock, RefusesToFollowALinkPlantedAtTheLockPath) {
  QTemporaryDir temp;
  const std::string target = temp.path().toStdString() + "/victim";
  const std::string path = temp.path().toStdString() + "/zizuza_Sigilloro";
  // The link points at a file that does not exist, and only the absence of that file afterwards is
  // checked, not whether this lock counts as acquired.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  SingleInstance lock(path);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

}  // namespace
}  // namespace sg::test
