/*
 * Chooses which of a source picture's metadata an output keeps, and packs it for JPEG.
 * MetadataForOutput edits EXIF through codec::EditExif and XMP through EditXmp under the same
 * upright and GPS choices, and copies the Photoshop resources and ICC profile as they are.
 * JpegMetadataSegments turns that result into APP1, APP2 and APP13 payloads in the order EXIF,
 * XMP, ICC, Photoshop. IptcOfPhotoshop walks Photoshop resource blocks on its own.
 */
#include "codec/OutputMetadata.h"

#include <algorithm>
#include <regex>

#include "codec/Exif.h"

namespace sg {

namespace {

constexpr std::size_t kMaxSegment = 65533;  // a JPEG segment's length counts itself

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// XMP repeats the EXIF orientation and may hold the location: both as an
// attribute (tiff:Orientation="6") or as an element (<tiff:Orientation>6</...>).
std::vector<std::uint8_t> EditXmp(const std::vector<std::uint8_t>& xmp, bool upright, bool dropGps) {
  // Returned untouched when empty or when neither edit applies, so the copy and the regex passes
  // are skipped then.
  if (xmp.empty() || (!upright && !dropGps)) return xmp;
  std::string text = Text(xmp);
  if (upright) {
    // $01 is written with two digits so that the literal 1 after it is not read as group 11. The
    // number between the quotes becomes 1, so tiff:Orientation="6" turns into
    // tiff:Orientation="1".
    text = std::regex_replace(text, std::regex(R"re((tiff:Orientation\s*=\s*["'])\s*\d+\s*(["']))re"), "$011$2");
    text = std::regex_replace(text, std::regex(R"re((<tiff:Orientation>)\s*\d+\s*(</tiff:Orientation>))re"), "$011$2");
  }
  if (dropGps) {
    // Attributes go with their leading whitespace, self-closing elements go whole, and paired
    // elements go up to the closing tag of the same name, which is matched lazily through the
    // backreference.
    text = std::regex_replace(text, std::regex(R"re(\s+exif:GPS\w+\s*=\s*("[^"]*"|'[^']*'))re"), "");
    text = std::regex_replace(text, std::regex(R"re(<exif:(GPS\w+)\b[^>]*/>)re"), "");
    text = std::regex_replace(text, std::regex(R"re(<exif:(GPS\w+)\b[^>]*>[\s\S]*?</exif:\1>)re"), "");
  }
  return Bytes(text);
}

}  // namespace

PictureMetadata MetadataForOutput(const PictureMetadata* source, MetadataChoice choice, bool upright, int width,
                                  int height) {
  PictureMetadata out;
  // A null source and kStrip both give a default-constructed, empty result.
  if (!source || choice == MetadataChoice::kStrip) return out;
  const bool dropGps = choice == MetadataChoice::kKeepWithoutGps;
  if (!source->exif.empty())
    out.exif = codec::EditExif(source->exif, codec::ExifEdits{upright, width, height, dropGps});
  out.xmp = EditXmp(source->xmp, upright, dropGps);
  out.photoshop = source->photoshop;
  out.icc = source->icc;
  out.orientation = upright ? 1 : source->orientation;
  return out;
}

std::vector<JpegSegment> JpegMetadataSegments(const PictureMetadata& m) {
  std::vector<JpegSegment> segments;
  auto add = [&](int marker, std::string_view head, std::span<const std::uint8_t> body) {
    // A whole block that would overflow one segment is skipped, not split; only ICC has a chunked
    // form.
    if (head.size() + body.size() > kMaxSegment - 2) return;
    JpegSegment s{marker, {head.begin(), head.end()}};
    s.data.insert(s.data.end(), body.begin(), body.end());
    segments.push_back(std::move(s));
  };
  if (!m.exif.empty()) add(0xE1, std::string_view("Exif\0\0", 6), m.exif);
  if (!m.xmp.empty()) add(0xE1, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29), m.xmp);
  if (!m.icc.empty()) {
    // Chunks numbered from 1, each saying how many there are.
    constexpr std::size_t kChunk = kMaxSegment - 2 - 14;
    const std::size_t count = (m.icc.size() + kChunk - 1) / kChunk;
    // The count must fit in one byte, so a profile needing more than 255 chunks is left out
    // entirely.
    if (count <= 255) {
      for (std::size_t i = 0; i < count; ++i) {
        JpegSegment s{0xE2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}};
        s.data.push_back(static_cast<std::uint8_t>(i + 1));
        s.data.push_back(static_cast<std::uint8_t>(count));
        const auto from = m.icc.begin() + static_cast<std::ptrdiff_t>(i * kChunk);
        s.data.insert(s.data.end(), from,
                      from + static_cast<std::ptrdiff_t>(std::min(kChunk, m.icc.size() - i * kChunk)));
        segments.push_back(std::move(s));
      }
    }
  }
  if (!m.photoshop.empty()) add(0xED, std::string_view("Photoshop 3.0\0", 14), m.photoshop);
  return segments;
}

std::vector<std::uint8_t> IptcOfPhotoshop(std::span<const std::uint8_t> r) {
  std::size_t at = 0;
  auto be32 = [&](std::size_t p) {
    return (std::uint32_t{r[p]} << 24) | (std::uint32_t{r[p + 1]} << 16) | (std::uint32_t{r[p + 2]} << 8) | r[p + 3];
  };
  // Each block needs at least 12 bytes: signature, id, a 2-byte minimal name and the 4-byte size.
  // Parsing stops at the first block without the 8BIM signature, or with a size running past the
  // data.
  while (at + 12 <= r.size()) {
    if (r[at] != '8' || r[at + 1] != 'B' || r[at + 2] != 'I' || r[at + 3] != 'M') break;
    const unsigned id = (r[at + 4] << 8) | r[at + 5];
    // A Pascal name padded to an even length.
    std::size_t p = at + 6;
    const std::size_t nameLength = r[p];
    // The length byte plus the name, rounded up to even: length 0 skips 2 bytes, and length 3
    // skips 4.
    p += (nameLength + 2) & ~std::size_t{1};
    if (p + 4 > r.size()) break;
    const std::size_t size = be32(p);
    p += 4;
    if (size > r.size() - p) break;
    if (id == 0x0404)
      return {r.begin() + static_cast<std::ptrdiff_t>(p), r.begin() + static_cast<std::ptrdiff_t>(p + size)};
    at = p + size + (size & 1);
  }
  return {};
}

}  // namespace sg
