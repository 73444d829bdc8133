// GIF outputs beyond the one-frame picture with the fixed palette: the
// fitted palette (output/gif_palette) and animations kept frame by frame
// (output/animation), read back through giflib.
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli/CliSupport.h"

namespace sg::test {
namespace {

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB through the frame's table, top row first
  int delay = -1, disposal = -1, transparent = -1;
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

struct Gif {
  int loopCount = -1;  // -1 without a NETSCAPE2.0 block
  std::vector<Frame> frames;
};

Gif ReadGif(const std::string& path) {
  Gif out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) {
    ADD_FAILURE() << path << ": giflib cannot open it: " << GifErrorString(error);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << path << ": giflib cannot decode it: " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return out;
  }
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    Frame f;
    f.width = image.ImageDesc.Width;
    f.height = image.ImageDesc.Height;
    for (int p = 0; p < f.width * f.height; ++p) {
      const GifColorType& c = map->Colors[image.RasterBits[p]];
      f.rgb.push_back(static_cast<std::uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue);
    }
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
      f.delay = gcb.DelayTime;
      f.disposal = gcb.DisposalMode;
      f.transparent = gcb.TransparentColor;
    }
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& id = image.ExtensionBlocks[e];
      const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
      if (id.Function == APPLICATION_EXT_FUNC_CODE && id.ByteCount == 11 &&
          std::memcmp(id.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount >= 3 && data.Bytes[0] == 1)
        out.loopCount = data.Bytes[1] | data.Bytes[2] << 8;
    }
    out.frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &error);
  return out;
}

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

int Difference(std::uint32_t a, std::uint32_t b) {
  return std::max({std::abs(Channel(a, 16) - Channel(b, 16)), std::abs(Channel(a, 8) - Channel(b, 8)),
                   std::abs(Channel(a, 0) - Channel(b, 0))});
}

// A photograph-like picture: gradients, a disc and grain.
std::uint32_t PhotoPixel(int x, int y) {
  const std::uint32_t seed = static_cast<std::uint32_t>(x * 7919 + y * 104729) * 2654435761u;
  const int grain = static_cast<int>(seed >> 28) - 8;
  const double dx = x - 70.0, dy = y - 40.0;
  const bool disc = dx * dx + dy * dy < 600;
  auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  const int r = disc ? 220 - y : 40 + x, g = disc ? 120 + x / 3 : 60 + y + x / 2, b = disc ? 40 : 200 - y;
  return clamp(r + grain) << 16 | clamp(g + grain) << 8 | clamp(b + grain);
}

class CliGifOutputTest : public CliTest {
 protected:
  std::string Photo() {
    TBitmap bmp(120, 90, TPixelFormat::pf24bit);
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x) {
        const std::uint32_t c = PhotoPixel(x, y);
        bmp.SetPixel(x, y, RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF));
      }
    const std::string path = dir_ + "/in/photo.png";
    WritePngFile(bmp, path);
    return path;
  }
  std::string Animation() {
    const std::string path = dir_ + "/in/three-frames.gif";
    fs::copy_file(SIGILLORO_FIXTURES "/animation/three-frames.gif", path);
    return path;
  }
  // Writes `source` as GIF into dir/out with the settings given; returns the file.
  std::string Write(const std::string& source, const std::string& out, std::vector<std::string> sets,
                    const std::string& format = "gif") {
    std::vector<std::string> args = {"batch", "-f", format, "-o", dir_ + "/" + out};
    for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
    args.push_back(source);
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return dir_ + "/" + out + "/" + fs::path(source).stem().string() + "." + format;
  }
};

const std::vector<std::string> kNoMarks = {"Water/image=0", "Water/word=0"};

TEST_F(CliGifOutputTest, KeysAtTheirDefaultsWriteTheSameBytes) {
  for (const std::string& source : {Photo(), Animation()}) {
    SCOPED_TRACE(source);
    const std::string stem = fs::path(source).stem().string();
    const std::string absent = ReadAll(Write(source, "absent-" + stem, {}));
    const std::string off = ReadAll(Write(source, "off-" + stem, {"output/gif_palette=0", "output/animation=0"}));
    ASSERT_FALSE(absent.empty());
    EXPECT_EQ(absent, off);
  }
}

TEST_F(CliGifOutputTest, FittedPaletteComesCloserToThePicture) {
  const std::string source = Photo();
  auto meanSquaredError = [](const Gif& gif) {
    double sum = 0;
    const Frame& f = gif.frames.at(0);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        for (int shift : {0, 8, 16}) {
          const double d = Channel(f.At(x, y), shift) - Channel(PhotoPixel(x, y), shift);
          sum += d * d;
        }
    return sum / (3.0 * f.width * f.height);
  };
  const Gif fixed = ReadGif(Write(source, "fixed", kNoMarks));
  const Gif fitted = ReadGif(Write(source, "fitted", {"Water/image=0", "Water/word=0", "output/gif_palette=1"}));
  ASSERT_EQ(fixed.frames.size(), 1u);
  ASSERT_EQ(fitted.frames.size(), 1u);
  ASSERT_EQ(fitted.frames[0].width, 120);
  ASSERT_EQ(fitted.frames[0].height, 90);
  const double fixedError = meanSquaredError(fixed), fittedError = meanSquaredError(fitted);
  // At least half a decibel closer.
  EXPECT_LT(fittedError, fixedError / 1.12) << "fixed " << fixedError << ", fitted " << fittedError;
}

