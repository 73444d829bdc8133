#pragma once
// Fixtures for the utility tests: GIF files written and read with giflib, a
// host that records what a front end would see.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frames/Utilities.h"

namespace sg::test {

struct GifFrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, a power of two entries
  std::vector<std::uint8_t> indices;   // width x height, rows top down
  int disposal = 0;
  int transparent = -1;
  int delay = 0;  // hundredths
};
// Writes a GIF with giflib; false on failure.
bool WriteGif(const std::string& path, int screenWidth, int screenHeight, const std::vector<GifFrameSpec>& frames);

struct GifFrameRead {
  int left = 0, top = 0, width = 0, height = 0;
  int colorCount = 0;  // local table entries
  int colorBits = 0;   // local table bit count
  std::vector<std::uint32_t> palette;
  std::vector<std::uint8_t> indices;
  bool hasGce = false;
  int delay = 0;
  int transparent = -1;
};
struct GifRead {
  bool ok = false;
  int screenWidth = 0, screenHeight = 0;
  bool loops = false;  // NETSCAPE2.0 block present
  std::vector<GifFrameRead> frames;
};
GifRead ReadGif(const std::string& path);

// Records every host call as text, and can act when events are pumped.
class RecordingHost : public RunHost {
 public:
  void ProgressStarted(int maximum) override { calls.push_back("start " + std::to_string(maximum)); }
  void ProgressAdvanced(int position) override { calls.push_back("step " + std::to_string(position)); }
  void PumpEvents() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  void ProgressEnded() override { calls.push_back("end"); }
  void ShowMessage(const std::string& text) override {
    calls.push_back("message " + text);
    messages.push_back(text);
  }

  std::vector<std::string> calls;
  std::vector<std::string> messages;
  int pumps = 0;
  std::function<void(int)> onPump;
};

}  // namespace sg::test
