#pragma once
// "Open with Sigilloro" while the window already runs: the second start hands
// its files to the running window through a local socket beside the
// single-instance lock, in the user's private runtime folder, and ends.
#include <QObject>
#include <QStringList>
#include <string>

class QLocalServer;

namespace sg {

// The socket that belongs to the lock at `lockPath`; empty without a lock.
std::string HandoffSocketPath(const std::string& lockPath);

// The files and folders named on a command line (argv without the program),
// made absolute against `workingDir`. Options are not files; after "--"
// everything is. Paths that do not exist are left out and named in `missing`.
QStringList CommandLineFiles(const QStringList& args, const QString& workingDir, QStringList* missing = nullptr);

// The running instance's end: takes the paths a later start sends.
class FileHandoffServer : public QObject {
  Q_OBJECT
 public:
  // Listens on `socketPath`, replacing a socket an ended instance left behind
  // (the caller holds the lock, so no live instance owns it).
  explicit FileHandoffServer(const std::string& socketPath, QObject* parent = nullptr);
  bool Listening() const;

 signals:
  void FilesArrived(const QStringList& paths);

 private:
  void Accept();
  QLocalServer* server_ = nullptr;
};

// The later start's end: sends `paths` to the instance listening on
// `socketPath`. It retries for up to `patienceMs`, since the running instance
// may still be starting; false when none took them.
bool HandFilesOver(const std::string& socketPath, const QStringList& paths, int patienceMs = 5000);

}  // namespace sg
