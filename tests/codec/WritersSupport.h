#pragma once
// Small helpers for the writer tests: a scratch folder and file bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CodecFixtures.h"

namespace sg::test {

// The shared scratch folder, which can also list what a writer left in it.
class ScratchDir : public test::TempDir {
 public:
  // Names of the entries in the folder (temporary files included).
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path())) names.push_back(e.path().filename().string());
    return names;
  }
};

using test::ReadBytes;

inline std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
inline std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return U16(b, at) | (U16(b, at + 2) << 16);
}

}  // namespace sg::test

#include "gfx/Bitmap.h"

namespace sg::test {

// Four flat quadrants (red, green, blue, a grey) in 8 x 8 aligned blocks, so
// a JPEG at quality 100 gives them back within a few levels.
inline TColor QuadrantColor(int x, int y, int w, int h) {
  static const TColor colors[4] = {RGB(220, 30, 40), RGB(20, 200, 60), RGB(30, 50, 210), RGB(128, 128, 128)};
  return colors[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
}
inline TBitmap Quadrants(int w, int h, TPixelFormat pf) {
  TBitmap b(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, QuadrantColor(x, y, w, h));
  return b;
}

}  // namespace sg::test
