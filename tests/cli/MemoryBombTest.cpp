// Small files that describe huge pictures: sigilloro-cli runs on each as a
// subprocess and its peak resident size (from wait4) must stay in proportion
// to the picture it writes, never to the size a header claims.
//
// Bound for one input: 1.5 x (4 bytes x output pixels) + 64 MB. A file that
// is refused writes no pixels, so it gets the 64 MB alone.
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>

#include "cli/CliSupport.h"
#include "support/BombFiles.h"

#if defined(__SANITIZE_ADDRESS__)
#define SIGILLORO_RSS_MEANINGLESS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define SIGILLORO_RSS_MEANINGLESS 1
#endif
#endif

namespace sg::test {
namespace {

using namespace sg::test::bombs;

struct Bomb {
  const char* name;
  const char* file;
  std::function<ByteString()> make;
  std::int64_t outputPixels;  // of the picture written; 0 when the file is refused
  std::vector<std::string> command = {"batch", "-j", "1", "-f", "bmp"};
};

void PrintTo(const Bomb& b, std::ostream* os) { *os << b.name; }

const std::vector<std::string> kGif2Bmp = {"gif2bmp"};
const std::vector<std::string> kTif2Bmp = {"tif2bmp"};

// Rows: what the file claims, then what may be written of it. Tiny files of
// 16384 x 16384 must be refused (or clipped) before the pixels are allocated.
const Bomb kBombs[] = {
    {"GifOfOnePixelScreenWithHugeFrame", "screen.gif", [] { return GifWithHugeFrame(1, 1); }, 1},
    {"GifOfOnePixelScreenWithHugeInterlacedFrame", "screen.gif", [] { return GifWithHugeFrame(1, 1, true); }, 1},
    {"GifSplitOfOnePixelScreenWithHugeFrame", "screen.gif", [] { return GifWithHugeFrame(1, 1); }, 1, kGif2Bmp},
    {"PngOfHugeSizeWithTinyIdat", "tiny.png", [] { return Png(16384, 16384, 8, 2, Deflated(ByteString(1000, '\0'))); },
     0},
    {"PngInterlacedOfHugeSizeWithTinyIdat", "tiny.png",
     [] { return Png(16384, 16384, 8, 6, Deflated(ByteString(1000, '\0')), true); }, 0},
    {"IconEntryHoldingHugePng", "huge.ico",
     [] { return IconOf(Png(16384, 16384, 1, 0, ZeroRowsDeflated(16384, 16384 / 8))); }, 0},
    {"TiffOfHugeSizeWithTinyDeflateStrip", "deflate.tif",
     [] { return TiffWithStrip(16384, 16384, COMPRESSION_ADOBE_DEFLATE, Deflated(ByteString(4096, '\0'))); }, 0},
    {"TiffOfHugeSizeWithTinyRawStrip", "raw.tif",
     [] { return TiffWithStrip(16384, 16384, COMPRESSION_NONE, ByteString(186, '\0')); }, 0},
    {"TiffSplitOfHugeSizeWithTinyStrip", "split.tif",
     [] { return TiffWithStrip(16384, 16384, COMPRESSION_ADOBE_DEFLATE, Deflated(ByteString(4096, '\0'))); }, 0,
     kTif2Bmp},
    {"HugeTextOnASmallPhoto",
     "small.png",
     [] { return Png(64, 48, 8, 2, ZeroRowsDeflated(48, 64 * 3)); },
     64 * 48,
     {"batch", "-j", "1", "-f", "bmp", "--set", "word/font_size=4000"}},
};

class MemoryBombTest : public CliTest, public ::testing::WithParamInterface<Bomb> {
 protected:
  std::int64_t PeakOf(const std::vector<std::string>& args, int* status) {
    return PeakResidentBytes(dir_, args, status);
  }
};

TEST_P(MemoryBombTest, PeakMemoryStaysInProportionToThePictureWritten) {
#ifdef SIGILLORO_RSS_MEANINGLESS
  GTEST_SKIP() << "resident size means nothing under the address sanitizer";
#endif
  const Bomb& bomb = GetParam();
  const std::string input = dir_ + "/in/" + bomb.file;
  { std::ofstream(input, std::ios::binary) << bomb.make(); }
  fs::create_directories(dir_ + "/out");
  std::vector<std::string> args = bomb.command;
  args.insert(args.end(), {"-o", dir_ + "/out", input});
  int status = -1;
  const std::int64_t peak = PeakOf(args, &status);
  const std::int64_t bound = 6 * bomb.outputPixels + (std::int64_t{64} << 20);
  EXPECT_LE(peak, bound) << "peak " << (peak >> 20) << " MB; " << ReadAll(dir_ + "/stderr");
  EXPECT_EQ(status, bomb.outputPixels > 0 ? 0 : 1) << ReadAll(dir_ + "/stderr");
  std::printf("[ peak RSS ] %s: %lld MB\n", bomb.name, static_cast<long long>(peak >> 20));
}

// Files run in parallel each cost what one file costs: no finished picture
// waits in memory, and the threads' buffers do not fragment one heap.
// Goal: peak with -j 2 <= 2 x the peak with -j 1 + 32 MB.
TEST_F(MemoryBombTest, ParallelRunPeaksAtMostOneFilesPeakPerThread) {
#ifdef SIGILLORO_RSS_MEANINGLESS
  GTEST_SKIP() << "resident size means nothing under the address sanitizer";
#endif
  sg::TBitmap photo(4000, 3000, sg::TPixelFormat::pf24bit);
  for (int y = 0; y < 3000; ++y) {
    std::uint8_t* p = photo.ScanLine(y);
    for (int x = 0; x < 4000; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>((x ^ y) * 3);
      p[2] = static_cast<std::uint8_t>(y * 5 - x);
    }
  }
  sg::SaveBitmapAsJpeg(photo, dir_ + "/in/p0.jpg");
  photo = sg::TBitmap();
  for (int i = 1; i < 20; ++i) fs::create_hard_link(dir_ + "/in/p0.jpg", dir_ + "/in/p" + std::to_string(i) + ".jpg");
  int status = -1;
  const std::int64_t one = PeakOf({"batch", "-j", "1", "-o", dir_ + "/one", "-f", "jpg", dir_ + "/in"}, &status);
  ASSERT_EQ(status, 0) << ReadAll(dir_ + "/stderr");
  const std::int64_t two = PeakOf({"batch", "-j", "2", "-o", dir_ + "/two", "-f", "jpg", dir_ + "/in"}, &status);
  ASSERT_EQ(status, 0) << ReadAll(dir_ + "/stderr");
  EXPECT_LE(two, 2 * one + (std::int64_t{32} << 20))
      << "-j 1: " << (one >> 20) << " MB, -j 2: " << (two >> 20) << " MB";
  std::printf("[ peak RSS ] 20 photos of 12 MP: -j 1 %lld MB, -j 2 %lld MB\n", static_cast<long long>(one >> 20),
              static_cast<long long>(two >> 20));
}

INSTANTIATE_TEST_SUITE_P(Bombs, MemoryBombTest, ::testing::ValuesIn(kBombs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg::test
