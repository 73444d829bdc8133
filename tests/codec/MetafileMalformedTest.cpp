// Hostile metafiles: each is refused at load or drawn as far as it is sound,
// without crashing, hanging or allocating beyond the picture limits. A file
// cut short is always refused: drawing what is left would report a loss as a
// success.
#include <gtest/gtest.h>

#include <optional>

#include "MetafileBuilders.h"
#include "codec/Metafile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

using test::Bytes;
using test::EmfBuilder;
using test::Put16;
using test::Put32;
using test::PutF;
using test::WmfBuilder;

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kWhite = RGB(255, 255, 255);

// Draws at own size on white; nullopt when the load refused the bytes.
std::optional<TBitmap> TryDraw(const Bytes& bytes) {
  // Only EInvalidGraphic counts as a refusal; any other exception fails the test.
  TMetafile m;
  try {
    m.LoadFromBytes(bytes);
  } catch (const EInvalidGraphic&) {
    return std::nullopt;
  }
  // 16 x 16 matches the builders' frame here, so StretchDraw maps one to one.
  TBitmap bmp(16, 16, TPixelFormat::pf24bit);
  bmp.Canvas().Brush = TBrush{kWhite, TBrushStyle::bsSolid};
  bmp.Canvas().FillRect(TRect{0, 0, 16, 16});
  bmp.Canvas().StretchDraw(TRect{0, 0, 16, 16}, m);
  return bmp;
}

// A red square the sound part of a file ends with, to see drawing went on.
EmfBuilder& RedSquare(EmfBuilder& b) { return b.NullPen().Brush(1, 0, kRed).Rectangle(2, 2, 6, 6); }

// Mixes many record kinds so that cuts land inside transforms, clip data, a bitmap, font and text
// fields; the 2 x 2 bitmap's four pixel values carry no meaning.
Bytes RichEmf() {
  EmfBuilder b(16, 16);
  test::TestDib d = test::Dib24(2, 2, {1, 2, 3, 4});
  Bytes x;
  // Six floats with 0.2 in the second slot, which makes a non-identity transform.
  for (float f : {1.f, 0.2f, 0.f, 1.f, 1.f, 1.f}) PutF(x, f);
  b.Pen(1, 0, 2, kRed)
      .Brush(2, 2, 0x00FF00, 3)
      .Raw(35, x)
      .Rec(33, {})
      .Rectangle(1, 1, 9, 9)
      .Rec(42, {0, 0, 8, 12})
      .Rec(47, {0, 0, 10, 10, 10, 5, 5, 0})
      .Rec(30, {1, 1, 14, 14})
      .StretchDIBits(0, 0, 8, 8, 0, 0, 2, 2, d)
      .Font(3, -9, u"Sans")
      .TextW(1, 1, u"Ab", 2, {0, 0, 5, 5}, {3, 3})
      .Rec(34, {-1})
      .Rec(59, {})
      .Rec(27, {0, 0})
      .Rec(54, {9, 3})
      .Rec(60, {})
      .Rec(63, {0, 0, 0, 0});
  return b.Build();
}

// Builds a record by hand: a raster operation, eight words, then a packed 2 x 2 bitmap.
Bytes RichWmf() {
  WmfBuilder w;
  Bytes p;
  Put32(p, 0x00CC0020);
  for (int v : {2, 2, 0, 0, 4, 4, 1, 1}) Put16(p, v);
  Bytes dib = test::Packed(test::Dib24(2, 2, {1, 2, 3, 4}));
  p.insert(p.end(), dib.begin(), dib.end());
  // Builds a text record: length 3, the bytes, a zero to reach an even count, then two words.
  Bytes t;
  Put16(t, 3);
  for (char c : std::string("abc")) t.push_back(static_cast<std::uint8_t>(c));
  t.push_back(0);
  Put16(t, 2);
  Put16(t, 2);
  w.Window(16, 16)
      .Pen(0, 1, kRed)
      .Select(0)
      .Brush(2, 0xFF00, 1)
      .Select(1)
      .Rec(0x041B, {9, 9, 1, 1})
      .Rec(0x0324, {3, 0, 0, 8, 0, 4, 8})
      .Rec(0x0830, {0, 10, 10, 20, 20, 20, 0, 0})
      .Raw(0x0B41, p)
      .Raw(0x0521, t)
      .Rec(0x01F0, {0});
  return w.Build();
}

TEST(MetafileMalformed, EveryTruncatedPrefixIsRefused) {
  // For each of four whole files, every strict prefix, including the empty one, must be refused.
  // The whole file must then load, which shows the refusals are not blanket.
  for (const Bytes& whole : {RichEmf(), RichWmf(), EmfBytesOf(TBitmap(3, 2, TPixelFormat::pf8bit)),
                             WmfBytesOf(TBitmap(3, 2, TPixelFormat::pf24bit))}) {
    for (std::size_t n = 0; n < whole.size(); ++n) {
      Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      // On failure, the message shows the prefix length.
      EXPECT_FALSE(TryDraw(cut).has_value()) << n;
    }
    ASSERT_TRUE(TryDraw(whole).has_value());
  }
}

