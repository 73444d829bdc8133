// Helpers every decoder shares: limits, format sniffing, bitmap set-up, files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <istream>

#include "codec/Decoders.h"
#include "gfx/Canvas.h"
#include "gfx/RegularFile.h"

namespace sg::codec {

namespace {
// Zero means no limit beyond CheckPictureSize; atomic so it can be set while decoders run.
std::atomic<std::int64_t> g_pixelLimit{0};
// One GiB, the most any file or stream is read into memory.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
}  // namespace

// CheckPictureSize's EInvalidGraphic is rethrown as EPictureSize so size refusals have one type;
// the product is taken in 64 bits before the limit is compared.
void CheckSize(std::int64_t w, std::int64_t h) {
  try {
    CheckPictureSize(w, h);
  } catch (const EInvalidGraphic& e) {
    throw EPictureSize(e.what());
  }
  const std::int64_t limit = g_pixelLimit.load();
  if (limit > 0 && w * h > limit)
    throw EPictureSize("Picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
}

void SetPixelLimitForFuzzing(std::int64_t maxPixels) { g_pixelLimit = maxPixels; }
std::int64_t PixelLimitForFuzzing() { return g_pixelLimit.load(); }

// Only leading bytes are compared, and input shorter than a signature never matches it. TIFF is
// accepted in both byte orders, as classic (42) and BigTIFF (43).
ImageFormat SniffFormat(Bytes d) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig) {
    if (d.size() < sig.size()) return false;
    std::size_t i = 0;
    for (auto b : sig)
      if (d[i++] != b) return false;
    return true;
  };
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) || starts({'M', 'M', 0, 43}))
    return ImageFormat::Tiff;
  if (starts({'G', 'I', 'F', '8'})) return ImageFormat::Gif;
  if (starts({0, 0, 1, 0})) return ImageFormat::Ico;
  return ImageFormat::Unknown;
}

// Evenly spaced greys from black to white: 2 bits give 0, 85, 170, 255.
std::vector<TRGBQuad> GreyPalette(int bits) {
  const int n = 1 << bits;
  std::vector<TRGBQuad> pal(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
    pal[static_cast<std::size_t>(i)] = TRGBQuad{v, v, v, 0};
  }
  return pal;
}

namespace {

// Empties `bmp` and gives it layout and palette.
void PrepareLayout(TBitmap& bmp, int w, int h, TPixelFormat pf, std::vector<TRGBQuad> palette) {
  // The size is checked first, so a refused size throws before the bitmap is touched.
  CheckSize(w, h);
  bmp.SetSize(0, 0);
  bmp.SetAlphaValid(false);
  bmp.SetPixelFormat(pf);
  const int bits = BitsOf(pf);
  if (bits <= 8) {
    const std::size_t n = std::size_t{1} << bits;
    if (palette.size() > n) palette.resize(n);
    // The reserved byte is cleared on every entry the file supplied.
    for (auto& q : palette) q.rgbReserved = 0;
    // Indices past the file's own table must still name a colour.
    palette.resize(n, TRGBQuad{0, 0, 0, 0});
    bmp.SetPalette(std::move(palette));
  }
}

}  // namespace

void PrepareBitmap(TBitmap& bmp, int w, int h, TPixelFormat pf, std::vector<TRGBQuad> palette) {
  PrepareLayout(bmp, w, h, pf, std::move(palette));
  // Every decoder writes every pixel, so the new area need not be painted:
  // a clear brush leaves it as allocated.
  TCanvas& canvas = bmp.Canvas();
  // The caller's brush is saved and restored, so only this SetSize sees the clear style.
  const TBrush brush = canvas.Brush;
  canvas.Brush.Style = TBrushStyle::bsClear;
  bmp.SetSize(w, h);
  canvas.Brush = brush;
}

