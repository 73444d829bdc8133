#pragma once
// Timing shared by the benchmarks that compare us with a peer program.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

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

}  // namespace bench
