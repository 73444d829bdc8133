// Quality-100 JPEG encode of a 12-megapixel picture: our writer beside
// `cjpeg -quality 100` on the same pixels, best of a few runs each.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "BenchPictures.h"
#include "BenchTiming.h"
#include "codec/Writers.h"
#include "gfx/Bitmap.h"

namespace {

// Writes a binary PPM (P6), the input cjpeg reads, so both encoders see the same pixels; each
// pixel is read as 3 bytes, and byte 2 goes first and byte 0 last, which puts them in PPM's red,
// green, blue order.
void WritePpm(const sg::TBitmap& bmp, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << bmp.Width() << " " << bmp.Height() << "\n255\n";
  // One row buffer is reused for every scanline; the size_t cast makes the width times 3 product
  // in size_t rather than int.
  std::string row(static_cast<std::size_t>(bmp.Width()) * 3, '\0');
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      row[x * 3] = static_cast<char>(p[x * 3 + 2]);
      row[x * 3 + 1] = static_cast<char>(p[x * 3 + 1]);
      row[x * 3 + 2] = static_cast<char>(p[x * 3]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

}  // namespace

int main() {
  const int w = 4000, h = 3000;  // 12 megapixels
  const int runs = 3;
  char tmpl[] = "/tmp/sg_jpeg_bench_XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl must be a writable array; if no folder can be
  // made, the benchmark exits with 1 before writing anything.
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const sg::TBitmap bmp = bench::PhotoLikePicture(w, h);
  WritePpm(bmp, dir + "/in.ppm");

  // Our encoder works from the bitmap already in memory, so its time leaves out input reading,
  // which the cjpeg time includes.
  const double ours = bench::BestSeconds(runs, [&] { sg::SaveBitmapAsJpeg(bmp, dir + "/ours.jpg"); });
  const std::string cmd = "cjpeg -quality 100 -outfile " + dir + "/cjpeg.jpg " + dir + "/in.ppm";
  bool peerOk = true;
  // After the first failing run, && skips the later system calls, and peerOk stays false.
  const double peer = bench::BestSeconds(runs, [&] { peerOk = peerOk && std::system(cmd.c_str()) == 0; });

  std::printf("jpeg encode %dx%d quality 100, best of %d\n", w, h, runs);
  std::printf("  ours   %.3f s  %ju bytes\n", ours,
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/ours.jpg")));
  if (peerOk) {
    std::printf("  cjpeg  %.3f s  %ju bytes (includes reading the PPM and starting the process)\n", peer,
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/cjpeg.jpg")));
    // For example, 0.90 s for ours against 0.80 s for cjpeg prints 1.12, which is within the goal.
    std::printf("  ratio ours/cjpeg %.2f (goal <= 1.20)\n", ours / peer);
    auto bytes = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Both whole files are read and compared byte for byte, so any difference in headers or coded
    // data prints no.
    std::printf("  same bytes as cjpeg: %s\n", bytes(dir + "/ours.jpg") == bytes(dir + "/cjpeg.jpg") ? "yes" : "no");
  } else {
    std::printf("  cjpeg not available (Debian package libjpeg-turbo-progs)\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
