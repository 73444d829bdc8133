/*
 * Reads picture metadata from JPEG, PNG and TIFF files, and parses, edits and builds
 * TIFF-structured EXIF blocks. ReadMetadata picks a scanner by the file's signature. ScanJpeg and
 * ScanPng copy out the EXIF, XMP, ICC and Photoshop bytes, and ScanTiff takes them from the file's
 * first directory. Exif::Parse reads the first directory and then follows pointers to the Exif,
 * GPS and Interop directories and to the next (thumbnail) directory. Each field and table it reads
 * is kept as offsets into the block. EditExif rewrites a copy of a block at those offsets, and
 * ExifOfTiffFile uses BlockWriter to build a new block from a TIFF file's tags.
 */
#include "codec/Exif.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "gfx/AsciiCase.h"

namespace sg::codec {

namespace {

using D = Exif::Directory;

constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagImageWidth = 0x0100;
constexpr std::uint16_t kTagImageHeight = 0x0101;
// The three pointer tags hold the offset of another directory, which Parse follows.
constexpr std::uint16_t kTagExifPointer = 0x8769;
constexpr std::uint16_t kTagGpsPointer = 0x8825;
constexpr std::uint16_t kTagInteropPointer = 0xA005;
constexpr std::uint16_t kTagPixelXDimension = 0xA002;
constexpr std::uint16_t kTagPixelYDimension = 0xA003;
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;
constexpr std::uint16_t kTagThumbnailLength = 0x0202;
// ScanTiff reads these four tags only from a TIFF file's first directory.
constexpr std::uint16_t kTagXmp = 700;
constexpr std::uint16_t kTagIptc = 33723;
constexpr std::uint16_t kTagPhotoshop = 34377;
constexpr std::uint16_t kTagIcc = 34675;

// TIFF field types; TypeSize gives the byte width of one value of each.
enum Type : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
  kIfd = 13,
};

// Returns 0 for types not listed, and ReadDirectory skips those entries, so no stored field has a
// zero unit.
std::size_t TypeSize(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined: return 1;
    case kShort:
    case kSShort: return 2;
    case kLong:
    case kSLong:
    case kFloat:
    case kIfd: return 4;
    case kRational:
    case kSRational:
    case kDouble: return 8;
    default: return 0;
  }
}

// Several rows may name one directory and tag. Text(name) uses the first row whose name matches,
// ignoring ASCII case.
struct TagName {
  const char* name;
  D directory;
  std::uint16_t tag;
};

// Names as EXIF tools print them, with the standard's names where they differ.
constexpr TagName kNames[] = {
    {"ImageWidth", D::kImage, 0x0100},
    {"ImageHeight", D::kImage, 0x0101},
    {"ImageLength", D::kImage, 0x0101},
    {"DocumentName", D::kImage, 0x010D},
    {"ImageDescription", D::kImage, 0x010E},
    {"Make", D::kImage, 0x010F},
    {"Model", D::kImage, 0x0110},
    {"Orientation", D::kImage, 0x0112},
    {"XResolution", D::kImage, 0x011A},
    {"YResolution", D::kImage, 0x011B},
    {"ResolutionUnit", D::kImage, 0x0128},
    {"Software", D::kImage, 0x0131},
    {"ModifyDate", D::kImage, 0x0132},
    {"DateTime", D::kImage, 0x0132},
    {"Artist", D::kImage, 0x013B},
    {"HostComputer", D::kImage, 0x013C},
    {"Copyright", D::kImage, 0x8298},
    {"ExposureTime", D::kExif, 0x829A},
    {"FNumber", D::kExif, 0x829D},
    {"ExposureProgram", D::kExif, 0x8822},
    {"ISO", D::kExif, 0x8827},
    {"ISOSpeedRatings", D::kExif, 0x8827},
    {"ExifVersion", D::kExif, 0x9000},
    {"DateTimeOriginal", D::kExif, 0x9003},
    {"CreateDate", D::kExif, 0x9004},
    {"DateTimeDigitized", D::kExif, 0x9004},
    {"OffsetTime", D::kExif, 0x9010},
    {"OffsetTimeOriginal", D::kExif, 0x9011},
    {"OffsetTimeDigitized", D::kExif, 0x9012},
    {"ShutterSpeedValue", D::kExif, 0x9201},
    {"ApertureValue", D::kExif, 0x9202},
    {"ExposureCompensation", D::kExif, 0x9204},
    {"ExposureBiasValue", D::kExif, 0x9204},
    {"MaxApertureValue", D::kExif, 0x9205},
    {"MeteringMode", D::kExif, 0x9207},
    {"Flash", D::kExif, 0x9209},
    {"FocalLength", D::kExif, 0x920A},
    {"SubSecTime", D::kExif, 0x9290},
    {"SubSecTimeOriginal", D::kExif, 0x9291},
    {"SubSecTimeDigitized", D::kExif, 0x9292},
    {"ColorSpace", D::kExif, 0xA001},
    {"ExifImageWidth", D::kExif, 0xA002},
    {"PixelXDimension", D::kExif, 0xA002},
    {"ExifImageHeight", D::kExif, 0xA003},
    {"PixelYDimension", D::kExif, 0xA003},
    {"WhiteBalance", D::kExif, 0xA403},
    {"FocalLengthIn35mmFormat", D::kExif, 0xA405},
    {"ImageUniqueID", D::kExif, 0xA420},
    {"OwnerName", D::kExif, 0xA430},
    {"CameraOwnerName", D::kExif, 0xA430},
    {"SerialNumber", D::kExif, 0xA431},
    {"BodySerialNumber", D::kExif, 0xA431},
    {"LensMake", D::kExif, 0xA433},
    {"LensModel", D::kExif, 0xA434},
    {"LensSerialNumber", D::kExif, 0xA435},
    {"GPSVersionID", D::kGps, 0x0000},
    {"GPSLatitudeRef", D::kGps, 0x0001},
    {"GPSLatitude", D::kGps, 0x0002},
    {"GPSLongitudeRef", D::kGps, 0x0003},
    {"GPSLongitude", D::kGps, 0x0004},
    {"GPSAltitudeRef", D::kGps, 0x0005},
    {"GPSAltitude", D::kGps, 0x0006},
    {"GPSTimeStamp", D::kGps, 0x0007},
    {"GPSDateStamp", D::kGps, 0x001D},
};