void PrepareUnfilledBitmap(TBitmap& bmp, int w, int h, TPixelFormat pf, std::vector<TRGBQuad> palette) {
  PrepareLayout(bmp, w, h, pf, std::move(palette));
  // Same layout set-up, but sized through SetSizeUnfilled instead of through the canvas.
  bmp.SetSizeUnfilled(w, h);
}

// Pixels are packed from the high bits down: at 4 bits an even x takes the high nibble; at 1 bit x
// = 5 sets mask 0x04 in byte 0. Other depths write nothing.
void PutIndex(std::uint8_t* row, int bits, int x, unsigned index) {
  switch (bits) {
    case 8: row[x] = static_cast<std::uint8_t>(index); break;
    case 4: {
      std::uint8_t& b = row[x >> 1];
      if (x & 1)
        b = static_cast<std::uint8_t>((b & 0xF0) | (index & 0x0F));
      else
        b = static_cast<std::uint8_t>((b & 0x0F) | ((index & 0x0F) << 4));
      break;
    }
    case 1: {
      std::uint8_t& b = row[x >> 3];
      const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      b = static_cast<std::uint8_t>((index & 1) ? (b | bit) : (b & ~bit));
      break;
    }
    default: break;
  }
}

// Premultiplies colour by alpha with rounding, alpha kept: channel 200 at alpha 128 gives (25600 +
// 127) / 255 = 100. Returns whether any pixel was not fully opaque.
bool FlattenOntoBlack(std::uint8_t* p, std::size_t pixels) {
  bool translucent = false;
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    translucent = true;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
  }
  return translucent;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  // Closer closes the descriptor on every exit, thrown ones included.
  const int fd = OpenRegularFile(path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EFileError(FileErrorText("Cannot open file", path, errno));
  std::vector<std::uint8_t> bytes;
  std::size_t expected = 0;
  // A size of zero, as some special files report, skips the sized read and relies on the block
  // loop.
  if (st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes)
      throw EPictureSize("File \"" + path + "\" is too large to be a picture");
    expected = static_cast<std::size_t>(st.st_size);
  }
  // The size the file has now straight into the vector, then whatever it
  // grew by since, in blocks.
  bytes.resize(expected);
  std::size_t got = 0;
  while (got < expected) {
    const ssize_t n = ::read(fd, bytes.data() + got, expected - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileError(FileErrorText("Cannot read file", path, errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The file shrank while being read: what was read is returned.
  if (got < expected) {
    bytes.resize(got);
    return bytes;
  }
  // Bytes added since fstat are read in 64 KiB blocks, still capped at the limit.
  std::uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileError(FileErrorText("Cannot read file", path, errno));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes)
      throw EPictureSize("File \"" + path + "\" is too large to be a picture");
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

std::vector<std::uint8_t> ReadWholeStream(std::istream& in) {
  std::vector<std::uint8_t> bytes;
  // A seekable stream of known size is read in one piece.
  const std::istream::pos_type start = in.tellg();
  // The read position is restored after measuring; a short read keeps its bytes, and the loop
  // below appends the rest.
  if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = in.tellg();
    in.seekg(start);
    if (end != std::istream::pos_type(-1) && end >= start) {
      const auto size = static_cast<std::uint64_t>(end - start);
      if (size > kMaxFileBytes) throw EPictureSize("Stream is too large to be a picture");
      bytes.resize(static_cast<std::size_t>(size));
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      if (bytes.size() == size) return bytes;
    }
  }
  // Clears the flags a failed seek or short read left, so the loop can read.
  in.clear();
  char buf[1 << 16];
  // The last read may be partial; gcount still counts its bytes.
  while (in) {
    in.read(buf, sizeof buf);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + n > kMaxFileBytes) throw EPictureSize("Stream is too large to be a picture");
    bytes.insert(bytes.end(), reinterpret_cast<std::uint8_t*>(buf), reinterpret_cast<std::uint8_t*>(buf) + n);
  }
  return bytes;
}

}  // namespace sg::codec
