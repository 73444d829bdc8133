/*
 * Checks ExpandLabel, which turns a label template into lines by filling placeholders from a
 * LabelSource (path, number, modification time and an EXIF lookup) and from the output width and
 * height. Photo builds a source whose exifTag reads from a given map. Each LabelCase pairs a
 * template and a source with the lines expected back. The suite sets the time zone to UTC before
 * any case runs, so dates taken from the file time do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <ostream>

#include "compose/Label.h"

namespace sg {
namespace {

// 2021-03-04 05:06:07 UTC, as the file's modification time.
constexpr std::time_t kModified = 1614834367;

// The lambda captures the map by value, so each returned source owns its tags; a name that is not
// in the map gives nullopt.
LabelSource Photo(std::map<std::string, std::string> exif = {}) {
  LabelSource s;
  s.path = "/pictures/trip.2021/IMG_0042.JPG";
  s.number = 7;
  s.modified = kModified;
  s.exifTag = [exif](std::string_view name) -> std::optional<std::string> {
    auto it = exif.find(std::string(name));
    if (it == exif.end()) return std::nullopt;
    return it->second;
  };
  return s;
}

struct LabelCase {
  const char* name;
  const char* label;
  LabelSource source;
  std::vector<std::string> lines;
  // Test listings show the case by its name.
  friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class ExpandLabelTest : public testing::TestWithParam<LabelCase> {
 protected:
  // {date} and {time} of a modification time are local: pin the zone.
  static void SetUpTestSuite() {
    // tzset makes the C library read TZ again, so later local-time conversions use UTC; this runs
    // once before the first case of the suite.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_P(ExpandLabelTest, Fills) {
  const LabelCase& c = GetParam();
  // 640 and 480 are the output width and height, which the OutputSizeAndNumber case expects back
  // as "640x480".
  EXPECT_EQ(ExpandLabel(c.label, c.source, 640, 480), c.lines);
}

// DateTimeOriginal uses the EXIF "YYYY:MM:DD HH:MM:SS" form; the DateAndTimeFromExif case expects
// "2019-12-31 23:59", with the seconds dropped and EXIF chosen over the file time.
const std::map<std::string, std::string> kCamera = {
    {"Artist", "Ana Reyes"}, {"Model", "X100V"}, {"DateTimeOriginal", "2019:12:31 23:59:58"}};

// A backslash followed by n in the template starts a new line, and a trailing one yields an empty
// last line. Inside a value, the same two characters stay as they are and a real newline becomes a
// space. A default LabelSource gives "sample.jpg" and number 1.
INSTANTIATE_TEST_SUITE_P(
    Label, ExpandLabelTest,
    testing::Values(
        LabelCase{"PlainTextStaysAsItIs", "版权所有:Orlinde", Photo(), {"版权所有:Orlinde"}},
        LabelCase{"NameFileAndExtension", "{name}|{file}|{ext}", Photo(), {"IMG_0042|IMG_0042.JPG|JPG"}},
        LabelCase{"NameWithoutExtension",
                  "{name}.{ext}",
                  [] {
                    // The path has no dot, so {name} is the whole file name and {ext} is empty,
                    // giving "README.".
                    LabelSource s = Photo();
                    s.path = "/pictures/README";
                    return s;
                  }(),
                  {"README."}},
        LabelCase{"OutputSizeAndNumber", "{width}x{height} #{n}", Photo(), {"640x480 #7"}},
        LabelCase{"DateAndTimeFromExif", "{date} {time}", Photo(kCamera), {"2019-12-31 23:59"}},
        LabelCase{"DateAndTimeFromTheFileWithoutExif", "{date} {time}", Photo(), {"2021-03-04 05:06"}},
        LabelCase{"MalformedExifDateFallsBackToTheFile",
                  "{date}",
                  Photo({{"DateTimeOriginal", "yesterday"}}),
                  {"2021-03-04"}},
        LabelCase{"ExifTagsByName", "© {exif:Artist}, {exif:Model}", Photo(kCamera), {"© Ana Reyes, X100V"}},
        LabelCase{"AbsentExifTagIsEmpty", "[{exif:Copyright}]", Photo(kCamera), {"[]"}},
        LabelCase{"DoubledBracesAreBraces", "{{name}} {{{n}}}", Photo(), {"{name} {7}"}},
        LabelCase{
            "UnknownPlaceholderStaysAsTyped", "{nope} {exif:} {NAME} {name", Photo(), {"{nope} {exif:} {NAME} {name"}},
        LabelCase{"BackslashNStartsALine", "{name}\\n{n}\\n", Photo(), {"IMG_0042", "7", ""}},
        LabelCase{"ValuesNeverSplitALine", "{exif:Artist}", Photo({{"Artist", "a\\nb\nc"}}), {"a\\nb c"}},
        LabelCase{"SampleIsAJpegNamedSample", "{file} {n}", LabelSource{}, {"sample.jpg 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sg