// The caller must make sure that four bytes are readable at p.
std::uint32_t BE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Returns false when the data is shorter than the prefix.
bool StartsWith(std::span<const std::uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// zlib data of a PNG chunk, at most `limit` bytes out; empty on any failure.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> in, std::size_t limit) {
  // A zeroed stream has no allocator set, so zlib uses its defaults.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> buf{};
  z.next_in = const_cast<Bytef*>(in.data());
  // avail_in is 32 bits wide, so larger input is only read up to that many bytes.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 0xFFFFFFFFu));
  int status = Z_OK;
  // Each pass inflates into a 16 KiB buffer and appends what came out. The loop runs until the
  // stream ends or reports an error.
  while (status == Z_OK) {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const std::size_t got = buf.size() - z.avail_out;
    // Going past the limit counts as failure: the status is not Z_STREAM_END, so the result is
    // empty.
    if (out.size() + got > limit) {
      status = Z_MEM_ERROR;
      break;
    }
    out.insert(out.end(), buf.data(), buf.data() + got);
    // No output and no input left while the stream is still open means the data stopped early. The
    // error status ends the loop.
    if (got == 0 && z.avail_in == 0 && status == Z_OK) status = Z_DATA_ERROR;  // truncated
  }
  inflateEnd(&z);
  // Only a complete stream gives output; partial output is thrown away.
  if (status != Z_STREAM_END) return {};
  return out;
}

// 16 MiB cap on an inflated ICC profile or XMP packet.
constexpr std::size_t kMaxInflated = std::size_t{16} << 20;

// Photoshop resources holding one IPTC record set (resource 0x0404).
std::vector<std::uint8_t> PhotoshopOfIptc(std::span<const std::uint8_t> iptc) {
  // The resource header is the 8BIM signature, id 0x0404 and an empty name padded to two bytes,
  // followed by a 32-bit big-endian size.
  std::vector<std::uint8_t> out = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  const auto n = static_cast<std::uint32_t>(iptc.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), iptc.begin(), iptc.end());
  // The data is padded to an even length. For example, 5 IPTC bytes give 8 + 4 + 5 + 1 = 18 bytes.
  if (iptc.size() % 2) out.push_back(0);
  return out;
}

