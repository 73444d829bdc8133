// Decode of a 12-megapixel JPEG: the registry's bitmap class loading the file
// beside `djpeg` decoding the same file, best of a few runs each.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "BenchTiming.h"
#include "codec/Decoders.h"
#include "codec/Gdiplus.h"
#include "gfx/Bitmap.h"

extern char** environ;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Smooth gradients with noise, quality 90, 4:2:0: a photograph's kind of file.
void WriteJpeg(const std::string& path) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> noise(-10, 10);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[static_cast<std::size_t>(x) * 3] = clamp(x * 255 / kWidth + noise(rng));
      row[static_cast<std::size_t>(x) * 3 + 1] = clamp(y * 255 / kHeight + noise(rng));
      row[static_cast<std::size_t>(x) * 3 + 2] = clamp((x ^ y) & 0xFF);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

bool RunDjpeg(const std::string& path) {
  const char* argv[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  const std::string path = (std::filesystem::temp_directory_path() / "sigilloro-decode-bench.jpg").string();
  WriteJpeg(path);
  std::printf("12-megapixel JPEG (%d x %d), %.1f MB\n", kWidth, kHeight,
              static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  if (!RunDjpeg(path)) {
    std::printf("djpeg not found (Debian package libjpeg-turbo-progs); no ratio\n");
    std::filesystem::remove(path);
    return 0;
  }
  // Alternating runs, so that a busy moment of the machine hits both alike.
  // Wall time, and processor time, which a busy shared machine disturbs less.
  double ours = 1e30, djpeg = 1e30, oursCpu = 1e30, djpegCpu = 1e30;
  for (int i = 0; i < 7; ++i) {
    double c0 = bench::CpuSeconds(RUSAGE_SELF);
    ours = std::min(ours, bench::BestSeconds(1, [&] {
                      sg::TGdipBitmap bmp;
                      bmp.LoadFromFile(path);
                      if (bmp.Width() != kWidth) std::exit(1);
                    }));
    oursCpu = std::min(oursCpu, bench::CpuSeconds(RUSAGE_SELF) - c0);
    c0 = bench::CpuSeconds(RUSAGE_CHILDREN);
    djpeg = std::min(djpeg, bench::BestSeconds(1, [&] { RunDjpeg(path); }));
    djpegCpu = std::min(djpegCpu, bench::CpuSeconds(RUSAGE_CHILDREN) - c0);
  }
  std::printf("                                   wall      processor\n");
  std::printf("ours (TGdipBitmap::LoadFromFile): %6.1f ms %6.1f ms\n", ours * 1e3, oursCpu * 1e3);
  std::printf("djpeg -outfile /dev/null:          %6.1f ms %6.1f ms\n", djpeg * 1e3, djpegCpu * 1e3);
  std::printf("ratio ours / djpeg: wall %.2f, processor %.2f (goal at most 1.20)\n", ours / djpeg, oursCpu / djpegCpu);
  // djpeg streams rows to its output; we hold the whole picture, whose
  // allocation (zeroed, then faulted in page by page) is part of our time.
  const double alloc = bench::BestSeconds(7, [] {
    sg::TBitmap bmp;
    sg::codec::PrepareBitmap(bmp, kWidth, kHeight, sg::TPixelFormat::pf24bit);
    bmp.ScanLine(kHeight - 1)[0] = 1;
  });
  std::printf("of which a fresh %d x %d 24-bit bitmap costs %.1f ms\n", kWidth, kHeight, alloc * 1e3);
  std::filesystem::remove(path);
  return 0;
}