TEST(MetafileMalformed, TruncationIsNamedInTheError) {
  Bytes emf = EmfBuilder(16, 16).Rectangle(1, 1, 5, 5).Build();
  emf.resize(emf.size() - 20);  // no end-of-file record
  Bytes wmf = WmfBuilder().Window(16, 16).Rec(0x041B, {5, 5, 1, 1}).Build();
  wmf.resize(wmf.size() - 4);  // the end-of-file record cut
  for (const Bytes& bytes : {emf, wmf}) {
    TMetafile m;
    try {
      m.LoadFromBytes(bytes);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      // Both cuts must name truncation, not an invalid file.
      EXPECT_STREQ(e.what(), "Metafile is truncated");
    }
  }
}

enum class Outcome {
  kRefused,           // the load fails
  kDrawsTheRest,      // the sound records around the bad one are drawn
  kStopsBeforeTheEnd  // loaded, but drawing ends before the last record
};

struct Hostile {
  const char* name;
  std::function<Bytes()> build;
  Outcome outcome;
};

const Hostile kHostile[] = {
    {"EmfRecordSizePastTheEndIsTruncation",
     [] {
       EmfBuilder b(16, 16);
       Bytes out = RedSquare(b).Build();
       // Replace the end record with one claiming far more bytes than follow.
       std::size_t eof = out.size() - 20;
       // Bytes 4 to 7 of the end record are its size; F0 F0 F0 7F makes 0x7FF0F0F0.
       for (int i = 0; i < 4; ++i) out[eof + 4 + static_cast<std::size_t>(i)] = i == 3 ? 0x7F : 0xF0;
       return out;
     },
     Outcome::kRefused},
    {"EmfRecordSizeZeroBreaksTheChain",
     [] {
       EmfBuilder b(16, 16);
       b.NullPen().Brush(1, 0, kRed);
       Bytes out = b.Build();
       // A zero-sized record, then a sound rectangle playback must not reach.
       out.resize(out.size() - 20);
       // Appends type 999 with size 0, then a 24-byte record 43 over (2, 2)-(6, 6) and the 20-byte
       // end record. The zero-size record cannot advance the reader, so the load is refused before
       // the rectangle is reached.
       for (int v : {999, 0, 43, 24, 2, 2, 6, 6, 14, 20, 0, 16, 20}) Put32(out, v);
       return out;
     },
     Outcome::kRefused},
    {"EmfPointCountBeyondTheRecord",
     [] {
       EmfBuilder b(16, 16);
       // A point count of 0x7FFFFFFF with data for one point; the red square after it must still
       // draw.
       b.Rec(3, {0, 0, 0, 0, 0x7FFFFFFF, 1, 1, 5, 5});
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfPolyPolygonCountsBeyondTheTotal",
     [] {
       EmfBuilder b(16, 16);
       // Two polygons of 0x40000000 points each; their sum, 0x80000000, does not fit a 32-bit int
       // and far exceeds the total of 2.
       b.Rec(8, {0, 0, 0, 0, 2, 2, 0x40000000, 0x40000000, 1, 1, 2, 2});
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfHugeDibWithTinyData",
     [] {
       test::TestDib d = test::Dib24(1, 1, {0});
       d.info[4] = 0xFF;
       d.info[5] = 0x3E;  // 16127 wide
       d.info[8] = 0xFF;
       d.info[9] = 0x3E;  // 16127 high
       EmfBuilder b(16, 16);
       // Maps a 1 x 1 source from a 16127 x 16127 header that carries only 4 bytes of bits.
       b.StretchDIBits(0, 0, 16, 16, 0, 0, 1, 1, d);
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfRunLengthBitmapOutOfProportionToItsData",
     [] {
       test::TestDib d = test::Dib24(1, 1, {0});
       d.info[4] = 0xFF;
       d.info[5] = 0x3E;
       d.info[8] = 0xFF;
       d.info[9] = 0x3E;
       d.info[14] = 8;   // 8 bits
       d.info[16] = 1;   // RLE8
       d.bits = {0, 1};  // end of bitmap
       EmfBuilder b(16, 16);
       b.StretchDIBits(0, 0, 16, 16, 0, 0, 1, 1, d);
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfDibOffsetsOutsideTheRecord",
     [] {
       EmfBuilder b(16, 16);
       // Header and bits offsets of 0x7FFFFFF0 point far past this 80-byte record.
       b.Rec(81, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0x7FFFFFF0, 40, 0x7FFFFFF0, 4, 0, 0x00CC0020, 5, 5});
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfAbsurdCoordinates",
     [] {
       EmfBuilder b(16, 16);
       Bytes x;
       // A transform with 1e30 scale and offsets.
       for (float f : {1e30f, 0.f, 0.f, 1e30f, 1e30f, -1e30f}) PutF(x, f);
       // Coordinates at the int32 extremes, whose width, 2 x 2147483647, does not fit an int32.
       b.Rectangle(-2147483647, -2147483647, 2147483647, 2147483647)
           .Rec(42, {-2147483647, -2147483647, 2147483647, 2147483647})
           .Rec(47, {-2147483647, 0, 2147483647, 5, 0, 0, 0, 0})
           .Rec(33, {})
           .Raw(35, x)
           .Rectangle(0, 0, 4, 4)
           .Font(1, -2147483647, u"Sans")
           .TextW(0, 0, u"x")
           .Rec(34, {-1});
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfClipRectFarBeyondThePictureUnderATurn",
     [] {
       // Found by fuzzing: Qt's region of a polygon this tall leaked its buffers.
       EmfBuilder b(16, 16);
       Bytes turn, identity;
       for (float f : {0.866f, 0.5f, -0.5f, 0.866f, 0.f, 0.f}) PutF(turn, f);
       for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF(identity, f);
       Put32(identity, 1);
       b.Raw(35, turn).Rec(30, {1, 1, 5120, 1966080}).Raw(36, identity);
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfEndlessSaveDc",
     [] {
       EmfBuilder b(16, 16);
       // 20000 nested saves, then one restore by -20000.
       for (int i = 0; i < 20000; ++i) b.Rec(33, {});
       b.Rec(34, {-20000});
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"EmfFloodOfDrawingEndsBeforeTheLastRecord",
     [] {
       EmfBuilder b(16, 16);
       // 20000 full-frame rectangles come before the red square, and this case expects (3, 3) not
       // to be red.
       for (int i = 0; i < 20000; ++i) b.Rectangle(0, 0, 16, 16);
       return RedSquare(b).Build();
     },
     Outcome::kStopsBeforeTheEnd},
    {"EmfClipRegionWithMoreRectanglesThanBytes",
     [] {
       EmfBuilder b(16, 16);
       b.Rec(75, {48, 5, 32, 1, 0x7FFFFFFF, 16, 0, 0, 6, 6, 0, 0, 6, 6});
       return RedSquare(b).Build();
     },
     Outcome::kDrawsTheRest},
    {"WmfRecordSizeZeroBreaksTheChain",
     [] {
       Bytes out = WmfBuilder().Window(16, 16).Pen(5, 0, 0).Select(0).Brush(0, kRed).Select(1).Build();
       // Drops the 6-byte end record, then appends a size-0 record, a 7-word record and a fresh
       // end record.
       out.resize(out.size() - 6);
       Put32(out, 0);
       Put16(out, 0x0999);
       // The 7 words are the size, function 0x041B and four parameters; then 3, 0, 0 ends the
       // file.
       for (int v : {7, 0, 0x041B, 6, 6, 2, 2, 3, 0, 0}) Put16(out, v);
       return out;
     },
     Outcome::kRefused},
    {"WmfObjectIndexOutOfRange",
     [] {
       // An object table of 2, three created objects, and a select of index 60000.
       WmfBuilder w(2);
       w.Window(16, 16).Pen(5, 0, 0).Brush(0, kRed).Brush(0, 0).Select(60000).Select(0).Select(1);
       w.Rec(0x041B, {6, 6, 2, 2});
       return w.Build();
     },
     Outcome::kDrawsTheRest},
    {"WmfPolygonCountBeyondTheRecord",
     [] {
       WmfBuilder w;
       // A count of 0x7FFF with only one point.
       w.Window(16, 16).Rec(0x0324, {0x7FFF, 1, 1}).Pen(5, 0, 0).Select(0).Brush(0, kRed).Select(1);
       w.Rec(0x041B, {6, 6, 2, 2});
       return w.Build();
     },
     Outcome::kDrawsTheRest},
    {"WmfRegionWithMoreScansThanBytes",
     [] {
       Bytes r;
       for (int v : {0, 6}) Put16(r, v);
       Put32(r, 0);
       for (int v : {34, 0x7FFF, 4, 0, 0, 10, 10, 2, 0, 10, 0, 10, 2}) Put16(r, v);
       WmfBuilder w;
       w.Window(16, 16).Raw(0x06FF, r).Rec(0x012C, {0}).Pen(5, 0, 0).Select(1).Brush(0, kRed).Select(2);
       w.Rec(0x041B, {6, 6, 2, 2});
       return w.Build();
     },
     Outcome::kDrawsTheRest},
};

class MetafileHostile : public ::testing::TestWithParam<Hostile> {};

// Refused cases must not load, and all others must. Pixel (3, 3) is red exactly for kDrawsTheRest,
// so kStopsBeforeTheEnd requires that it is not red.
TEST_P(MetafileHostile, IsRefusedOrDrawsTheSoundRecordsOnly) {
  std::optional<TBitmap> bmp = TryDraw(GetParam().build());
  if (GetParam().outcome == Outcome::kRefused) {
    EXPECT_FALSE(bmp.has_value());
    return;
  }
  ASSERT_TRUE(bmp.has_value());
  EXPECT_EQ(bmp->GetPixel(3, 3) == kRed, GetParam().outcome == Outcome::kDrawsTheRest);
}

// Case names become test names.
INSTANTIATE_TEST_SUITE_P(Files, MetafileHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sg
