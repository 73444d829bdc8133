/*
 * Lets a second start pass its command-line files to the running instance over a local socket.
 * CommandLineFiles turns the arguments into existing absolute paths. HandFilesOver encodes them as
 * NUL-ended UTF-8 and sends them, retrying while no server is up yet. FileHandoffServer gathers
 * each connection's bytes until the peer disconnects and emits FilesArrived, so one connection
 * carries one message and the disconnect marks its end.
 */
#include "app/ui/FileHandoff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>
#include <memory>

namespace sg {
namespace {

// Paths travel as UTF-8, each ended by a NUL byte (no path contains one).
constexpr char kEnd = '\0';
// Far beyond any real list of paths; a peer sending more is not ours.
constexpr qint64 kMaxMessage = 16 << 20;

// The NUL after the last path leaves an empty final piece, which the isEmpty test drops along with
// any other empty piece.
QStringList SplitPaths(const QByteArray& message) {
  QStringList paths;
  for (const QByteArray& part : message.split(kEnd)) {
    if (!part.isEmpty()) paths << QString::fromUtf8(part);
  }
  return paths;
}

}  // namespace

std::string HandoffSocketPath(const std::string& lockPath) {
  return lockPath.empty() ? std::string() : lockPath + ".socket";
}

QStringList CommandLineFiles(const QStringList& args, const QString& workingDir, QStringList* missing) {
  QStringList files;
  bool optionsEnded = false;
  const QDir base(workingDir);
  for (const QString& arg : args) {
    if (!optionsEnded && arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.startsWith(QLatin1Char('-'))) continue;
    // A file manager may pass file:// addresses as well as paths.
    const QString local = arg.startsWith(QLatin1String("file://")) ? QUrl(arg).toLocalFile() : arg;
    // Relative arguments resolve against workingDir and cleanPath folds "." and ".." parts, so
    // "../a.jpg" from "/home/u/x" becomes "/home/u/a.jpg".
    const QString path = QDir::cleanPath(base.absoluteFilePath(local));
    if (QFileInfo::exists(path)) {
      files << path;
    } else if (missing) {
      *missing << arg;
    }
  }
  return files;
}

FileHandoffServer::FileHandoffServer(const std::string& socketPath, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
  if (socketPath.empty()) return;
  const QString path = QString::fromStdString(socketPath);
  // removeServer clears a socket file left by an ended instance; without it, listen would fail on
  // the stale name.
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // After a failed listen no handler is connected and Listening() reports false.
  if (!server_->listen(path)) return;
  connect(server_, &QLocalServer::newConnection, this, &FileHandoffServer::Accept);
}

bool FileHandoffServer::Listening() const { return server_->isListening(); }

void FileHandoffServer::Accept() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    // Both handlers hold the buffer through the shared_ptr, so it lives as long as either
    // connection does.
    auto message = std::make_shared<QByteArray>();
    connect(peer, &QLocalSocket::readyRead, peer, [peer, message] {
      message->append(peer->readAll());
      // kMaxMessage is 16 << 20, that is 16,777,216 bytes; a peer that sends more is aborted.
      if (message->size() > kMaxMessage) peer->abort();
    });
    connect(peer, &QLocalSocket::disconnected, this, [this, peer, message] {
      message->append(peer->readAll());
      peer->deleteLater();
      // A complete message ends with NUL, so a peer that stopped mid-path is ignored.
      if (message->size() > kMaxMessage || !message->endsWith(kEnd)) return;  // cut short or not ours
      const QStringList paths = SplitPaths(*message);
      if (!paths.isEmpty()) emit FilesArrived(paths);
    });
  }
}

bool HandFilesOver(const std::string& socketPath, const QStringList& paths, int patienceMs) {
  if (socketPath.empty() || paths.isEmpty()) return false;
  QByteArray message;
  for (const QString& path : paths) message += path.toUtf8() + kEnd;
  QElapsedTimer waited;
  waited.start();
  // Each pass makes a fresh socket; a failed connection sleeps 100 ms and tries again until
  // patienceMs have passed since the first try.
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (socket.waitForConnected(1000)) {
      socket.write(message);
      // Each wait for the bytes to leave may take up to 2 s, or the hand-over fails; only after
      // all bytes are out does the disconnect tell the server the message is complete.
      while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(2000)) return false;
      }
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
      return true;
    }
    if (waited.elapsed() >= patienceMs) return false;
    QThread::msleep(100);
  }
}

}  // namespace sg
