// ApplyWatermark on a 24-megapixel picture (keep size, both watermarks on,
// default options) beside a plain copy of the same pixels, in one run.
// Prints the ratio to the copy at the end (goal: within 3x).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/Engine.h"
#include "compose/Compositor.h"
#include "compose/Options.h"
#include "gfx/Bitmap.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const sg::TBitmap& Source() {
  static const sg::TBitmap bmp = [] {
    sg::TBitmap b(kWidth, kHeight, sg::TPixelFormat::pf24bit);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* p = b.ScanLine(y);
      for (int x = 0; x < kWidth; ++x, p += 3) {
        p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
        p[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
        p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      }
    }
    return b;
  }();
  return bmp;
}

sg::MemoryOptionSet BothOn() {
  sg::MemoryOptionSet o;  // form defaults: keep size, opacity 100, cells 6 and 4
  o.SetChecked(sg::Control::ckb_image, true);
  o.SetChecked(sg::Control::ckb_word, true);
  return o;
}

void BM_PlainCopy(benchmark::State& state) {
  const sg::TBitmap& src = Source();
  std::vector<std::uint8_t> dest(src.Bits().size());
  for (auto _ : state) {
    std::memcpy(dest.data(), src.Bits().data(), dest.size());
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(dest.size()));
}

// The same with the destination allocated each time, as a fresh bitmap is.
void BM_PlainCopyAllocating(benchmark::State& state) {
  const sg::TBitmap& src = Source();
  for (auto _ : state) {
    sg::TBitmap copy(src);
    benchmark::DoNotOptimize(copy.ScanLine(0));
  }
}

// The batch run keeps one working bitmap for the whole run.
void BM_ApplyWatermark_Reused(benchmark::State& state) {
  const sg::TBitmap& src = Source();
  const sg::MemoryOptionSet options = BothOn();
  sg::TBitmap working;
  sg::ApplyWatermark(src, working, options);
  for (auto _ : state) {
    sg::ApplyWatermark(src, working, options);
    benchmark::DoNotOptimize(working.ScanLine(0));
  }
}

// The preview makes a fresh working bitmap every time.
void BM_ApplyWatermark_Fresh(benchmark::State& state) {
  const sg::TBitmap& src = Source();
  const sg::MemoryOptionSet options = BothOn();
  for (auto _ : state) {
    sg::TBitmap working;
    sg::ApplyWatermark(src, working, options);
    benchmark::DoNotOptimize(working.ScanLine(0));
  }
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainCopyAllocating)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ApplyWatermark_Reused)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ApplyWatermark_Fresh)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's times per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        times_[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // On a busy machine the CPU time is the steadier of the two.
    const Times copy = Find("BM_PlainCopy/");
    const Times allocating = Find("BM_PlainCopyAllocating/");
    if (copy.real <= 0 || allocating.real <= 0) return;
    std::printf("ratios, real time / CPU time (goal: within 3x the plain copy)\n");
    for (const char* name : {"BM_ApplyWatermark_Reused/", "BM_ApplyWatermark_Fresh/"}) {
      const Times t = Find(name);
      if (t.real > 0)
        std::printf("%-28s %5.2f / %5.2f x the plain copy, %5.2f / %5.2f x the allocating copy\n", name,
                    t.real / copy.real, t.cpu / copy.cpu, t.real / allocating.real, t.cpu / allocating.cpu);
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  Times Find(const std::string& prefix) const {
    for (const auto& [name, t] : times_)
      if (name.rfind(prefix, 0) == 0) return t;
    return {};
  }
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  sg::InitEngine();
  benchmark::Initialize(&argc, argv);
  std::printf("%d x %d pixels, 24 bits\n", kWidth, kHeight);
  Source();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