// Walks the markers after the start marker and stops at SOS or EOI. It keeps the first EXIF APP1
// and the first XMP APP1, gathers the ICC APP2 chunks by sequence number, and appends every
// Photoshop APP13 body.
void ScanJpeg(std::span<const std::uint8_t> d, PictureMetadata& m) {
  std::map<int, std::vector<std::uint8_t>> iccChunks;
  int iccCount = 0;
  // Starts after the two-byte start-of-image marker.
  std::size_t at = 2;
  while (at + 4 <= d.size()) {
    // Any byte that is not a marker prefix ends the scan.
    if (d[at] != 0xFF) break;
    const std::uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // the picture data starts
    // TEM and RST0–RST7 stand alone and have no length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker. For example, FF E1 00 10 gives a
    // 14-byte body at at+4, and the next marker is at at+18.
    const std::size_t length = (std::size_t{d[at + 2]} << 8) | d[at + 3];
    // A length below 2, or one that runs past the end of the data, stops the scan.
    if (length < 2 || at + 2 + length > d.size()) break;
    const auto body = d.subspan(at + 4, length - 2);
    // Only the first EXIF segment is taken; the bytes after the six-byte header are the TIFF
    // block.
    if (marker == 0xE1 && m.exif.empty() && StartsWith(body, std::string_view("Exif\0\0", 6))) {
      m.exif.assign(body.begin() + 6, body.end());
    } else if (marker == 0xE1 && m.xmp.empty() &&
               StartsWith(body, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))) {
      m.xmp.assign(body.begin() + 29, body.end());
    } else if (marker == 0xE2 && body.size() > 14 && StartsWith(body, std::string_view("ICC_PROFILE\0", 12))) {
      // Byte 12 is the chunk's sequence number and byte 13 the total count. A repeated sequence
      // number replaces the earlier chunk, and the count comes from the last chunk read.
      const int seq = body[12];
      iccCount = body[13];
      iccChunks[seq].assign(body.begin() + 14, body.end());
    } else if (marker == 0xED && StartsWith(body, std::string_view("Photoshop 3.0\0", 14))) {
      m.photoshop.insert(m.photoshop.end(), body.begin() + 14, body.end());
    }
    at += 2 + length;
  }
  // A profile only when every chunk 1..count is there.
  if (iccCount > 0 && static_cast<int>(iccChunks.size()) == iccCount && iccChunks.begin()->first == 1 &&
      iccChunks.rbegin()->first == iccCount) {
    // The map iterates in sequence order, so the chunks join in the right order.
    for (auto& [seq, chunk] : iccChunks) m.icc.insert(m.icc.end(), chunk.begin(), chunk.end());
  }
}

// After the 8-byte signature, each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte
// CRC, which is not checked.
void ScanPng(std::span<const std::uint8_t> d, PictureMetadata& m) {
  std::size_t at = 8;
  // 12 is the length, type and CRC fields around the data.
  while (at + 12 <= d.size()) {
    const std::size_t length = BE32(&d[at]);
    const std::string_view type(reinterpret_cast<const char*>(&d[at + 4]), 4);
    // The bound is written as a subtraction so it cannot overflow, and the loop condition keeps
    // that subtraction from going below zero.
    if (length > d.size() - at - 12) break;
    const auto body = d.subspan(at + 8, length);
    if (type == "IEND") break;
    if (type == "eXIf" && m.exif.empty()) {
      m.exif.assign(body.begin(), body.end());
    } else if (type == "iCCP" && m.icc.empty()) {
      // name, NUL, method 0, zlib data
      const auto nul = std::find(body.begin(), body.end(), 0);
      // There must be a NUL, a zero method byte and at least one byte of data after them.
      if (nul != body.end() && std::distance(nul, body.end()) > 2 && nul[1] == 0)
        m.icc = Inflate(std::span(nul + 2, body.end()), kMaxInflated);
    } else if (type == "iTXt" && m.xmp.empty() && StartsWith(body, std::string_view("XML:com.adobe.xmp\0", 18))) {
      // flag, method, language NUL, translated keyword NUL, text
      auto rest = body.subspan(18);
      // The first two bytes are the compression flag and the method.
      if (rest.size() >= 2) {
        const bool compressed = rest[0] != 0;
        rest = rest.subspan(2);
        // Skips the NUL-terminated language tag and translated keyword. A missing NUL leaves
        // nothing to read.
        for (int skip = 0; skip < 2 && !rest.empty(); ++skip) {
          const auto nul = std::find(rest.begin(), rest.end(), 0);
          rest = nul == rest.end() ? std::span<const std::uint8_t>() : std::span(nul + 1, rest.end());
        }
        if (compressed)
          m.xmp = Inflate(rest, kMaxInflated);
        else
          m.xmp.assign(rest.begin(), rest.end());
      }
    }
    // For example, a 13-byte IHDR chunk at offset 8 puts the next chunk at 33.
    at += 12 + length;
  }
}

