// What the batch's outputs keep of a camera-style photo (tagged.jpg, made by
// exiftool and ImageMagick: tests/fixtures/photos/make.sh), read back with
// exiftool and libpng, never with our own readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/Batch.h"
#include "codec/WritersReadback.h"
#include "gfx/Canvas.h"
#include "gfx/Picture.h"
#include "support/Exiftool.h"

namespace sg {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return std::string(SIGILLORO_FIXTURES) + "/photos/" + name; }

// exiftool's short answer for each tag it finds ("Artist" -> "Orlinde Tester").
std::map<std::string, std::string> ExiftoolTags(const std::string& path) {
  return test::ExiftoolTags(
      "-Artist -Copyright -DateTimeOriginal -Orientation# -GPS:all -XMP-exif:all -ProfileDescription "
      "-XMP-dc:Creator -IPTC:Keywords -ThumbnailLength -ExifImageWidth",
      path);
}

bool HasGps(const std::map<std::string, std::string>& tags) {
  for (const auto& [name, value] : tags)
    if (name.rfind("GPS", 0) == 0) return true;
  return false;
}

class MetadataOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sg-meta-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    options_.SetText(Control::e_dir, dir_ + "/");
    options_.SetChecked(Control::ckb_image, false);
    options_.SetChecked(Control::ckb_word, false);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // tagged.jpg written in `format` ("bmp", "jpg", ...); the output's path.
  std::string Write(const std::string& format) {
    SetOption(options_, "output", "type", std::to_string(FormatIndex(format)));
    RunHost host;
    const BatchResult result = RunBatch({Fixture("tagged.jpg")}, options_, host);
    EXPECT_EQ(result.written.size(), 1u);
    return result.written.empty() ? std::string() : result.written.front();
  }
  static int FormatIndex(const std::string& format) {
    const auto items = OutputTypeItems();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == "." + format) return static_cast<int>(i);
    return -1;
  }

  std::string dir_;
  MemoryOptionSet options_;
};

struct KeepCase {
  const char* name;
  const char* format;
  bool iptc;  // the format carries IPTC records
};

class MetadataKeptTest : public MetadataOutputTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(MetadataKeptTest, KeepsTagsTurnsUprightAndDropsTheThumbnail) {
  const std::map<std::string, std::string> tags = ExiftoolTags(Write(GetParam().format));
  EXPECT_EQ(tags.count("Artist") ? tags.at("Artist") : "", "Orlinde Tester");
  EXPECT_EQ(tags.count("Copyright") ? tags.at("Copyright") : "", "(c) 2026 Orlinde");
  EXPECT_EQ(tags.count("DateTimeOriginal") ? tags.at("DateTimeOriginal") : "", "2026:01:02 03:04:05");
  EXPECT_EQ(tags.count("Orientation") ? tags.at("Orientation") : "1", "1");
  EXPECT_TRUE(HasGps(tags));
  EXPECT_EQ(tags.count("ProfileDescription") ? tags.at("ProfileDescription") : "", "Artifex Software A98 ICC Profile");
  EXPECT_EQ(tags.count("Creator") ? tags.at("Creator") : "", "Orlinde Tester");
  if (GetParam().iptc) {
    EXPECT_EQ(tags.count("Keywords") ? tags.at("Keywords") : "", "watermark");
  }
  EXPECT_EQ(tags.count("ThumbnailLength"), 0u);
}

TEST_P(MetadataKeptTest, WithoutGpsLosesOnlyTheLocation) {
  SetOption(options_, "output", "metadata", "2");
  const std::map<std::string, std::string> tags = ExiftoolTags(Write(GetParam().format));
  EXPECT_FALSE(HasGps(tags)) << (tags.count("GPSLatitude") ? tags.at("GPSLatitude") : "");
  EXPECT_EQ(tags.count("Artist") ? tags.at("Artist") : "", "Orlinde Tester");
  EXPECT_EQ(tags.count("DateTimeOriginal") ? tags.at("DateTimeOriginal") : "", "2026:01:02 03:04:05");
  EXPECT_EQ(tags.count("Creator") ? tags.at("Creator") : "", "Orlinde Tester");
}

