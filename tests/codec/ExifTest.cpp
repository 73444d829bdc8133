// The EXIF reader and editor against files made by exiftool (see
// tests/fixtures/photos/make.sh) and against blocks broken on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec/Exif.h"

namespace sg::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using D = Exif::Directory;

// Reads the whole fixture from the directory given by the SIGILLORO_FIXTURES macro; a missing file
// gives an empty vector.
Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(SIGILLORO_FIXTURES) + "/photos/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Raw byte substring search; std::search matches an empty needle at the start.
bool Contains(const Bytes& hay, const std::string& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A little-endian block: IFD0 at 8 with the given entries (tag, type, count,
// value or offset), then `tail` bytes.
Bytes Block(const std::vector<std::array<std::uint32_t, 4>>& entries, const Bytes& tail = {}) {
  // Little-endian mark "II", the number 42, then IFD0's offset, 8.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint32_t v) {
    b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // A 16-bit entry count, then 12 bytes an entry; the 32-bit zero ends the directory chain, so the
  // tail starts at 14 + 12n (26 for one entry).
  put16(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(e[2]);
    put32(e[3]);
  }
  put32(0);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(ExifTest, ReadsTheTagsExiftoolWrote) {
  // ReadMetadata hands back the exif, xmp, photoshop and icc payloads of the file along with its
  // orientation.
  const PictureMetadata m = ReadMetadata(Fixture("tagged.jpg"));
  ASSERT_FALSE(m.exif.empty());
  const std::optional<Exif> exif = Exif::Parse(m.exif);
  ASSERT_TRUE(exif);
  // This fixture's block is big-endian, unlike the little-endian blocks Block builds.
  EXPECT_TRUE(exif->BigEndian());
  EXPECT_EQ(exif->Text("Artist"), "Orlinde Tester");
  EXPECT_EQ(exif->Text("copyright"), "(c) 2026 Orlinde");  // names in any case
  EXPECT_EQ(exif->Text("DateTimeOriginal"), "2026:01:02 03:04:05");
  EXPECT_EQ(exif->Text("Make"), "Sigil");
  EXPECT_EQ(exif->Text("Model"), "Loro");
  EXPECT_EQ(exif->Text("Orientation"), "6");
  EXPECT_EQ(exif->Text("GPSLatitudeRef"), "N");
  EXPECT_EQ(exif->Text("GPSLatitude"), "45 30 0");
  EXPECT_EQ(exif->Text("LensModel"), std::nullopt);  // absent
  EXPECT_EQ(exif->Text("NoSuchTag"), std::nullopt);
  // The thumbnail directory holds tag 0x0201 here; the edit test expects it gone afterwards.
  EXPECT_NE(exif->Find(D::kThumbnail, 0x0201), nullptr);
  EXPECT_EQ(m.orientation, 6);
  EXPECT_TRUE(Contains(m.xmp, "Orlinde Tester"));
  EXPECT_TRUE(Contains(m.photoshop, "watermark"));
  EXPECT_EQ(m.icc.size(), 564u);  // the whole Adobe RGB profile
  EXPECT_TRUE(Contains(m.icc, "acsp"));
}

TEST(ExifTest, FindsTheOrientationInEveryCarrier) {
  EXPECT_EQ(ReadMetadata(Fixture("orient-3.jpg")).orientation, 3);
  EXPECT_EQ(ReadMetadata(Fixture("orient-6.png")).orientation, 6);     // eXIf
  const PictureMetadata tiff = ReadMetadata(Fixture("orient-8.tif"));  // tag 274
  EXPECT_EQ(tiff.orientation, 8);
  // The TIFF page's own tags become a block of their own.
  const std::optional<Exif> exif = Exif::Parse(tiff.exif);
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif->Orientation(), 8);
  // A PNG with no orientation gives the default, 1.
  EXPECT_EQ(ReadMetadata(Fixture("base.png")).orientation, 1);
}

struct MalformedCase {
  const char* name;
  std::function<Bytes()> block;
};

const MalformedCase kMalformed[] = {
    {"NotTiff", [] { return Bytes{'E', 'x', 'i', 'f', 0, 0, 0, 0, 0, 0}; }},
    {"ShorterThanAHeader",
     [] {
       // Five bytes, shorter than the 8-byte header.
       return Bytes{'I', 'I', 42, 0, 8};
     }},
    {"FirstDirectoryPastTheEnd", [] { return Bytes{'I', 'I', 42, 0, 0xFF, 0, 0, 0}; }},
    {"EntryCountBeyondTheBlock",
     [] {
       // Block({}) is 14 bytes with its count at offset 8; a count of 200 claims 2400 bytes of
       // entries.
       Bytes b = Block({});
       b[8] = 200;
       return b;
     }},
    {"ValuePastTheEnd",
     [] {
       // Forty ASCII bytes at offset 4000 of a 26-byte block.
       return Block({{0x013B, 2, 40, 4000}});
     }},
    {"CountOverflowingTheSize",
     [] {
       // Type 5 values take 8 bytes each in TIFF, so 0x40000000 of them need 2^33 bytes, more than
       // a 32-bit size holds.
       return Block({{0x013B, 5, 0x40000000, 26}});
     }},
    {"ExifPointerPastTheEnd",
     [] {
       // The pointer aims at offset 9000 of a 26-byte block.
       return Block({{0x8769, 4, 1, 9000}});
     }},
    {"ExifPointerLoopsBack",
     [] {
       // The pointer leads back to IFD0 at offset 8.
       return Block({{0x8769, 4, 1, 8}});
     }},
    {"GpsPointerIsText",
     [] {
       // The GPS pointer has ASCII type, with its four bytes stored inline.
       return Block({{0x8825, 2, 4, 0x41414141}});
     }},
};

class ExifMalformedTest : public testing::TestWithParam<MalformedCase> {};

// Each broken block is checked three ways: Parse refuses it, EditExif returns nothing, and a JPEG
// carrying it still reads.
TEST_P(ExifMalformedTest, IsRefusedAndDroppedNeverFatal) {
  const Bytes block = GetParam().block();
  EXPECT_FALSE(Exif::Parse(block));
  EXPECT_TRUE(EditExif(block, ExifEdits{true, 10, 10, true}).empty());
  // In a JPEG the block is dropped and the orientation is the plain one.
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  jpeg.insert(jpeg.end(), block.begin(), block.end());
  // The length counts itself and the payload but not SOI or the marker; for the 10-byte NotTiff
  // block the file is 22 bytes and the length is 18.
  const std::size_t length = jpeg.size() - 4;
  jpeg[4] = static_cast<std::uint8_t>(length >> 8);
  jpeg[5] = static_cast<std::uint8_t>(length);
  // EOI is added after the length is set, so it is not counted.
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  const PictureMetadata m = ReadMetadata(jpeg);
  EXPECT_TRUE(m.exif.empty());
  EXPECT_EQ(m.orientation, 1);
}

INSTANTIATE_TEST_SUITE_P(Exif, ExifMalformedTest, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExifTest, EveryTruncatedBlockReadsCleanly) {
  const Bytes block = ReadMetadata(Fixture("tagged.jpg")).exif;
  // Every prefix from 0 to size - 1 bytes; the results are ignored, and the test passes if nothing
  // crashes or throws.
  for (std::size_t n = 0; n < block.size(); ++n) {
    const std::span<const std::uint8_t> prefix(block.data(), n);
    if (const auto exif = Exif::Parse(prefix)) (void)exif->Text("Artist");
    (void)EditExif(prefix, ExifEdits{true, 1, 1, true});
  }
}

TEST(ExifTest, EveryTruncatedFileReadsCleanly) {
  for (const char* name : {"tagged.jpg", "orient-6.png", "orient-8.tif"}) {
    const Bytes file = Fixture(name);
    for (std::size_t n = 0; n < file.size(); ++n) (void)ReadMetadata(std::span<const std::uint8_t>(file.data(), n));
  }
}

TEST(ExifTest, EditsForAnOutputInPlace) {
  const Bytes block = ReadMetadata(Fixture("tagged.jpg")).exif;
  // With the first flag set, the orientation is reset to 1; 16 and 32 are the output size, and GPS
  // survives while the last flag is off.
  const Bytes edited = EditExif(block, ExifEdits{true, 16, 32, false});
  const std::optional<Exif> exif = Exif::Parse(edited);
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif->Orientation(), 1);
  EXPECT_EQ(exif->Text("Artist"), "Orlinde Tester");
  EXPECT_EQ(exif->Text("DateTimeOriginal"), "2026:01:02 03:04:05");
  EXPECT_EQ(exif->Text("GPSLatitudeRef"), "N");
  // The thumbnail is unlinked and its bytes gone.
  EXPECT_EQ(exif->Find(D::kThumbnail, 0x0201), nullptr);
  // Removing the thumbnail's bytes makes the block more than 150 bytes smaller.
  EXPECT_LT(edited.size(), block.size() - 150);

  // With the first flag off and the last on, GPS is stripped and the orientation tag is kept.
  const Bytes noGps = EditExif(block, ExifEdits{false, 0, 0, true});
  const std::optional<Exif> stripped = Exif::Parse(noGps);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->Orientation(), 6);  // not turned: the tag stays
  EXPECT_EQ(stripped->Text("GPSLatitude"), std::nullopt);
  EXPECT_EQ(stripped->Text("GPSLatitudeRef"), std::nullopt);
  EXPECT_EQ(stripped->Text("Copyright"), "(c) 2026 Orlinde");
  // The latitude's bytes (45/1 30/1) are cleared, not just unlinked.
  const Bytes latitude = {0, 0, 0, 0x2d, 0, 0, 0, 1, 0, 0, 0, 0x1e, 0, 0, 0, 1};
  // The pattern is present in the source block and must be absent from the edited one.
  EXPECT_TRUE(std::search(block.begin(), block.end(), latitude.begin(), latitude.end()) != block.end());
  EXPECT_TRUE(std::search(noGps.begin(), noGps.end(), latitude.begin(), latitude.end()) == noGps.end());
}

TEST(ExifTest, PixelSizeTagsTakeTheOutputSize) {
  // A SHORT too small for the new width becomes a LONG.
  const Bytes block = Block({{0x0100, 3, 1, 100}, {0x0101, 4, 1, 50}});
  // Exif reads the bytes in place, so they must outlive it.
  const Bytes edited = EditExif(block, ExifEdits{false, 70000, 60, false});
  const std::optional<Exif> exif = Exif::Parse(edited);
  ASSERT_TRUE(exif);
  // 70000 is above 65535, the largest SHORT, so the width entry must have become a LONG.
  EXPECT_EQ(exif->Integer(D::kImage, 0x0100), 70000u);
  EXPECT_EQ(exif->Integer(D::kImage, 0x0101), 60u);
}

}  // namespace
}  // namespace sg::codec