// The file itself is a TIFF block, so the tags come from its first directory. ReadMetadata returns
// right after this, keeping the orientation set here.
void ScanTiff(std::span<const std::uint8_t> d, PictureMetadata& m) {
  const std::optional<Exif> tiff = Exif::Parse(d);
  if (!tiff) return;
  auto bytesOf = [&](std::uint16_t tag) -> std::vector<std::uint8_t> {
    const Exif::Field* f = tiff->Find(D::kImage, tag);
    if (!f) return {};
    // ReadDirectory has already checked that valueAt and size lie inside the data.
    const auto v = d.subspan(f->valueAt, f->size);
    return {v.begin(), v.end()};
  };
  m.icc = bytesOf(kTagIcc);
  m.xmp = bytesOf(kTagXmp);
  m.photoshop = bytesOf(kTagPhotoshop);
  // Bare IPTC is wrapped as a Photoshop resource only when the file has no Photoshop tag.
  if (m.photoshop.empty()) {
    const std::vector<std::uint8_t> iptc = bytesOf(kTagIptc);
    if (!iptc.empty()) m.photoshop = PhotoshopOfIptc(iptc);
  }
  m.orientation = tiff->Orientation();
  // The EXIF block is built anew from selected tags rather than being the file itself.
  m.exif = ExifOfTiffFile(d);
}

// A little serializer for blocks made from a TIFF file's tags.
struct OutField {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // in the block's byte order
};

