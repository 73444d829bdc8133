// bmp2tif of 24 two-megapixel BMP files beside tiffcp (joining the same
// pixels as TIFF pages, LZW) and ImageMagick (joining the BMP files, LZW),
// one run each after a warm-up of the file cache.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec/Writers.h"
#include "frames/Utilities.h"
#include "gfx/Bitmap.h"
#include "BenchTiming.h"

namespace {


sg::TBitmap MakePage(int w, int h, unsigned seed) {
  sg::TBitmap bmp(w, h, sg::TPixelFormat::pf24bit);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(((x / 8) * 8 * 255) / w + noise(rng));
      p[1] = clamp(((y / 8) * 8 * 255) / h + static_cast<int>(seed));
      p[2] = clamp(128 + noise(rng));
    }
  }
  return bmp;
}

bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

int main() {
  const int pages = 24, w = 1600, h = 1250;  // 2 megapixels each
  char tmpl[] = "/tmp/sg_bmp2tif_bench_XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  std::vector<std::string> bmps;
  std::string bmpArgs, tifArgs;
  for (int i = 0; i < pages; ++i) {
    const sg::TBitmap page = MakePage(w, h, static_cast<unsigned>(i));
    const std::string bmp = dir + "/p" + std::to_string(i) + ".bmp";
    const std::string tif = dir + "/p" + std::to_string(i) + ".tif";
    sg::SaveBitmapAsBmp(page, bmp);
    sg::WriteTiffFile(page, tif);  // the same pixels as TIFF pages for tiffcp
    bmps.push_back(bmp);
    bmpArgs += " " + bmp;
    tifArgs += " " + tif;
  }

  sg::RunHost host;
  sg::Bmp2Tif(bmps, dir + "/warm.tif", host);  // warm the file cache
  const double ours = bench::BestSeconds(1, [&] { sg::Bmp2Tif(bmps, dir + "/ours.tif", host); });
  std::printf("bmp2tif: %d pages of %dx%d, 24 bits, LZW\n", pages, w, h);
  std::printf("  ours         %.3f s  %ju bytes\n", ours,
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/ours.tif")));

  bool ok = false;
  const double tiffcp = bench::BestSeconds(1, [&] { ok = Run("tiffcp -c lzw" + tifArgs + " " + dir + "/tiffcp.tif"); });
  if (ok)
    std::printf("  tiffcp       %.3f s  %ju bytes  ratio ours/tiffcp %.2f\n", tiffcp,
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/tiffcp.tif")), ours / tiffcp);
  else
    std::printf("  tiffcp not available (Debian package libtiff-tools)\n");

  // The real ImageMagick, not a wrapper that may stand earlier in PATH.
  const std::string convert = std::filesystem::exists("/usr/bin/convert-im6.q16") ? "/usr/bin/convert-im6.q16" : "convert";
  const double magick = bench::BestSeconds(1, [&] { ok = Run(convert + bmpArgs + " -compress lzw " + dir + "/magick.tif"); });
  if (ok)
    std::printf("  ImageMagick  %.3f s  %ju bytes  ratio ours/ImageMagick %.2f\n", magick,
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/magick.tif")), ours / magick);
  else
    std::printf("  ImageMagick not available (Debian package imagemagick)\n");

  std::filesystem::remove_all(dir);
  return 0;
}
