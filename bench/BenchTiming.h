#pragma once
// Timing shared by the benchmarks that compare us with a peer program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Best wall-clock seconds of `runs` calls.
template <typename F>
double BestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Processor seconds (user + system) of this process (RUSAGE_SELF) or of its
// finished children (RUSAGE_CHILDREN), so that other load does not count.
inline double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The least processor time of `runs` calls of f, counted for this process
// (RUSAGE_SELF) or for the children it waited for (RUSAGE_CHILDREN).
template <typename F>
double BestCpu(int runs, int who, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t0 = CpuSeconds(who);
    f();
    best = std::min(best, CpuSeconds(who) - t0);
  }
  return best;
}

// Runs a Python program with the system's python3 (where Debian's
// python3-pil lives) and returns the number it prints last, or -1 when it
// cannot run (no python3, no Pillow) or prints none. Other lines it prints
// are passed on.
inline double PythonSeconds(const std::string& program) {
  std::fflush(stdout);
  const std::string cmd = "/usr/bin/python3 -c '" + program + "' 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  double value = -1, v = 0;
  char line[256];
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "%lf", &v) == 1)
      value = v;
    else
      std::fputs(line, stdout);
  return ::pclose(p) == 0 ? value : -1;
}

// FNV-1a of a file's bytes, printed so that runs before and after a change
// show whether the output stayed the same.
inline std::uint64_t FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t h = 1469598103934665603ull;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    h ^= static_cast<unsigned char>(*it);
    h *= 1099511628211ull;
  }
  return h;
}

// One run of a child program: whether it ran and exited 0, its processor
// seconds and its peak resident memory, read from wait4.
struct ChildRun {
  bool ok = false;
  double cpuSeconds = 0;
  long peakKb = 0;
};

inline ChildRun RunChild(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  ChildRun run;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage u{};
  if (::wait4(pid, &status, 0, &u) != pid) return run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.cpuSeconds = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  run.peakKb = u.ru_maxrss;
  return run;
}

}  // namespace bench