TEST_F(CliGifOutputTest, AnimationKeepsEveryFrameMarkedWithItsDelayDisposalAndLoop) {
  const std::string source = Animation();
  const Gif in = ReadGif(source);
  ASSERT_EQ(in.frames.size(), 3u);
  for (const std::vector<std::string>& palette : {std::vector<std::string>{}, {"output/gif_palette=1"}}) {
    SCOPED_TRACE(palette.empty() ? "fixed palette" : "fitted palette");
    std::vector<std::string> sets = {"Water/image=1", "Water/word=1", "output/animation=1"};
    sets.insert(sets.end(), palette.begin(), palette.end());
    const Gif out = ReadGif(Write(source, palette.empty() ? "fixed" : "fitted", sets));
    ASSERT_EQ(out.frames.size(), 3u);
    EXPECT_EQ(out.loopCount, in.loopCount);
    EXPECT_EQ(out.loopCount, 2);
    const int delays[] = {10, 25, 40};
    const int disposals[] = {DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS};
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Frame& a = in.frames[i];
      const Frame& b = out.frames[i];
      EXPECT_EQ(b.delay, delays[i]);
      EXPECT_EQ(b.delay, a.delay);
      EXPECT_EQ(b.disposal, disposals[i]);
      EXPECT_EQ(b.disposal, a.disposal);
      ASSERT_EQ(b.width, a.width);
      ASSERT_EQ(b.height, a.height);
      // The bottom-left corner is far from both marks and keeps the frame's colour.
      EXPECT_EQ(b.At(2, b.height - 3), a.At(2, a.height - 3));
      // The seal (top right) and the text (centre) change many pixels of every frame.
      int marked = 0;
      for (int p = 0; p < b.width * b.height; ++p)
        marked += Difference(b.rgb[static_cast<std::size_t>(p)], a.rgb[static_cast<std::size_t>(p)]) > 40;
      EXPECT_GT(marked, 400);
    }
  }
}

TEST_F(CliGifOutputTest, AnimationAppliesOnlyToAnimatedGifsWrittenAsGif) {
  const std::string animation = Animation();
  // As another format, the first frame as before.
  EXPECT_EQ(ReadAll(Write(animation, "bmp-on", {"output/animation=1"}, "bmp")),
            ReadAll(Write(animation, "bmp-off", {}, "bmp")));
  // A one-frame GIF stays one frame, byte for byte.
  const std::string single = Write(Photo(), "single", kNoMarks);
  EXPECT_EQ(ReadAll(Write(single, "single-on", {"output/animation=1"})), ReadAll(Write(single, "single-off", {})));
}

// White turns transparent only where the screen was cleared before the
// frame: on the first frame and after a frame disposed to the background.
TEST_F(CliGifOutputTest, AnimationMakesWhiteTransparentOnlyOnAClearedScreen) {
  const std::string source = dir_ + "/in/white-frames.gif";
  fs::copy_file(SIGILLORO_FIXTURES "/animation/white-frames.gif", source);
  const Gif out = ReadGif(Write(source, "out", {"Water/image=0", "Water/word=0", "output/animation=1"}));
  ASSERT_EQ(out.frames.size(), 3u);
  EXPECT_GE(out.frames[0].transparent, 0);
  EXPECT_EQ(out.frames[1].transparent, NO_TRANSPARENT_COLOR);
  EXPECT_GE(out.frames[2].transparent, 0);
  EXPECT_EQ(out.loopCount, 0);  // ImageMagick's default: repeat forever
  // The second frame keeps white opaque: the first frame's block would show through it.
  EXPECT_EQ(out.frames[1].At(5, 5), 0xFFFFFFu);
  EXPECT_EQ(out.frames[1].At(30, 5), 0xA04020u);
}

// Nine 1 x 1 frames on a 16000 x 16000 screen would mean marking 2.3
// billion pixels: refused with a message, while the one-frame path (frame 0
// as it lies, one pixel) still writes it.
TEST_F(CliGifOutputTest, AnimationRefusesMoreWorkThanItsLimit) {
  std::string gif = "GIF89a";
  gif += {static_cast<char>(0x80), 0x3E, static_cast<char>(0x80), 0x3E, 0x00, 0x00, 0x00};  // 16000 x 16000
  for (int i = 0; i < 9; ++i) {
    gif += {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, static_cast<char>(0x80)};  // 1 x 1 at (0, 0), a local table of 2
    gif += {0, 0, 0, static_cast<char>(0xFF), static_cast<char>(0xFF), static_cast<char>(0xFF)};
    gif += {0x02, 0x02, 0x44, 0x01, 0x00};  // codes clear, 0, end in 3 bits
  }
  gif += ';';
  const std::string source = dir_ + "/in/huge.gif";
  std::ofstream(source, std::ios::binary) << gif;
  const Outcome refused = Run({"batch", "-f", "gif", "-o", dir_ + "/on", "--set", "output/animation=1", source});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("huge.gif"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("9 frames of 16000 x 16000 pixels"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ + "/on/huge.gif"));
  const Outcome first = Run({"batch", "-f", "gif", "-o", dir_ + "/off", source});
  EXPECT_EQ(first.status, 0) << first.err;
}

// Every frame gets the size rule's box, as the one-frame picture does.
TEST_F(CliGifOutputTest, AnimationWithTheScaleRuleScalesEveryFrame) {
  const Gif out = ReadGif(Write(
      Animation(), "scaled",
      {"Water/image=0", "Water/word=0", "output/animation=1", "output/cut=2", "output/width=80", "output/height=80"}));
  ASSERT_EQ(out.frames.size(), 3u);
  for (const Frame& f : out.frames) {
    EXPECT_EQ(f.width, 80);
    EXPECT_EQ(f.height, 80);
  }
}

}  // namespace
}  // namespace sg::test
