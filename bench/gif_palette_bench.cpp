// The fitted GIF palette (output/gif_palette=1) beside the fixed reduction
// (octree to 236 colours plus the 20 system colours) and beside
// libimagequant through its command-line tool
//   pngquant --force --output q.png 256 x.png
// on the same 1920 x 1080 picture in the same run. Prints each one's PSNR
// against the picture and the CPU times: the fitted path against the fixed
// one (goal: at most 2 x), its PSNR against libimagequant's (goal: within
// 0.5 dB), and libimagequant's palette under our dithering, which tells the
// palette's share of the gap from the dithering's.
//
//   gif_palette_bench [--runs N] [--photo FILE]... [--drawn] [--no-peer]
//
// --photo takes any picture Qt reads (a real photograph, cut or scaled by
// the caller to the size wanted) and may be given several times; the
// default is a photograph-like picture drawn in code (--drawn adds it to
// photographs). A table of all the pictures ends the output.
#include <sys/resource.h>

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
#include "gif/DampedDither.h"
#include "gif/FittedPalette.h"
#include "gif/GIFImage.h"

namespace {

// PSNR over the three channels of `indices` shown through `palette`.
double Psnr(const sg::TBitmap& photo, const std::vector<sg::TPaletteEntry>& palette,
            const std::vector<std::uint8_t>& indices) {
  double sum = 0;
  const int w = photo.Width(), h = photo.Height();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = photo.ScanLine(y);
    const std::uint8_t* k = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x, p += 3) {
      const sg::TPaletteEntry& e = palette[k[x]];
      const double db = p[0] - e.b, dg = p[1] - e.g, dr = p[2] - e.r;
      sum += db * db + dg * dg + dr * dr;
    }
  }
  const double mse = sum / (3.0 * w * h);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double Psnr(const sg::TBitmap& photo, const QImage& other) {
  const QImage rgb = other.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int y = 0; y < photo.Height(); ++y) {
    const std::uint8_t* p = photo.ScanLine(y);
    const std::uint8_t* q = rgb.constScanLine(y);
    for (int x = 0; x < photo.Width(); ++x, p += 3, q += 3) {
      const double dr = p[2] - q[0], dg = p[1] - q[1], db = p[0] - q[2];
      sum += dr * dr + dg * dg + db * db;
    }
  }
  return 10.0 * std::log10(255.0 * 255.0 / (sum / (3.0 * photo.Width() * photo.Height())));
}

// PSNR of the picture mapped to its nearest palette entries, no dithering.
double UndoneDither(const sg::TBitmap& photo, const std::vector<sg::TPaletteEntry>& palette) {
  sg::TGifPalette padded{};
  for (std::size_t i = 0; i < padded.size(); ++i) padded[i] = i < palette.size() ? palette[i] : palette.front();
  sg::TColorLookup lookup(padded);
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < photo.Height(); ++y) {
    const std::uint8_t* p = photo.ScanLine(y);
    for (int x = 0; x < photo.Width(); ++x, p += 3) indices.push_back(lookup.Lookup(p[2], p[1], p[0]));
  }
  return Psnr(photo, palette, indices);
}

sg::TBitmap LoadPhoto(const std::string& path) {
  const QImage img = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_BGR888);
  if (img.isNull()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  sg::TBitmap bmp(img.width(), img.height(), sg::TPixelFormat::pf24bit);
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(bmp.ScanLine(y), img.constScanLine(y), static_cast<std::size_t>(img.width()) * 3);
  return bmp;
}

struct Result {
  std::string name;
  double fixedPsnr = 0, fittedPsnr = 0, quantPsnr = 0;
  double fixedTime = 0, fittedTime = 0;
  bool peer = false;
};

