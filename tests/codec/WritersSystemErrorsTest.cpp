// A write the system refuses says the system's reason, not the library's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "codec/Writers.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

// Writes a picture of noise as TIFF in a child process limited to a few
// kilobytes per file; returns the error text the writer raised.
std::string ErrorUnderFileSizeLimit(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    TBitmap noise(160, 160, TPixelFormat::pf24bit);
    unsigned seed = 7;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x) {
        seed = seed * 1103515245u + 12345u;
        noise.SetPixel(x, y, static_cast<TColor>(seed >> 8 & 0xFFFFFF));
      }
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string text = "(no error)";
    try {
      WriteTiffFile(noise, path);
    } catch (const std::exception& e) {
      text = e.what();
    }
    if (::write(fds[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST(WriterSystemErrors, TiffSaysTheSystemsReason) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("sg-fsize-" + std::to_string(::getpid()) + ".tif")).string();
  const std::string text = ErrorUnderFileSizeLimit(path);
  EXPECT_EQ(text, "Cannot write file \"" + path + "\": File too large");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace sg