// Builds a TIFF-structured block whose header points to a first directory at offset 8. Each
// Directory call appends a table followed by that table's out-of-line values.
class BlockWriter {
 public:
  explicit BlockWriter(bool bigEndian) : big_(bigEndian) {
    if (big_)
      bytes_ = {'M', 'M', 0, 42, 0, 0, 0, 8};
    else
      bytes_ = {'I', 'I', 42, 0, 8, 0, 0, 0};
  }
  // Appends a directory; returns its offset.
  std::uint32_t Directory(std::vector<OutField> fields) {
    // Entries are written in ascending tag order, as TIFF directories expect.
    std::sort(fields.begin(), fields.end(), [](const OutField& a, const OutField& b) { return a.tag < b.tag; });
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    // The table is a 2-byte count, 12 bytes per entry and a 4-byte next offset, and longer values
    // follow it. For example, 3 fields at offset 8 give 8 + 2 + 36 + 4 = 50.
    const std::size_t tableEnd = at + 2 + 12 * fields.size() + 4;
    std::vector<std::uint8_t> extra;
    Put16(static_cast<std::uint16_t>(fields.size()));
    for (const OutField& f : fields) {
      Put16(f.tag);
      Put16(f.type);
      Put32(f.count);
      // Inline values are left-justified in the four-byte slot and padded with zeros.
      if (f.value.size() <= 4) {
        std::array<std::uint8_t, 4> inline_{};
        std::copy(f.value.begin(), f.value.end(), inline_.begin());
        bytes_.insert(bytes_.end(), inline_.begin(), inline_.end());
      } else {
        Put32(static_cast<std::uint32_t>(tableEnd + extra.size()));
        extra.insert(extra.end(), f.value.begin(), f.value.end());
        // Padding makes each out-of-line value start at an even offset.
        if (extra.size() % 2) extra.push_back(0);
      }
    }
    // The next-directory offset is 0, so each directory written stands alone and is reached only
    // through pointer entries.
    Put32(0);
    bytes_.insert(bytes_.end(), extra.begin(), extra.end());
    return at;
  }
  // Sets the value of a pointer entry written earlier.
  void Patch(std::uint32_t directoryAt, std::uint16_t tag, std::uint32_t value) {
    // Rewrites the value slot (entry + 8) of every entry in that directory with a matching tag.
    // This lets a pointer be filled in once the sub-directory has been appended.
    const std::size_t n = Get16(directoryAt);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t e = directoryAt + 2 + 12 * i;
      if (Get16(e) == tag) Set32(e + 8, value);
    }
  }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }
  std::vector<std::uint8_t> Value32(std::uint32_t v) const {
    std::vector<std::uint8_t> out(4);
    // For big-endian order, the byte with weight 8·i goes to position 3 − i.
    for (int i = 0; i < 4; ++i) out[big_ ? 3 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
    return out;
  }

 private:
  void Put16(std::uint16_t v) {
    if (big_)
      bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    else
      bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  }
  void Put32(std::uint32_t v) {
    const auto b = Value32(v);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  std::uint16_t Get16(std::size_t at) const {
    return big_ ? static_cast<std::uint16_t>((bytes_[at] << 8) | bytes_[at + 1])
                : static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
  }
  void Set32(std::size_t at, std::uint32_t v) {
    const auto b = Value32(v);
    std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  bool big_;
  std::vector<std::uint8_t> bytes_;
};

// Tags of a TIFF page's own directory that describe the picture rather than
// lay out its pixels.
constexpr std::uint16_t kDescriptiveTags[] = {0x010D, 0x010E, 0x010F, 0x0110, 0x0112, 0x011A, 0x011B,
                                              0x0128, 0x0131, 0x0132, 0x013B, 0x013C, 0x8298};

}  // namespace

// The caller must keep at + 2 inside the block; ReadDirectory checks its ranges before reading.
std::uint16_t Exif::U16(std::size_t at) const {
  const std::uint8_t* p = &block_[at];
  return bigEndian_ ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Exif::U32(std::size_t at) const {
  const std::uint8_t* p = &block_[at];
  return bigEndian_ ? BE32(p)
                    : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Adds one directory's fields and table extent to fields_ and tables_. On any failure it returns
// false before touching either, although the offset stays in seen.
bool Exif::ReadDirectory(Directory directory, std::size_t at, std::vector<std::size_t>& seen, std::uint32_t* next) {
  // seen is shared by every directory read in one Parse, so a pointer back to any earlier
  // directory fails.
  if (std::find(seen.begin(), seen.end(), at) != seen.end()) return false;  // a loop
  seen.push_back(at);
  // An offset below 8 would overlap the header.
  if (at < 8 || at > block_.size() || block_.size() - at < 2) return false;
  const std::size_t n = U16(at);
  // The division keeps the check from overflowing. For example, a 100-byte block with a table at
  // 50 holds at most (100 − 52) / 12 = 4 entries.
  if (n > kMaxEntries || (block_.size() - at - 2) / 12 < n) return false;
  std::vector<Field> read;
  for (std::size_t i = 0; i < n; ++i) {
    Field f;
    f.directory = directory;
    f.entryAt = at + 2 + 12 * i;
    f.tag = U16(f.entryAt);
    f.type = U16(f.entryAt + 2);
    f.count = U32(f.entryAt + 4);
    const std::size_t unit = TypeSize(f.type);
    // The skipped entry still counts in the table's size and position.
    if (unit == 0) continue;  // a type this reader does not know: not looked at
    // Limiting count this way keeps unit × count from overflowing.
    if (f.count > block_.size() / unit) return false;
    f.size = unit * f.count;
    // Values up to four bytes sit in the entry's own value slot; longer ones are at the offset
    // stored there.
    f.valueAt = f.size <= 4 ? f.entryAt + 8 : U32(f.entryAt + 8);
    if (f.valueAt > block_.size() || block_.size() - f.valueAt < f.size) return false;
    read.push_back(f);
  }
  const std::size_t nextAt = at + 2 + 12 * n;
  // The next offset reads as 0 when fewer than four bytes follow the table.
  if (next) *next = block_.size() - nextAt >= 4 ? U32(nextAt) : 0;
  fields_.insert(fields_.end(), read.begin(), read.end());
  // The table's end is clipped to the block when the next offset is cut off.
  tables_.push_back(Table{directory, at, std::min(block_.size(), nextAt + 4)});
  return true;
}

std::optional<Exif> Exif::Parse(std::span<const std::uint8_t> block) {
  // A block must hold the 8-byte header and be no larger than kMaxBlock.
  if (block.size() < 8 || block.size() > kMaxBlock) return std::nullopt;
  bool big;
  if (block[0] == 'I' && block[1] == 'I' && block[2] == 42 && block[3] == 0)
    big = false;
  else if (block[0] == 'M' && block[1] == 'M' && block[2] == 0 && block[3] == 42)
    big = true;
  else
    return std::nullopt;
  Exif exif(block, big);
  std::vector<std::size_t> seen;
  std::uint32_t next = 0;
  // The first directory's offset is at byte 4. If that directory does not read whole, the block is
  // rejected.
  if (!exif.ReadDirectory(D::kImage, exif.U32(4), seen, &next)) return std::nullopt;
  // A missing pointer is accepted. A present one must be a single LONG or IFD value whose
  // directory reads whole, or the whole parse fails.
  auto follow = [&](D from, std::uint16_t tag, D to) {
    const Field* f = exif.Find(from, tag);
    if (!f) return true;
    if ((f->type != kLong && f->type != kIfd) || f->count != 1) return false;
    return exif.ReadDirectory(to, exif.U32(f->valueAt), seen, nullptr);
  };
  if (!follow(D::kImage, kTagExifPointer, D::kExif)) return std::nullopt;
  if (!follow(D::kImage, kTagGpsPointer, D::kGps)) return std::nullopt;
  // The Interop pointer is looked up among the Exif directory's fields, so it must come after the
  // Exif step.
  if (!follow(D::kExif, kTagInteropPointer, D::kInterop)) return std::nullopt;
  if (next != 0) {
    // The thumbnail directory is only read when whole; a broken one is left out.
    Exif probe = exif;
    // A failed read leaves exif as it was, so only the thumbnail is left out.
    if (probe.ReadDirectory(D::kThumbnail, next, seen, nullptr)) exif = std::move(probe);
  }
  return exif;
}

// Returns the first match in read order, so a duplicated tag resolves to its first entry.
const Exif::Field* Exif::Find(Directory directory, std::uint16_t tag) const {
  for (const Field& f : fields_)
    if (f.directory == directory && f.tag == tag) return &f;
  return nullptr;
}

// An unknown name gives nullopt.
std::optional<std::string> Exif::Text(std::string_view name) const {
  for (const TagName& n : kNames)
    if (SameIgnoringAsciiCase(name, n.name)) return Text(n.directory, n.tag);
  return std::nullopt;
}

// ASCII and UNDEFINED values are read as text up to the first NUL, with trailing spaces and tabs
// trimmed. BYTE values and all numeric types are listed as numbers separated by single spaces.
std::optional<std::string> Exif::Text(Directory directory, std::uint16_t tag) const {
  const Field* f = Find(directory, tag);
  if (!f || f->count == 0) return std::nullopt;
  std::string text;
  if (f->type == kAscii || f->type == kUndefined || f->type == kByte) {
    auto v = block_.subspan(f->valueAt, f->size);
    // A comment starts with its character code; only ASCII is read.
    if (f->type == kUndefined && v.size() >= 8 && StartsWith(v, std::string_view("ASCII\0\0\0", 8))) v = v.subspan(8);
    if (f->type == kAscii || f->type == kUndefined) {
      text.assign(v.begin(), std::find(v.begin(), v.end(), 0));
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      // Text that is empty after trimming counts as no value.
      if (text.empty()) return std::nullopt;
      return text;
    }
  }
  const std::size_t unit = TypeSize(f->type);
  for (std::uint32_t i = 0; i < f->count; ++i) {
    const std::size_t at = f->valueAt + unit * i;
    if (!text.empty()) text += ' ';
    switch (f->type) {
      case kByte: text += std::to_string(block_[at]); break;
      case kSByte: text += std::to_string(static_cast<std::int8_t>(block_[at])); break;
      case kShort: text += std::to_string(U16(at)); break;
      case kSShort: text += std::to_string(static_cast<std::int16_t>(U16(at))); break;
      case kLong:
      case kIfd: text += std::to_string(U32(at)); break;
      case kSLong: text += std::to_string(static_cast<std::int32_t>(U32(at))); break;
      case kRational:
      case kSRational: {
        const bool sign = f->type == kSRational;
        const std::uint32_t n = U32(at), dd = U32(at + 4);
        const std::string ns = sign ? std::to_string(static_cast<std::int32_t>(n)) : std::to_string(n);
        const std::string ds = sign ? std::to_string(static_cast<std::int32_t>(dd)) : std::to_string(dd);
        // A denominator of 1 prints alone. For example, 72/1 gives "72" and 1/250 gives "1/250".
        text += dd == 1 ? ns : ns + "/" + ds;
        break;
      }
      // Any FLOAT or DOUBLE field gives nullopt as a whole.
      default: return std::nullopt;  // floats: no common tag uses them
    }
  }
  return text;
}

// Reads only the first value. Signed, rational and text types give nullopt.
std::optional<std::uint32_t> Exif::Integer(Directory directory, std::uint16_t tag) const {
  const Field* f = Find(directory, tag);
  if (!f || f->count == 0) return std::nullopt;
  switch (f->type) {
    case kByte: return block_[f->valueAt];
    case kShort: return U16(f->valueAt);
    case kLong:
    case kIfd: return U32(f->valueAt);
    default: return std::nullopt;
  }
}

int Exif::Orientation() const {
  const auto v = Integer(D::kImage, kTagOrientation);
  // A missing value, or one outside 1..8, reads as 1.
  return v && *v >= 1 && *v <= 8 ? static_cast<int>(*v) : 1;
}

// Works on a copy of the block and returns empty when it does not parse. Every offset comes from
// the parse of that copy, which keeps its length until the final resize.
std::vector<std::uint8_t> EditExif(std::span<const std::uint8_t> block, const ExifEdits& edits) {
  std::vector<std::uint8_t> out(block.begin(), block.end());
  const std::optional<Exif> exif = Exif::Parse(out);
  if (!exif) return {};
  const bool big = exif->BigEndian();
  // put16 and put32 write in the block's own byte order.
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    out[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    out[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<std::size_t>(big ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto get16 = [&](std::size_t at) {
    return big ? static_cast<std::uint16_t>((out[at] << 8) | out[at + 1])
               : static_cast<std::uint16_t>(out[at] | (out[at + 1] << 8));
  };
  auto clear = [&](std::size_t at, std::size_t n) { std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), n, 0); };
  // A size tag takes the new value in its own type, or as a LONG when a SHORT cannot hold it.
  auto setSize = [&](D d, std::uint16_t tag, int value) {
    const Exif::Field* f = exif->Find(d, tag);
    if (!f || f->count != 1 || value <= 0) return;
    if (f->type == kShort && value <= 0xFFFF) {
      put16(f->valueAt, static_cast<std::uint16_t>(value));
    } else if (f->type == kShort || f->type == kLong) {
      put16(f->entryAt + 2, kLong);
      put32(f->entryAt + 8, static_cast<std::uint32_t>(value));
    }
  };

  // Orientation 1 means no rotation; only the first value is written.
  if (edits.upright) {
    if (const Exif::Field* f = exif->Find(D::kImage, kTagOrientation); f && f->count >= 1) {
      if (f->type == kShort)
        put16(f->valueAt, 1);
      else if (f->type == kLong)
        put32(f->valueAt, 1);
    }
  }
  // Each tag is set only where present, so a width or height of 0 leaves the tags unchanged.
  setSize(D::kExif, kTagPixelXDimension, edits.width);
  setSize(D::kExif, kTagPixelYDimension, edits.height);
  setSize(D::kImage, kTagImageWidth, edits.width);
  setSize(D::kImage, kTagImageHeight, edits.height);

  // The thumbnail shows the picture before the edits: it goes.
  const std::size_t ifd0 = [&] {
    const std::uint8_t* p = &out[4];
    return big ? std::size_t{BE32(p)}
               : (std::size_t{p[3]} << 24) | (std::size_t{p[2]} << 16) | (std::size_t{p[1]} << 8) | p[0];
  }();
  std::size_t entries0 = get16(ifd0);
  // The offset of the next directory may be missing at the very end of a block.
  const std::size_t tableEnd = std::min(out.size(), ifd0 + 2 + 12 * entries0 + 4);
  // Setting the next offset to 0 unlinks the thumbnail directory. For example, 10 entries at
  // offset 8 end at 134, and the next offset sits at 130.
  if (tableEnd - ifd0 == 2 + 12 * entries0 + 4) put32(tableEnd - 4, 0);
  // The thumbnail's offset and length are read before its table is cleared.
  const auto thumbAt = exif->Integer(D::kThumbnail, kTagThumbnailOffset);
  const auto thumbLength = exif->Integer(D::kThumbnail, kTagThumbnailLength).value_or(0);
  for (const Exif::Field& f : exif->Fields())
    if (f.directory == D::kThumbnail && f.size > 4) clear(f.valueAt, f.size);
  for (const Exif::Table& t : exif->Tables())
    if (t.directory == D::kThumbnail) clear(t.at, t.end - t.at);
  // The thumbnail's bytes are cleared only when the whole range lies inside the block.
  if (thumbAt && *thumbAt < out.size() && thumbLength <= out.size() - *thumbAt) clear(*thumbAt, thumbLength);

  if (edits.dropGps) {
    for (const Exif::Field& f : exif->Fields())
      if (f.directory == D::kGps && f.size > 4) clear(f.valueAt, f.size);
    for (const Exif::Table& t : exif->Tables())
      if (t.directory == D::kGps) clear(t.at, t.end - t.at);
    // Unlink the directory: the entries after the pointer move up one place.
    if (const Exif::Field* p = exif->Find(D::kImage, kTagGpsPointer)) {
      std::copy(out.begin() + static_cast<std::ptrdiff_t>(p->entryAt + 12),
                out.begin() + static_cast<std::ptrdiff_t>(tableEnd),
                out.begin() + static_cast<std::ptrdiff_t>(p->entryAt));
      clear(tableEnd - 12, 12);
      put16(ifd0, static_cast<std::uint16_t>(--entries0));
    }
  }

  // What lies past every structure still in use is the thumbnail or unused: cut it.
  auto dropped = [&](D d) { return d == D::kThumbnail || (edits.dropGps && d == D::kGps); };
  // The first directory's table, after any GPS entry was removed, is always kept.
  std::size_t used = ifd0 + 2 + 12 * entries0 + 4;
  for (const Exif::Table& t : exif->Tables())
    if (!dropped(t.directory)) used = std::max(used, t.end);
  for (const Exif::Field& f : exif->Fields())
    if (!dropped(f.directory)) used = std::max(used, f.valueAt + f.size);
  // Only the tail is cut. Cleared regions that lie before the last structure in use stay in place
  // as zeros.
  out.resize(std::min(out.size(), used));
  return out;
}

// Builds a fresh block from the file's descriptive first-directory tags and its Exif and GPS
// directories. Pixel-layout tags, the Interop pointer and the thumbnail are not copied.
std::vector<std::uint8_t> ExifOfTiffFile(std::span<const std::uint8_t> file) {
  const std::optional<Exif> tiff = Exif::Parse(file);
  if (!tiff) return {};
  auto collect = [&](D d, auto keep) {
    std::vector<OutField> fields;
    for (const Exif::Field& f : tiff->Fields()) {
      if (f.directory != d || !keep(f.tag)) continue;
      // Raw value bytes are copied, and the writer uses the file's byte order, so the values read
      // the same.
      const auto v = file.subspan(f.valueAt, f.size);
      fields.push_back(OutField{f.tag, f.type, f.count, {v.begin(), v.end()}});
    }
    return fields;
  };
  std::vector<OutField> image = collect(D::kImage, [](std::uint16_t tag) {
    return std::find(std::begin(kDescriptiveTags), std::end(kDescriptiveTags), tag) != std::end(kDescriptiveTags);
  });
  std::vector<OutField> exifFields = collect(D::kExif, [](std::uint16_t tag) { return tag != kTagInteropPointer; });
  std::vector<OutField> gps = collect(D::kGps, [](std::uint16_t) { return true; });
  // A file with none of these tags gives an empty block.
  if (image.empty() && exifFields.empty() && gps.empty()) return {};

  BlockWriter w(tiff->BigEndian());
  // Pointer entries start as 0 and are patched once their directories are appended after the first
  // directory at offset 8.
  if (!exifFields.empty()) image.push_back(OutField{kTagExifPointer, kLong, 1, w.Value32(0)});
  if (!gps.empty()) image.push_back(OutField{kTagGpsPointer, kLong, 1, w.Value32(0)});
  const std::uint32_t ifd0 = w.Directory(std::move(image));
  // The argument is evaluated first, so the Exif directory is appended before Patch writes its
  // offset.
  if (!exifFields.empty()) w.Patch(ifd0, kTagExifPointer, w.Directory(std::move(exifFields)));
  if (!gps.empty()) w.Patch(ifd0, kTagGpsPointer, w.Directory(std::move(gps)));
  return w.Take();
}

// Picks a scanner by signature. The TIFF path returns at once because ScanTiff sets the
// orientation itself, and an unrecognised file gives m as constructed.
PictureMetadata ReadMetadata(std::span<const std::uint8_t> file) {
  PictureMetadata m;
  if (StartsWith(file, "\xFF\xD8\xFF")) {
    ScanJpeg(file, m);
  } else if (StartsWith(file, "\x89PNG\r\n\x1A\n")) {
    ScanPng(file, m);
  } else if (StartsWith(file, std::string_view("II*\0", 4)) || StartsWith(file, std::string_view("MM\0*", 4))) {
    ScanTiff(file, m);
    return m;
  } else {
    return m;
  }
  if (!m.exif.empty()) {
    // The EXIF block from a JPEG or PNG sets the orientation only when it parses.
    if (const std::optional<Exif> exif = Exif::Parse(m.exif))
      m.orientation = exif->Orientation();
    else
      m.exif.clear();  // malformed: dropped
  }
  return m;
}

}  // namespace sg::codec
