// 100,000 listed files (one in ten given twice) added to a source list with
// its duplicate check, beside the bare hash set of the same names, in one
// run. Prints the ratio to the hash set at the end (goal: the whole list in
// well under a second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/SourceList.h"

namespace {

constexpr int kFiles = 100000;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kFiles; ++i) {
      v.push_back("/srv/photos/2024/batch-" + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + ".jpg");
      if (i % 10 == 0) v.push_back(v.back());
    }
    return v;
  }();
  return names;
}

void BM_SourceList(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> list;
    sg::SourceSet set(list);
    for (const auto& name : Names()) set.Add(name);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_SourceList)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_HashSetOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_set<std::string> set;
    for (const auto& name : Names()) set.insert(name);
    benchmark::DoNotOptimize(set.size());
  }
}
BENCHMARK(BM_HashSetOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  Names();
  benchmark::Initialize(&argc, argv);
  // A reporter that keeps each benchmark's time per iteration.
  class Keep : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        const double seconds = r.GetAdjustedCPUTime() / 1e3;
        if (r.benchmark_name().find("SourceList") != std::string::npos) list = seconds;
        if (r.benchmark_name().find("HashSetOnly") != std::string::npos) set = seconds;
      }
    }
    double list = 0, set = 0;
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.set > 0)
    std::printf("100,000 files into the source list: %.3f s CPU, %.2fx the bare hash set\n", reporter.list,
                reporter.list / reporter.set);
  return 0;
}