Result Measure(const sg::TBitmap& photo, const std::string& name, int runs, bool peer) {
  Result res;
  res.name = name;
  const int w = photo.Width(), h = photo.Height();

  // Whole GIF files, reduction and LZW, as the batch writes them.
  std::size_t fixedBytes = 0, fittedBytes = 0;
  res.fixedTime = bench::BestCpu(runs, RUSAGE_SELF, [&] {
    fixedBytes =
        static_cast<sg::TGIFImage*>(sg::BitmapToGifPicture(photo, true, sg::clWhite)->Graphic())->SaveToBytes().size();
  });
  res.fittedTime = bench::BestCpu(runs, RUSAGE_SELF, [&] {
    fittedBytes = static_cast<sg::TGIFImage*>(
                      sg::BitmapToGifPicture(photo, true, sg::clWhite, sg::TColorReduction::Fitted)->Graphic())
                      ->SaveToBytes()
                      .size();
  });
  const double paletteTime = bench::BestCpu(runs, RUSAGE_SELF, [&] { (void)sg::MakeFittedPalette(photo); });

  sg::TGifPalette fixedPalette;
  std::vector<std::uint8_t> fixedIndices;
  sg::ReduceToIndices(photo, fixedPalette, fixedIndices);
  res.fixedPsnr = Psnr(photo, {fixedPalette.begin(), fixedPalette.end()}, fixedIndices);
  std::vector<sg::TPaletteEntry> fittedPalette;
  std::vector<std::uint8_t> fittedIndices;
  sg::ReduceToFittedIndices(photo, fittedPalette, fittedIndices);
  res.fittedPsnr = Psnr(photo, fittedPalette, fittedIndices);

  std::printf("picture          %s, %d x %d, best of %d runs (CPU time)\n", name.c_str(), w, h, runs);
  std::printf("fixed palette    %8.1f ms  PSNR %.2f dB  %8zu bytes\n", res.fixedTime * 1e3, res.fixedPsnr, fixedBytes);
  std::printf("fitted palette   %8.1f ms  PSNR %.2f dB  %8zu bytes  (%zu colours; palette alone %.1f ms)\n",
              res.fittedTime * 1e3, res.fittedPsnr, fittedBytes, fittedPalette.size(), paletteTime * 1e3);
  std::printf("time ratio       %8.2f x the fixed palette's   (goal <= 2)\n", res.fittedTime / res.fixedTime);

  if (!peer) return res;
  const auto dir = std::filesystem::temp_directory_path() / "sigilloro_gif_palette_bench";
  std::filesystem::create_directories(dir);
  const std::string png = (dir / "x.png").string(), quant = (dir / "q.png").string();
  QImage img(photo.ScanLine(0), w, h, photo.BytesPerLine(), QImage::Format_BGR888);
  if (!img.save(QString::fromStdString(png), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", png.c_str());
    std::exit(1);
  }
  double quantTime = 1e9;
  bool ran = true;
  for (int i = 0; i < runs && ran; ++i) {
    const bench::ChildRun run = bench::RunChild({"pngquant", "--force", "--output", quant, "256", png});
    ran = run.ok;
    quantTime = std::min(quantTime, run.cpuSeconds);
  }
  if (!ran) {
    std::printf("libimagequant    not available (Debian package pngquant)\n");
  } else {
    res.peer = true;
    res.quantPsnr = Psnr(photo, QImage(QString::fromStdString(quant)));
    std::printf("libimagequant    %8.1f ms  PSNR %.2f dB  (pngquant, PNG read and write included)\n", quantTime * 1e3,
                res.quantPsnr);
    std::printf("PSNR gap         %8.2f dB fitted - libimagequant   (goal >= -0.5)\n", res.fittedPsnr - res.quantPsnr);
    // How much of the gap is the palette and how much the dithering:
    // libimagequant's own palette (undithered run) under our dithering.
    const std::string plain = (dir / "plain.png").string();
    if (bench::RunChild({"pngquant", "--force", "--nofs", "--output", plain, "256", png}).ok) {
      const QImage q(QString::fromStdString(plain));
      std::vector<sg::TPaletteEntry> theirs;
      for (QRgb c : q.colorTable())
        theirs.push_back(sg::TPaletteEntry{static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                                           static_cast<std::uint8_t>(qBlue(c))});
      if (!theirs.empty()) {
        std::vector<std::uint8_t> indices;
        sg::DampedDither(photo, theirs, indices);
        std::printf("their palette    PSNR %.2f dB with our dithering; undithered %.2f dB (theirs) vs %.2f dB (ours)\n",
                    Psnr(photo, theirs, indices), Psnr(photo, q), UndoneDither(photo, fittedPalette));
      }
    }
  }
  std::filesystem::remove_all(dir);
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool peer = true;
  bool drawn = false;
  std::vector<std::string> photoPaths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--photo") == 0 && i + 1 < argc) photoPaths.emplace_back(argv[++i]);
    if (std::strcmp(argv[i], "--no-peer") == 0) peer = false;
    if (std::strcmp(argv[i], "--drawn") == 0) drawn = true;
  }
  std::vector<Result> results;
  if (photoPaths.empty() || drawn)
    results.push_back(Measure(bench::PhotoLike(1920, 1080), "photograph-like", runs, peer));
  for (const std::string& path : photoPaths)
    results.push_back(Measure(LoadPhoto(path), std::filesystem::path(path).stem().string(), runs, peer));

  std::printf("\n%-24s %10s %8s %14s %16s %18s\n", "picture", "fixed", "fitted", "libimagequant", "gap (>= -0.5)",
              "time (<= 2 x fixed)");
  for (const Result& r : results) {
    if (r.peer)
      std::printf("%-24s %7.2f dB %8.2f %14.2f %+16.2f %16.2f x\n", r.name.c_str(), r.fixedPsnr, r.fittedPsnr,
                  r.quantPsnr, r.fittedPsnr - r.quantPsnr, r.fittedTime / r.fixedTime);
    else
      std::printf("%-24s %7.2f dB %8.2f %14s %16s %16.2f x\n", r.name.c_str(), r.fixedPsnr, r.fittedPsnr, "-", "-",
                  r.fittedTime / r.fixedTime);
  }
  return 0;
}
