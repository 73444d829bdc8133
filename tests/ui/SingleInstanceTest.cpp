// One instance per user, with real processes: a second start ends at once
// with status 0 while the first runs, and a killed first instance does not
// block the next start.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/ui/SingleInstance.h"

namespace sg::test {
namespace {

// Whether some process holds the lock on `path`.
bool LockHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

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
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    env_.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env_.insert("XDG_CONFIG_HOME", root + "/config");
    env_.insert("HOME", root);
    lock_ = (root + "/runtime/zizuza_Sigilloro").toStdString();
  }

  void TearDown() override {
    for (auto* p : {&first_, &second_, &third_}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(10000);
      }
    }
  }

  void Launch(QProcess& p) {
    p.setProcessEnvironment(env_);
    p.start(program_, {});
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  QProcess first_, second_, third_;
  std::string lock_;

 private:
  QTemporaryDir temp_;
  QString program_;
  QProcessEnvironment env_;
};

TEST_F(ProgramInstances, SecondStartEndsAtOnceWhileTheFirstRuns) {
  Launch(first_);
  ASSERT_TRUE(WaitForLock(lock_, first_));
  Launch(second_);
  ASSERT_TRUE(second_.waitForFinished(30000));
  EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_TRUE(second_.readAllStandardOutput().isEmpty());
  EXPECT_EQ(first_.state(), QProcess::Running);
  EXPECT_TRUE(LockHeld(lock_));
}

TEST_F(ProgramInstances, StartAfterTheFirstWasKilled) {
  Launch(first_);
  ASSERT_TRUE(WaitForLock(lock_, first_));
  first_.kill();  // SIGKILL: no clean-up runs
  ASSERT_TRUE(first_.waitForFinished(10000));
  EXPECT_FALSE(LockHeld(lock_));
  Launch(third_);
  EXPECT_TRUE(WaitForLock(lock_, third_)) << "the new instance did not start";
  EXPECT_EQ(third_.state(), QProcess::Running);
}

TEST(SingleInstanceLock, SecondHolderInOneProcessIsRefusedUntilTheFirstEnds) {
  QTemporaryDir temp;
  const std::string path = temp.path().toStdString() + "/zizuza_Sigilloro";
  auto first = std::make_unique<SingleInstance>(path);
  EXPECT_TRUE(first->Acquired());
  EXPECT_FALSE(SingleInstance(path).Acquired());
  first.reset();
  EXPECT_TRUE(SingleInstance(path).Acquired());
}

TEST(SingleInstanceLock, RefusesToFollowALinkPlantedAtTheLockPath) {
  QTemporaryDir temp;
  const std::string target = temp.path().toStdString() + "/victim";
  const std::string path = temp.path().toStdString() + "/zizuza_Sigilloro";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  SingleInstance lock(path);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

}  // namespace
}  // namespace sg::test
