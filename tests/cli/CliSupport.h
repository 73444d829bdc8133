/*
 * Launches the CLI binary at SIGILLORO_CLI_PATH as a child process with fork and execv, and
 * captures its exit status and its stdout and stderr through files. CliTest gives each test a
 * fresh mkdtemp folder with in/ and config/ subfolders, points XDG_CONFIG_HOME at config/, and
 * deletes the whole folder in TearDown. Run is Start followed by Wait. Calling Start with distinct
 * tags lets several children run at once, each writing stdout<tag> and stderr<tag>, which Wait
 * reads back after reaping that pid. Picture and Broken put input files under in/, and
 * PeakResidentBytes is a separate launcher that also reports peak memory.
 */
#pragma once
// Runs sigilloro-cli as a subprocess in a scratch folder of its own, with
// the user's settings file out of reach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "codec/Writers.h"
#include "gfx/Bitmap.h"

namespace sg::test {

namespace fs = std::filesystem;

// status is the child's exit code, or -1 when it did not exit normally, for instance when a signal
// killed it; out and err hold what it wrote to stdout and stderr.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Returns the file's bytes unchanged; a missing or unreadable file gives an empty string, because
// the failed stream makes the iterator range empty.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits on newlines; a trailing newline adds no empty last element, so "a\nb\n" gives {"a", "b"}
// and empty text gives an empty vector.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the CLI in `dir` with its output thrown away and its errors in
// dir/stderr; returns its peak resident size in bytes, read from wait4.
inline std::int64_t PeakResidentBytes(const std::string& dir, const std::vector<std::string>& args, int* status) {
  // argv[0] is the binary's path, which execv also uses as the program to run.
  std::vector<std::string> all = {SIGILLORO_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers borrow the strings held in `all`, so `all` must stay alive and unchanged until
  // execv; data() gives the writable char* that execv's signature asks for.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errPath = dir + "/stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Exit code 127 marks a failure to set up or exec in the child; _exit skips the atexit
    // handlers and stdio buffers the child inherited through fork.
    if (::chdir(dir.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  ::wait4(pid, &wstatus, 0, &usage);
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // On Linux ru_maxrss is counted in kilobytes, hence the factor of 1024.
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/sg-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/config");
    fs::create_directories(dir_ + "/in");
    // Never the user's own settings file.
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  }
  // Removes everything the children wrote, including the stdout and stderr captures.
  void TearDown() override { fs::remove_all(dir_); }

  // With an empty tag the captures are dir_/stdout and dir_/stderr, which each call overwrites.
  Outcome Run(const std::vector<std::string>& args, const std::string& stdinFile = {}) {
    pid_t pid = Start(args, "", stdinFile);
    return Wait(pid, "");
  }

  // Starts the tool without waiting; its output goes to files named by `tag`.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag, const std::string& stdinFile = {}) {
    std::vector<std::string> all = {SIGILLORO_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string outPath = dir_ + "/stdout" + tag, errPath = dir_ + "/stderr" + tag;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(120);  // a hang fails the test instead of stalling the suite
      // Relative paths on the command line resolve against the test folder, and outputs written to
      // "." land there.
      if (::chdir(dir_.c_str()) != 0) _exit(127);
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // Without a stdin file the child keeps the test runner's standard input.
      if (!stdinFile.empty()) {
        int in = ::open(stdinFile.c_str(), O_RDONLY);
        ::dup2(in, 0);
      }
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Needs the pid returned by Start and the same tag, because the capture files are found by that
  // tag; waitpid blocks until the child ends.
  Outcome Wait(pid_t pid, const std::string& tag) {
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    Outcome o;
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    o.out = ReadAll(dir_ + "/stdout" + tag);
    o.err = ReadAll(dir_ + "/stderr" + tag);
    return o;
  }

  // A 48 x 36 24-bit PNG whose red and blue channels are shifted by `seed`, so different seeds
  // give different pixels.
  std::string Picture(const std::string& name, int seed = 0) {
    sg::TBitmap bmp(48, 36, sg::TPixelFormat::pf24bit);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 48; ++x) bmp.SetPixel(x, y, sg::RGB(x * 5 + seed, y * 7, (x * y + seed) % 256));
    std::string path = dir_ + "/in/" + name;
    sg::WritePngFile(bmp, path);
    return path;
  }
  // A file with a picture's name but plain-text content, so that decoding it fails.
  std::string Broken(const std::string& name) {
    std::string path = dir_ + "/in/" + name;
    std::ofstream(path) << "no picture";
    return path;
  }

  std::string dir_;
};

}  // namespace sg::test
