// output/jpeg_mode 1 on a 12-megapixel photograph with both watermarks,
// beside the floor of the re-encode it replaces: `djpeg | cjpeg -quality 100`
// on the same file. Processor time of each side (children's for the pipe),
// best of three; then the output's size against the source's.
//   goals: time ratio <= 0.5, size ratio <= 1.05
#include <malloc.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "BenchPictures.h"
#include "BenchTiming.h"
#include "app/Engine.h"
#include "app/KeepJpegCoding.h"
#include "codec/Writers.h"
#include "gfx/AtomicFile.h"
#include "gfx/Bitmap.h"

int main(int argc, char** argv) {
  // As sigilloro-cli runs a batch: big buffers stay on the heap for the next file.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  sg::InitEngine();
  const int w = 4000, h = 3000, runs = 3;
  char tmpl[] = "/tmp/sg_jpeg_keep_bench_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const std::string source = dir + "/photo.jpg";
  sg::WriteJpegFile(bench::PhotoLikePicture(w, h), source, 92);

  sg::MemoryOptionSet options;
  options.SetChecked(sg::Control::ckb_image, true);
  options.SetChecked(sg::Control::ckb_word, true);
  options.SetChecked(sg::Control::ckb_jpeg_mode, true);
  options.SetItemIndex(sg::Control::cb_type, 2);
  std::string reason;
  bool kept = true;
  if (getenv("SG_LOOP")) {
    for (int i = 0; i < atoi(getenv("SG_LOOP")); ++i) sg::MarkKeepingJpegCoding(source, options, reason);
    return 0;
  }
  const double ours = bench::BestCpu(runs, RUSAGE_SELF, [&] {
    auto bytes = sg::MarkKeepingJpegCoding(source, options, reason);
    if (!bytes) {
      kept = false;
      return;
    }
    sg::WriteFileAtomically(dir + "/ours.jpg", bytes->data(), bytes->size());
  });
  if (!kept) {
    std::printf("the kept coding did not apply: %s\n", reason.c_str());
    return 1;
  }
  const auto sourceSize = std::filesystem::file_size(source);
  const auto oursSize = std::filesystem::file_size(dir + "/ours.jpg");
  std::printf("output/jpeg_mode=1, %dx%d photo (quality 92), both watermarks, best of %d (processor s)\n", w, h, runs);
  std::printf("  ours               %.3f s  %ju bytes (source %ju)\n", ours, static_cast<std::uintmax_t>(oursSize),
              static_cast<std::uintmax_t>(sourceSize));

  const std::string pipe = "djpeg '" + source + "' | cjpeg -quality 100 > '" + dir + "/pipe.jpg'";
  bool peerOk = std::system("command -v djpeg >/dev/null && command -v cjpeg >/dev/null") == 0;
  const double peer =
      peerOk ? bench::BestCpu(runs, RUSAGE_CHILDREN, [&] { peerOk = peerOk && std::system(pipe.c_str()) == 0; }) : 0;
  if (peerOk) {
    std::printf("  djpeg | cjpeg -q100 %.3f s  %ju bytes\n", peer,
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/pipe.jpg")));
    std::printf("  time ratio ours / pipe   %.2f (goal <= 0.50)\n", ours / peer);
  } else {
    std::printf("  djpeg/cjpeg not available (Debian package libjpeg-turbo-progs): no time ratio\n");
  }
  std::printf("  size ratio ours / source %.3f (goal <= 1.05)\n",
              static_cast<double>(oursSize) / static_cast<double>(sourceSize));
  std::filesystem::remove_all(dir);
  return 0;
}
