// SaveBitmapAsEmf / SaveBitmapAsWmf: the records written, and the pixels a
// player gets back at the bitmap's own size.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "CodecFixtures.h"
#include "codec/ByteReader.h"
#include "codec/Metafile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;

// A bitmap whose every pixel differs from its neighbours, in the given layout.
TBitmap Pattern(int w, int h, TPixelFormat pf) {
  // The pattern is painted in 24 bits and converted to pf last. The round trip then compares
  // against colours already reduced by that layout. For example, pixel (1, 2) starts as red 59,
  // green 147 and blue 87.
  TBitmap bmp(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, RGB(x * 37 + y * 11, x * 5 + y * 71, (x ^ y) * 29));
  bmp.SetPixelFormat(pf);
  return bmp;
}

std::vector<std::uint32_t> EmfRecordTypes(const std::vector<std::uint8_t>& b) {
  std::vector<std::uint32_t> types;
  codec::ByteReader r(b, "short metafile");
  while (r.Remaining() >= 8) {
    std::size_t at = r.Pos();
    std::uint32_t type = r.U32LE(), size = r.U32LE();
    types.push_back(type);
    // A size below 8 would not move past the record's own header, so the walk stops instead of
    // reading the same place again.
    if (size < 8) break;
    r.Seek(at + size);
  }
  return types;
}

std::vector<std::uint16_t> WmfRecordFunctions(const std::vector<std::uint8_t>& b) {
  std::vector<std::uint16_t> fns;
  codec::ByteReader r(b, "short metafile");
  // The walk starts after the 18-byte standard header. Each record's first 32-bit field is its
  // length in 16-bit words.
  r.Seek(18);
  while (r.Remaining() >= 6) {
    std::size_t at = r.Pos();
    std::uint32_t words = r.U32LE();
    fns.push_back(r.U16LE());
    // Fewer than 3 words cannot even hold the length and the function, so the walk stops there.
    if (words < 3) break;
    r.Seek(at + words * 2);
  }
  return fns;
}

struct RoundTrip {
  const char* name;
  TPixelFormat pf;
  int w, h;
};

const RoundTrip kTrips[] = {
    {"Rgb24", TPixelFormat::pf24bit, 13, 7},   {"Rgb32", TPixelFormat::pf32bit, 9, 11},
    {"Palette8", TPixelFormat::pf8bit, 17, 5}, {"Palette4", TPixelFormat::pf4bit, 6, 6},
    {"Mono", TPixelFormat::pf1bit, 19, 3},     {"Rgb565", TPixelFormat::pf16bit, 7, 9},
    {"Rgb555", TPixelFormat::pf15bit, 8, 4},   {"OnePixel", TPixelFormat::pf24bit, 1, 1},
    {"Wide", TPixelFormat::pf24bit, 1500, 2},
};

class MetafileRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

void ExpectSamePixels(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  // Sizes are asserted first so that the loop stays in bounds. bad counts every mismatch, but only
  // the first five are reported.
  int bad = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y) && ++bad <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << a.GetPixel(x, y) << " vs "
                      << b.GetPixel(x, y);
}

TEST_P(MetafileRoundTrip, PlayedAtItsOwnSizeGivesEveryPixelBack) {
  const RoundTrip& c = GetParam();
  TBitmap src = Pattern(c.w, c.h, c.pf);
  for (bool emf : {true, false}) {
    SCOPED_TRACE(emf ? "EMF" : "WMF");
    TMetafile m;
    // Both byte forms must report the bitmap's own size. Drawing at (0, 0) onto an equal-sized
    // bitmap then plays the picture at 1:1.
    m.LoadFromBytes(emf ? EmfBytesOf(src) : WmfBytesOf(src));
    ASSERT_EQ(m.Width(), c.w);
    ASSERT_EQ(m.Height(), c.h);
    TBitmap out(c.w, c.h, TPixelFormat::pf24bit);
    out.Canvas().Draw(0, 0, m);
    ExpectSamePixels(src, out);
  }
}

