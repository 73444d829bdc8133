#pragma once
// EXIF: a bounds-checked reader of the TIFF structure that JPEG's APP1, PNG's
// eXIf and TIFF files carry, lookup of tags by their common names, the edits
// an output needs (orientation, pixel size, no thumbnail, no GPS), and the
// scan that finds a file's metadata blocks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/PictureMetadata.h"

namespace sg::codec {

class Exif {
 public:
  enum class Directory { kImage, kThumbnail, kExif, kGps, kInterop };

  // One directory entry. Offsets count from the start of the block.
  struct Field {
    Directory directory = Directory::kImage;
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t entryAt = 0;  // the 12-byte entry
    std::size_t valueAt = 0;  // the value: inside the entry when it fits in four bytes
    std::size_t size = 0;     // bytes of the value
  };

  // Some readers keep whole files as blocks; nothing larger is read.
  static constexpr std::size_t kMaxBlock = std::size_t{1} << 30;
  static constexpr std::size_t kMaxEntries = 4096;  // per directory

  // The structure of a block. nullopt when it is not one: a bad header, or a
  // directory or value that leaves the block, or directories that loop. A
  // broken thumbnail directory is only left out: outputs drop it anyway.
  static std::optional<Exif> Parse(std::span<const std::uint8_t> block);

  // Where a directory's table lies: its count, entries and next-directory offset.
  struct Table {
    Directory directory = Directory::kImage;
    std::size_t at = 0;
    std::size_t end = 0;
  };

  bool BigEndian() const { return bigEndian_; }
  const std::vector<Table>& Tables() const { return tables_; }
  std::span<const std::uint8_t> Block() const { return block_; }
  const std::vector<Field>& Fields() const { return fields_; }
  const Field* Find(Directory directory, std::uint16_t tag) const;

  // A tag named as EXIF tools name it ("Artist", "Copyright", "Make",
  // "Model", "DateTime", "DateTimeOriginal", "CreateDate", "ExposureTime",
  // "FNumber", "ISO", "LensModel", "GPSLatitude", ...; any ASCII case), as
  // text: ASCII up to its first NUL without trailing blanks, integers in
  // decimal, rationals as "n/d" ("n" when d is 1), several values separated
  // by blanks. nullopt when the name is unknown or the tag absent or empty.
  std::optional<std::string> Text(std::string_view name) const;
  std::optional<std::string> Text(Directory directory, std::uint16_t tag) const;
  // The first value of an integer tag.
  std::optional<std::uint32_t> Integer(Directory directory, std::uint16_t tag) const;
  // 1..8; 1 when absent or out of range.
  int Orientation() const;

 private:
  Exif(std::span<const std::uint8_t> block, bool bigEndian) : block_(block), bigEndian_(bigEndian) {}
  std::uint16_t U16(std::size_t at) const;
  std::uint32_t U32(std::size_t at) const;
  // Reads one directory; false when it does not fit the block.
  bool ReadDirectory(Directory directory, std::size_t at, std::vector<std::size_t>& seen, std::uint32_t* next);

  std::span<const std::uint8_t> block_;
  bool bigEndian_ = false;
  std::vector<Field> fields_;
  std::vector<Table> tables_;
};

// What an output changes in the EXIF block it keeps.
struct ExifEdits {
  bool upright = false;  // the pixels were turned upright: orientation becomes 1
  int width = 0;         // the output's size, for the pixel-dimension tags
  int height = 0;
  bool dropGps = false;  // the location goes, its bytes cleared
};

// The block as an output keeps it: edited in place so that offsets (maker
// notes among them) stay valid, the thumbnail directory unlinked and cleared.
// Empty when the block is malformed: it is dropped, never fatal.
std::vector<std::uint8_t> EditExif(std::span<const std::uint8_t> block, const ExifEdits& edits);

// The metadata of a file's bytes by their format: JPEG APP1 (Exif, XMP),
// APP2 ICC chunks and APP13; PNG eXIf, iCCP and iTXt XML:com.adobe.xmp; a
// TIFF file's own tags (274 orientation, 34675 ICC, 700 XMP, 33723 IPTC,
// the EXIF and GPS directories). Whatever cannot be read is left out.
PictureMetadata ReadMetadata(std::span<const std::uint8_t> file);

// The EXIF block a TIFF file's first page stands for: its descriptive tags,
// its EXIF and GPS directories, laid out as a block of their own.
std::vector<std::uint8_t> ExifOfTiffFile(std::span<const std::uint8_t> file);

}  // namespace sg::codec
