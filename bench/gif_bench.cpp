// A 1920 x 1080 photograph-like picture to a GIF file, beside ImageMagick's
//   convert x.png -dither FloydSteinberg -colors 256 x.gif
// on the same picture in the same run, both on one core. Prints CPU times,
// the ratio and the LZW encoder's throughput alone.
//
//   gif_bench [--runs N] [--no-peer]
#include <sys/resource.h>
#include <time.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PhotoLike.h"
#include "gfx/Bitmap.h"
#include "gif/ColorReduction.h"
#include "gif/GIFImage.h"
#include "gif/GifWriter.h"

namespace {

// Runs one shell command through std::system and returns the processor time of the children reaped
// meanwhile, which covers the shell and the program it starts. Any nonzero status ends the whole
// benchmark with exit code 1, so a missing convert stops the run rather than being reported.
double RunCommand(const std::string& cmd) {
  const double t0 = bench::CpuSeconds(RUSAGE_CHILDREN);
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return bench::CpuSeconds(RUSAGE_CHILDREN) - t0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--no-peer") == 0) peer = false;
  }

  const int w = 1920, h = 1080;
  const auto dir = std::filesystem::temp_directory_path() / "sigilloro_gif_bench";
  std::filesystem::create_directories(dir);
  const std::string png = (dir / "x.png").string(), ours = (dir / "ours.gif").string(),
                    theirs = (dir / "magick.gif").string();

  const sg::TBitmap photo = bench::PhotoLike(w, h);
  {
    // This QImage constructor uses the bitmap's bytes in place without copying, so photo must
    // outlive img. BGR888 matches the bitmap's byte order, in which PhotoLike stores blue first,
    // and BytesPerLine passes on any row padding.
    QImage img(photo.ScanLine(0), w, h, photo.BytesPerLine(), QImage::Format_BGR888);
    if (!img.save(QString::fromStdString(png), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", png.c_str());
      return 1;
    }
  }

  // Ours: reduce, dither, encode, write the file.
  double best = 1e9, bestReduce = 1e9, bestPalette = 1e9;
  // Each pass times three things: the whole path to a file, ReduceToIndices alone and the palette
  // alone. Each keeps its own minimum, so the three best figures may come from different passes.
  for (int i = 0; i < runs; ++i) {
    const double t0 = bench::CpuSeconds(RUSAGE_SELF);
    const auto picture = sg::BitmapToGifPicture(photo, true, sg::clWhite);
    picture->Graphic()->SaveToFile(ours);
    best = std::min(best, bench::CpuSeconds(RUSAGE_SELF) - t0);

    sg::TGifPalette palette;
    std::vector<std::uint8_t> indices;
    const double t1 = bench::CpuSeconds(RUSAGE_SELF);
    sg::ReduceToIndices(photo, palette, indices);
    bestReduce = std::min(bestReduce, bench::CpuSeconds(RUSAGE_SELF) - t1);

    const double t2 = bench::CpuSeconds(RUSAGE_SELF);
    palette = sg::MakeWindowsOptimizedPalette(photo);
    bestPalette = std::min(bestPalette, bench::CpuSeconds(RUSAGE_SELF) - t2);
  }

  // The LZW encoder alone, on the reduced picture's indices.
  sg::TGifPalette palette;
  std::vector<std::uint8_t> indices;
  sg::ReduceToIndices(photo, palette, indices);
  double bestLzw = 1e9;
  std::size_t compressed = 0;
  // This loop makes three times as many passes as the others. The reserve happens before t0, so
  // growing the output buffer is kept out of the timed span. compressed keeps the size from the
  // last pass.
  for (int i = 0; i < runs * 3; ++i) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size());
    const double t0 = bench::CpuSeconds(RUSAGE_SELF);
    sg::EncodeImageData(indices.data(), indices.size(), 256, out);
    bestLzw = std::min(bestLzw, bench::CpuSeconds(RUSAGE_SELF) - t0);
    compressed = out.size();
  }

  // ImageMagick on one thread; its PNG read alone shown for reference.
  const std::string magick = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  // The shell reads these as environment assignments for convert alone, keeping ImageMagick and
  // OpenMP to one thread so both sides are timed on one core.
  const std::string env = "MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 ";
  double bestMagick = 1e9, bestRead = 1e9;
  // With --no-peer this loop is skipped and both minima stay at 1e9, but they are printed only
  // when peer is set.
  for (int i = 0; peer && i < runs; ++i) {
    bestMagick =
        std::min(bestMagick, RunCommand(env + magick + " " + png + " -dither FloydSteinberg -colors 256 " + theirs));
    // The null: output makes convert read and decode the PNG and write nothing, which gives the
    // read cost that is subtracted in the ratio line below.
    bestRead = std::min(bestRead, RunCommand(env + magick + " " + png + " null:"));
  }

  // Pillow's fast octree (quantize + save), the picture already in memory.
  double pillow = -1;
  if (peer) {
    // PythonSeconds wraps the program in single quotes, so the paths are given in double quotes.
    // The image is loaded before timing starts. A result of -1 means Python or Pillow is missing,
    // which the pillow > 0 test below catches.
    pillow = bench::PythonSeconds("import time\nfrom PIL import Image\nim = Image.open(\"" + png +
                                  "\"); im.load()\nbest = 1e9\n"
                                  "for i in range(" +
                                  std::to_string(runs) +
                                  "):\n"
                                  "  t = time.process_time()\n"
                                  "  im.quantize(256, method=Image.Quantize.FASTOCTREE).save(\"" +
                                  (dir / "pillow.gif").string() +
                                  "\")\n"
                                  "  best = min(best, time.process_time() - t)\n"
                                  "print(best)");
  }

  // One index byte per pixel, so 1920 x 1080 gives 2.07 million. For example, an encode taking 10
  // ms shows as 207 MB/s.
  const double mb = static_cast<double>(indices.size()) / 1e6;
  std::printf("picture          %d x %d, 24 bits, best of %d runs\n", w, h, runs);
  std::printf("sigilloro        %8.1f ms  (palette %.1f ms, + dither %.1f ms)  %8ju bytes  digest %016jx\n", best * 1e3,
              bestPalette * 1e3, bestReduce * 1e3, static_cast<std::uintmax_t>(std::filesystem::file_size(ours)),
              static_cast<std::uintmax_t>(bench::FileDigest(ours)));
  if (peer) {
    std::printf("imagemagick      %8.1f ms  (its PNG read alone %.1f ms)  %8ju bytes\n", bestMagick * 1e3,
                bestRead * 1e3, static_cast<std::uintmax_t>(std::filesystem::file_size(theirs)));
    // Worked example: ImageMagick at 300 ms, its read at 40 ms and ours at 50 ms print 6.00 and
    // 5.20.
    std::printf("ratio            %8.2f x faster (%.2f x without ImageMagick's PNG read)   (goal >= 4)\n",
                bestMagick / best, (bestMagick - bestRead) / best);
    if (pillow > 0)
      std::printf("pillow octree    %8.1f ms  ratio pillow/ours %.2f   (goal > 1)\n", pillow * 1e3, pillow / best);
    else
      std::printf("pillow           not available (Debian package python3-pil)\n");
  }
  std::printf("lzw encoder      %8.1f ms  %.0f MB/s of indices in, %zu bytes out\n", bestLzw * 1e3, mb / bestLzw,
              compressed);
  // Only reached at the end of a full run. The earlier exits leave the directory in place, and
  // create_directories reuses it on the next run.
  std::filesystem::remove_all(dir);
  return 0;
}