TEST_P(MetadataKeptTest, StrippedCarriesNothing) {
  SetOption(options_, "output", "metadata", "0");
  const std::map<std::string, std::string> tags = ExiftoolTags(Write(GetParam().format));
  for (const char* tag : {"Artist", "Copyright", "DateTimeOriginal", "ProfileDescription", "Creator", "Keywords"})
    EXPECT_EQ(tags.count(tag), 0u) << tag;
  EXPECT_FALSE(HasGps(tags));
}

INSTANTIATE_TEST_SUITE_P(Formats, MetadataKeptTest,
                         ::testing::Values(KeepCase{"Jpeg", "jpg", true}, KeepCase{"Png", "png", false},
                                           KeepCase{"Tiff", "tif", true}, KeepCase{"Exif", "exif", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetadataOutputTest, PixelsLeftAsStoredKeepTheirOrientationTag) {
  SetOption(options_, "output", "orient", "0");
  const std::map<std::string, std::string> tags = ExiftoolTags(Write("jpg"));
  EXPECT_EQ(tags.count("Orientation") ? tags.at("Orientation") : "", "6");
}

// ImageMagick's conversion of the same pixels through Little CMS, within
// three steps per channel.
testing::AssertionResult CloseToSrgbReference(const test::Decoded& got) {
  const test::PngFacts want = test::ReadPng(Fixture("adobe-srgb.png"));
  if (!got.ok || !want.pixels.ok) return testing::AssertionFailure() << "unreadable";
  if (got.width != want.pixels.width || got.height != want.pixels.height)
    return testing::AssertionFailure() << "size " << got.width << " x " << got.height;
  for (std::size_t i = 0; i < got.rgb.size(); ++i)
    if (std::abs(int{got.rgb[i]} - int{want.pixels.rgb[i]}) > 3)
      return testing::AssertionFailure() << "byte " << i << " is " << int{got.rgb[i]} << ", wanted "
                                         << int{want.pixels.rgb[i]};
  return testing::AssertionSuccess();
}

// BMP rows read by hand: 32-bit BGRA or 24-bit BGR, bottom-up.
test::Decoded ReadBmp(const std::string& path) {
  test::Decoded d;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return d;
  std::vector<std::uint8_t> b;
  for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  auto u32 = [&](std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
  };
  if (b.size() < 54) return d;
  const std::uint32_t offset = u32(10);
  d.width = static_cast<int>(u32(18));
  const auto rawHeight = static_cast<std::int32_t>(u32(22));
  d.height = std::abs(rawHeight);
  const int bits = b[28];
  if (bits != 24 && bits != 32) return d;
  const std::size_t stride = (static_cast<std::size_t>(d.width) * bits / 8 + 3) / 4 * 4;
  for (int y = 0; y < d.height; ++y) {
    const std::size_t row = offset + stride * static_cast<std::size_t>(rawHeight > 0 ? d.height - 1 - y : y);
    for (int x = 0; x < d.width; ++x) {
      const std::size_t p = row + static_cast<std::size_t>(x) * bits / 8;
      if (p + 2 >= b.size()) return d;
      d.rgb.insert(d.rgb.end(), {b[p + 2], b[p + 1], b[p]});
    }
  }
  d.ok = true;
  return d;
}

TEST_F(MetadataOutputTest, AdobeRgbBecomesSrgbWhereNoProfileGoes) {
  SetOption(options_, "output", "orient", "0");  // the reference is as stored
  EXPECT_TRUE(CloseToSrgbReference(ReadBmp(Write("bmp"))));
  // Stripping the profile converts too: pixels without one are read as sRGB.
  SetOption(options_, "output", "metadata", "0");
  EXPECT_TRUE(CloseToSrgbReference(test::ReadPng(Write("png")).pixels));
}

TEST_F(MetadataOutputTest, AdobeRgbKeepsItsPixelsWhereTheProfileGoes) {
  SetOption(options_, "output", "orient", "0");
  // The JPEG keeps Adobe RGB values, measurably unlike their sRGB conversion.
  const test::PngFacts png = test::ReadPng(Write("png"));
  EXPECT_FALSE(CloseToSrgbReference(png.pixels));
  const std::map<std::string, std::string> tags = ExiftoolTags(dir_ + "/tagged.png");
  EXPECT_EQ(tags.count("ProfileDescription") ? tags.at("ProfileDescription") : "", "Artifex Software A98 ICC Profile");
}

}  // namespace
}  // namespace sg