TEST_P(MetafileRoundTrip, WrittenFilesLoadBackThroughTheLoader) {
  const RoundTrip& c = GetParam();
  TBitmap src = Pattern(c.w, c.h, c.pf);
  TempDir dir;
  SaveBitmapAsEmf(src, dir.File("o.emf"));
  SaveBitmapAsWmf(src, dir.File("o.wmf"));
  for (const char* name : {"o.emf", "o.wmf"}) {
    SCOPED_TRACE(name);
    TBitmap back;
    // These files are read back through the file loader, not from the bytes in memory.
    LoadMetafileAsBitmap(dir.File(name), back);
    ExpectSamePixels(src, back);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MetafileRoundTrip, ::testing::ValuesIn(kTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST(MetafileWriter, EmfRecordsTheCanvasStateThenOneStretchBlit) {
  // The header comes first and the end last, with the stretch blit just before the end. Any change
  // in the canvas state the writer records shows up as a changed list.
  EXPECT_EQ(EmfRecordTypes(EmfBytesOf(Pattern(3, 3, TPixelFormat::pf24bit))),
            (std::vector<std::uint32_t>{1, 25, 24, 82, 37, 38, 37, 39, 37, 21, 77, 14}));
  // A palette bitmap's palette is created, selected and realised before the blit.
  EXPECT_EQ(EmfRecordTypes(EmfBytesOf(Pattern(3, 3, TPixelFormat::pf8bit))),
            (std::vector<std::uint32_t>{1, 25, 24, 82, 37, 38, 37, 39, 37, 49, 48, 52, 21, 77, 14}));
}

TEST(MetafileWriter, WmfRecordsTheCanvasStateThenOneStretchBlit) {
  std::vector<std::uint8_t> b = WmfBytesOf(Pattern(3, 3, TPixelFormat::pf24bit));
  EXPECT_EQ(WmfRecordFunctions(b),
            (std::vector<std::uint16_t>{0x0103, 0x020B, 0x020C, 0x0201, 0x0209, 0x02FB, 0x012D, 0x02FA, 0x012D, 0x02FC,
                                        0x012D, 0x0107, 0x0B41, 0x0000}));
  // A plain Windows metafile: standard header first, no placeable header.
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 9);
  codec::ByteReader r(b, "short metafile");
  r.Seek(6);
  // The 32-bit field at offset 6 holds the file size in 16-bit words, so doubling it must give the
  // byte count exactly.
  EXPECT_EQ(r.U32LE() * 2, b.size());
}

// The bit count of the DIB our writers embed: EMF STRETCHBLT carries the DIB
// at offset 108 of its record, WMF DIBSTRETCHBLT right after its 26 bytes.
int EmbeddedDibBits(const std::vector<std::uint8_t>& b, bool emf) {
  // Reads the field 14 bytes into the embedded bitmap header, where the bit count sits. When no
  // stretch blit is found, the result is 0, which matches no expected count.
  codec::ByteReader r(b, "short metafile");
  r.Seek(emf ? 0 : 18);
  while (r.Remaining() >= 8) {
    const std::size_t at = r.Pos();
    if (emf) {
      const std::uint32_t type = r.U32LE(), size = r.U32LE();
      if (type == 77) return r.At(at + 108 + 14, 2).U16LE();
      if (size < 8) break;
      r.Seek(at + size);
    } else {
      const std::uint32_t words = r.U32LE();
      if (r.U16LE() == 0x0B41) return r.At(at + 26 + 14, 2).U16LE();
      if (words < 3) break;
      r.Seek(at + words * 2);
    }
  }
  return 0;
}

TEST(MetafileWriter, PicturesWithoutAlphaEmbed24BitDibs) {
  // 32-bit DIBs draw nothing in libwmf; only real alpha needs the fourth byte.
  TBitmap noAlpha = Pattern(40, 40, TPixelFormat::pf32bit);
  TBitmap withAlpha = Pattern(40, 40, TPixelFormat::pf32bit);
  // The pixels are the same as in noAlpha, so the embedded bit count can depend only on this flag.
  withAlpha.SetAlphaValid(true);
  struct Case {
    const char* name;
    const TBitmap& bmp;
    int bits;
  };
  for (const Case& c : {Case{"32 bits, no alpha", noAlpha, 24}, Case{"32 bits with alpha", withAlpha, 32},
                        Case{"24 bits", Pattern(5, 4, TPixelFormat::pf24bit), 24}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EmbeddedDibBits(EmfBytesOf(c.bmp), true), c.bits);
    EXPECT_EQ(EmbeddedDibBits(WmfBytesOf(c.bmp), false), c.bits);
  }
  // Smaller by a quarter of the pixel bytes.
  EXPECT_EQ(EmfBytesOf(withAlpha).size() - EmfBytesOf(noAlpha).size(), 40u * 40u);
}

TEST(MetafileWriter, EmptyBitmapGivesHeaderAndEndOnly) {
  TBitmap empty;
  std::vector<std::uint8_t> emf = EmfBytesOf(empty);
  EXPECT_EQ(EmfRecordTypes(emf), (std::vector<std::uint32_t>{1, 14}));
  TMetafile m;
  m.LoadFromBytes(emf);
  EXPECT_EQ(m.Width(), 0);
  std::vector<std::uint8_t> wmf = WmfBytesOf(empty);
  // The 18-byte header plus one 6-byte end record, with no state or blit records in between.
  EXPECT_EQ(wmf.size(), 18u + 6u);
  EXPECT_EQ(WmfRecordFunctions(wmf), (std::vector<std::uint16_t>{0x0000}));
}

TEST(MetafileWriter, MissingFolderRaisesCanvasDoesNotAllowDrawing) {
  TempDir dir;
  TBitmap bmp = Pattern(2, 2, TPixelFormat::pf24bit);
  for (auto save : {&SaveBitmapAsEmf, &SaveBitmapAsWmf}) {
    // The folder does not exist, so the save must fail and leave no file behind.
    std::string path = dir.File("no/such/folder/x.emf");
    try {
      save(bmp, path);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Canvas does not allow drawing");
    }
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(MetafileWriter, ReplacesAnExistingFile) {
  TempDir dir;
  std::string path = dir.File("x.emf");
  // The old text is longer than nothing, so a writer that did not truncate would leave bytes that
  // make the file differ from EmfBytesOf.
  std::ofstream(path) << "old content that is longer than nothing";
  TBitmap bmp = Pattern(2, 2, TPixelFormat::pf24bit);
  SaveBitmapAsEmf(bmp, path);
  EXPECT_EQ(ReadBytes(path), EmfBytesOf(bmp));
}

TEST(MetafileWriter, WmfRefusesSidesItsCoordinatesCannotHold) {
  // A width of 40000 is above 32767, the largest signed 16-bit value, so the WMF writer must
  // refuse it.
  TBitmap wide(40000, 1, TPixelFormat::pf24bit);
  EXPECT_THROW(WmfBytesOf(wide), EInvalidGraphic);
}

// An independent player: LibreOffice converts our files to PNG. It exports
// a whole white A4 page with the drawing at its own size in the middle, so
// the picture is found as the box of the page's other pixels (the pattern
// has no white pixel) and compared there.
TEST(MetafileWriter, LibreOfficeReadsOurFilesPixelForPixel) {
  struct Case {
    std::string name;
    TBitmap src;
  };
  TempDir dir;
  std::vector<Case> cases;
  std::string inputs;
  for (const auto& [w, h] : {std::pair{16, 12}, std::pair{37, 21}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    TBitmap src = Pattern(w, h, TPixelFormat::pf24bit);
    SaveBitmapAsEmf(src, dir.File("e" + size + ".emf"));
    SaveBitmapAsWmf(src, dir.File("w" + size + ".wmf"));
    cases.push_back({"e" + size, src});
    cases.push_back({"w" + size, src});
    inputs += " e" + size + ".emf w" + size + ".wmf";
  }
  // A profile of its own: parallel runs and a fresh home both work.
  const std::string cmd = "cd '" + dir.Path() + "' && soffice -env:UserInstallation=file://" + dir.File("profile") +
                          " --headless --convert-to png" + inputs + " >/dev/null 2>&1";
  // One soffice run converts all four files, each to a PNG named after it, in the temporary
  // folder.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "soffice (package libreoffice-draw-nogui) must convert: " << cmd;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage png = QImage(QString::fromStdString(dir.File(c.name + ".png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(png.isNull());
    // The bounds start inverted so that the first non-white pixel sets all four. If every pixel is
    // white, right stays -1 and the size asserts fail.
    int left = png.width(), top = png.height(), right = -1, bottom = -1;
    for (int y = 0; y < png.height(); ++y)
      for (int x = 0; x < png.width(); ++x)
        if ((png.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_EQ(right - left + 1, c.src.Width());
    ASSERT_EQ(bottom - top + 1, c.src.Height());
    for (int y = 0; y < c.src.Height(); ++y)
      for (int x = 0; x < c.src.Width(); ++x) {
        // A white source pixel would fall outside the found box, so each compared pixel is first
        // checked to be non-white.
        ASSERT_NE(c.src.GetPixel(x, y), RGB(255, 255, 255));
        const QRgb p = png.pixel(left + x, top + y);
        ASSERT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), c.src.GetPixel(x, y)) << x << ", " << y;
      }
  }
}

}  // namespace
}  // namespace sg
