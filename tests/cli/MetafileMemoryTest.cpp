// Tiny metafiles of huge valid pictures, and tiny BMP and icon files that
// claim huge pictures: sigilloro-cli runs on each as a subprocess and its peak
// resident size (from wait4) must stay in proportion to the picture it writes.
//
// Bound for one input: 1.5 x (4 bytes x output pixels) + 64 MB. A file that
// is refused writes no pixels, so it gets the 64 MB alone.
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>

#include "cli/CliSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define SIGILLORO_RSS_MEANINGLESS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define SIGILLORO_RSS_MEANINGLESS 1
#endif
#endif

namespace sg::test {
namespace {

using ByteString = std::string;

void Put16(ByteString& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(ByteString& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A placeable Windows metafile of w x h pixels (96 units per inch) that draws
// nothing: headers and the end-of-file record, 46 bytes.
ByteString PlaceableWmf(std::uint32_t w, std::uint32_t h) {
  ByteString s;
  Put32(s, 0x9AC6CDD7);
  for (std::uint32_t v : {0u, 0u, 0u, w, h, 96u}) Put16(s, v);
  Put32(s, 0);
  Put16(s, 0);
  for (std::uint32_t v : {1u, 9u, 0x300u}) Put16(s, v);
  Put32(s, (18 + 6) / 2);
  Put16(s, 0);
  Put32(s, 3);
  Put16(s, 0);
  Put32(s, 3);  // end-of-file record
  Put16(s, 0);
  return s;
}

// An enhanced metafile of w x h pixels at 96 per inch whose `count`
// rectangles each cover the whole frame: a few kilobytes of drawing work.
ByteString EmfOfFullFrameRectangles(std::uint32_t w, std::uint32_t h, std::uint32_t count) {
  ByteString body;
  for (std::uint32_t i = 0; i < count; ++i)
    for (std::uint32_t v : {43u, 24u, 0u, 0u, w, h}) Put32(body, v);
  const auto frame = [](std::uint32_t px) { return static_cast<std::uint32_t>(px * 2540.0 / 96.0 + 0.5); };
  ByteString s;
  for (std::uint32_t v : {1u, 108u, 0u, 0u, w - 1, h - 1, 0u, 0u, frame(w), frame(h), 0x464D4520u, 0x10000u,
                          static_cast<std::uint32_t>(108 + body.size() + 20), count + 2})
    Put32(s, v);
  Put16(s, 1);  // handles
  Put16(s, 0);
  for (std::uint32_t v : {0u, 0u, 0u, 1920u, 1440u, 508u, 381u, 0u, 0u, 0u, 508000u, 381000u}) Put32(s, v);
  s += body;
  for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(s, v);
  return s;
}

// A BMP of w x h at 24 bits with no rows at all: 54 bytes.
ByteString BmpWithoutRows(std::uint32_t w, std::uint32_t h) {
  ByteString s = "BM";
  for (std::uint32_t v : {54u, 0u, 54u, 40u, w, h}) Put32(s, v);
  Put16(s, 1);
  Put16(s, 24);
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  return s;
}

// An icon whose one image is a DIB header of w x h at 32 bits with no rows: 62 bytes.
ByteString IconDibWithoutRows(std::uint32_t w, std::uint32_t h) {
  ByteString s;
  for (std::uint32_t v : {0u, 1u, 1u, 0u, 0u, 1u, 32u}) Put16(s, v);  // header; entry of 256 x 256, planes, bits
  Put32(s, 40);
  Put32(s, 22);
  for (std::uint32_t v : {40u, w, 2 * h}) Put32(s, v);
  Put16(s, 1);
  Put16(s, 32);
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  return s;
}

struct Bomb {
  const char* name;
  const char* file;
  std::function<ByteString()> make;
  std::size_t size;           // of the file, as the issue measured it
  std::int64_t outputPixels;  // of the picture written; 0 when the file is refused
};

void PrintTo(const Bomb& b, std::ostream* os) { *os << b.name; }

constexpr std::int64_t kHuge = std::int64_t{16384} * 16384;

const Bomb kBombs[] = {
    // Valid pictures of 16384 x 16384, drawn straight into the picture's own
    // pixels; written as JPEG, so that no gigabyte goes to the disk.
    {"PlaceableWmfOfHugeSize", "huge.wmf", [] { return PlaceableWmf(16384, 16384); }, 46, kHuge},
    {"EmfOfThreeHundredFullFrameRectangles", "rects.emf", [] { return EmfOfFullFrameRectangles(16384, 16384, 300); },
     7328, kHuge},
    // Headers whose rows are missing: refused before anything is allocated.
    {"BmpOfHugeSizeWithoutRows", "rows.bmp", [] { return BmpWithoutRows(65535, 4096); }, 54, 0},
    {"IconDibOfHugeSizeWithoutRows", "dib.ico", [] { return IconDibWithoutRows(16384, 16384); }, 62, 0},
};

class MetafileMemoryTest : public CliTest, public ::testing::WithParamInterface<Bomb> {
 protected:
  std::int64_t PeakOf(const std::vector<std::string>& args, int* status) {
    return PeakResidentBytes(dir_, args, status);
  }
};

TEST_P(MetafileMemoryTest, PeakMemoryStaysInProportionToThePictureWritten) {
#ifdef SIGILLORO_RSS_MEANINGLESS
  GTEST_SKIP() << "resident size means nothing under the address sanitizer";
#endif
  const Bomb& bomb = GetParam();
  const std::string input = dir_ + "/in/" + bomb.file;
  const ByteString bytes = bomb.make();
  ASSERT_EQ(bytes.size(), bomb.size);
  std::ofstream(input, std::ios::binary) << bytes;
  fs::create_directories(dir_ + "/out");
  int status = -1;
  const std::int64_t peak = PeakOf({"batch", "-j", "1", "-f", "jpg", "-o", dir_ + "/out", input}, &status);
  const std::int64_t bound = 6 * bomb.outputPixels + (std::int64_t{64} << 20);
  EXPECT_LE(peak, bound) << "peak " << (peak >> 20) << " MB; " << ReadAll(dir_ + "/stderr");
  EXPECT_EQ(status, bomb.outputPixels > 0 ? 0 : 1) << ReadAll(dir_ + "/stderr");
  std::printf("[ peak RSS ] %s: %lld MB\n", bomb.name, static_cast<long long>(peak >> 20));
}

INSTANTIATE_TEST_SUITE_P(Bombs, MetafileMemoryTest, ::testing::ValuesIn(kBombs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg::test
