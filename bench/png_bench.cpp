// A 12-megapixel photograph-like picture written as PNG: our writer beside
// Pillow's PNG save at zlib level 6 (its default) on the same pixels, in one
// run, CPU time of the encode and write alone on both sides. Prints the speed
// ratio and the file-size ratio.
//
//   png_bench [--runs N]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PhotoLike.h"
#include "codec/Writers.h"
#include "gfx/Bitmap.h"

int main(int argc, char** argv) {
  int runs = 3;
  // A trailing --runs with no value is ignored; a value below 1, or text that atoi turns into 0,
  // becomes 1.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  const int w = 4000, h = 3000;
  char tmpl[] = "/tmp/sg_png_bench_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const sg::TBitmap photo = bench::PhotoLike(w, h);

  // Starts above any real time, so the first run always sets the minimum.
  double ours = 1e9;
  for (int i = 0; i < runs; ++i) {
    // Measures this process's CPU time around the save alone, so building the picture is not
    // counted.
    const double t0 = bench::CpuSeconds(RUSAGE_SELF);
    sg::SaveBitmapWithGdiPlus(photo, dir + "/ours.png");
    ours = std::min(ours, bench::CpuSeconds(RUSAGE_SELF) - t0);
  }
  // Every run overwrites the same path, so this is the size of the last run's file.
  const auto oursSize = std::filesystem::file_size(dir + "/ours.png");
  std::printf("png: %d x %d photograph-like, 24 bits, best of %d runs (CPU time)\n", w, h, runs);
  std::printf("  ours    %8.1f ms  %10ju bytes\n", ours * 1e3, static_cast<std::uintmax_t>(oursSize));

  // The same pixels as raw RGB for Pillow.
  {
    // Bytes 0 and 2 of each pixel swap places, and the rows are written back to back with no
    // padding, because Image.frombytes with "RGB" expects exactly w times 3 bytes per row in red,
    // green, blue order.
    std::ofstream raw(dir + "/in.rgb", std::ios::binary);
    std::vector<char> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = photo.ScanLine(y);
      for (int x = 0; x < w; ++x) {
        row[3 * x] = static_cast<char>(p[3 * x + 2]);
        row[3 * x + 1] = static_cast<char>(p[3 * x + 1]);
        row[3 * x + 2] = static_cast<char>(p[3 * x]);
      }
      raw.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
  // Python tuple text, such as (4000, 3000), for the size argument of frombytes.
  const std::string size = "(" + std::to_string(w) + ", " + std::to_string(h) + ")";
  // The script first checks that Pillow decodes our PNG to exactly the raw bytes, then times only
  // im.save with process_time, keeping the best of the runs, and prints that time last.
  const double pillow = bench::PythonSeconds(
      "import time\nfrom PIL import Image\n"
      "raw = open(\"" +
      dir +
      "/in.rgb\", \"rb\").read()\n"
      "im = Image.frombytes(\"RGB\", " +
      size +
      ", raw)\n"
      "ok = Image.open(\"" +
      dir +
      "/ours.png\").tobytes() == raw\n"
      "print(\"  our file read back by Pillow:\", \"same pixels\" if ok else \"DIFFERENT PIXELS\")\n"
      "best = 1e9\n"
      "for i in range(" +
      std::to_string(runs) +
      "):\n"
      "  t = time.process_time()\n"
      "  im.save(\"" +
      dir +
      "/pillow.png\", compress_level=6)\n"
      "  best = min(best, time.process_time() - t)\n"
      "print(best)");
  // A negative result means the Python side could not run.
  if (pillow < 0) {
    std::printf("  Pillow not available (Debian package python3-pil): no ratio\n");
  } else {
    const auto pillowSize = std::filesystem::file_size(dir + "/pillow.png");
    std::printf("  Pillow  %8.1f ms  %10ju bytes  (zlib level 6)\n", pillow * 1e3,
                static_cast<std::uintmax_t>(pillowSize));
    // For example, Pillow at 2.0 s against ours at 0.4 s prints 5.00 x, which meets the goal;
    // sizes of 36.0 MB for ours and 35.0 MB for Pillow give 1.029.
    std::printf("  ratio   Pillow/ours %.2f x faster (goal >= 4), size ours/Pillow %.3f (goal <= 1.05)\n",
                pillow / ours, static_cast<double>(oursSize) / static_cast<double>(pillowSize));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
