// bmp2tif of 24 two-megapixel BMP files beside GraphicsMagick joining the
// same files (gm convert ... -compress LZW), in one run after a warm-up of
// the file cache. CPU time on both sides; our peak memory is read from a
// sigilloro-cli run of the same job and set against one page's pixels.
//
//   bmp2tif_bench [BUILD_DIR]   (for sigilloro-cli; default: build)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PhotoLike.h"
#include "codec/Writers.h"
#include "frames/Utilities.h"
#include "gfx/Bitmap.h"

int main(int argc, char** argv) {
  const int pages = 24, w = 1600, h = 1250;  // 2 megapixels each
  const int runs = 3;
  const std::string build = argc > 1 ? argv[1] : "build";
  char tmpl[] = "/tmp/sg_bmp2tif_bench_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  std::vector<std::string> bmps;
  for (int i = 0; i < pages; ++i) {
    const sg::TBitmap page = bench::PhotoLike(w, h, static_cast<std::uint32_t>(i), i * 3.0);
    bmps.push_back(dir + "/p" + std::to_string(i) + ".bmp");
    sg::SaveBitmapAsBmp(page, bmps.back());
  }

  sg::RunHost host;
  sg::Bmp2Tif(bmps, dir + "/warm.tif", host);  // warm the file cache
  double ours = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double t0 = bench::CpuSeconds(RUSAGE_SELF);
    sg::Bmp2Tif(bmps, dir + "/ours.tif", host);
    ours = std::min(ours, bench::CpuSeconds(RUSAGE_SELF) - t0);
  }
  std::printf("bmp2tif: %d pages of %d x %d, 24 bits, LZW; best of %d runs, CPU time\n", pages, w, h, runs);
  std::printf("  ours          %7.3f s  %10ju bytes\n", ours,
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/ours.tif")));

  std::vector<std::string> gm = {"gm", "convert"};
  gm.insert(gm.end(), bmps.begin(), bmps.end());
  gm.insert(gm.end(), {"-compress", "LZW", dir + "/gm.tif"});
  bench::ChildRun peer;
  double gmBest = 1e9;
  for (int i = 0; i < runs; ++i) {
    peer = bench::RunChild(gm);
    if (!peer.ok) break;
    gmBest = std::min(gmBest, peer.cpuSeconds);
  }
  if (peer.ok)
    std::printf("  GraphicsMagick %6.3f s  %10ju bytes  ratio GraphicsMagick/ours %.2f (goal >= 1.2)\n", gmBest,
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/gm.tif")), gmBest / ours);
  else
    std::printf("  GraphicsMagick not available (Debian package graphicsmagick): no ratio\n");

  // Peak memory: the whole job through the CLI, against the CLI joining one
  // tiny page, so that the program's own footprint is not counted.
  const std::string cli = build + "/src/sigilloro-cli";
  const sg::TBitmap tiny = bench::PhotoLike(8, 8);
  sg::SaveBitmapAsBmp(tiny, dir + "/tiny.bmp");
  std::vector<std::string> job = {cli, "bmp2tif", dir + "/cli.tif"};
  job.insert(job.end(), bmps.begin(), bmps.end());
  const bench::ChildRun base = bench::RunChild({cli, "bmp2tif", dir + "/tiny.tif", dir + "/tiny.bmp"});
  const bench::ChildRun full = bench::RunChild(job);
  if (base.ok && full.ok) {
    const double pageMb = static_cast<double>(w) * h * 3 / 1e6;
    const double extraMb = static_cast<double>(full.peakKb - base.peakKb) * 1024 / 1e6;
    std::printf(
        "  memory        sigilloro-cli peak %.1f MB above its one-tiny-page run = %.2f pages of %.1f MB"
        " (goal <= 2)\n",
        extraMb, extraMb / pageMb, pageMb);
  } else {
    std::printf("  memory        %s not runnable: no peak memory\n", cli.c_str());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
