// EMF+ records in files that draw with nothing else, as GDI+ programs write
// them: each case is a tiny file checked pixel by pixel.
#include <gtest/gtest.h>

#include <functional>

#include "MetafileBuilders.h"
#include "codec/Metafile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

using test::Bytes;
using test::EmfBuilder;
using test::EmfPlusRecords;
using test::Put16;
using test::Put32;
using test::PutF;

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kBlue = RGB(0, 0, 255);
constexpr TColor kBlack = RGB(0, 0, 0);
constexpr TColor kWhite = RGB(255, 255, 255);
constexpr int kSide = 24;
constexpr std::uint32_t kOpaqueRed = 0xFFFF0000, kOpaqueBlue = 0xFF0000FF;
constexpr std::uint16_t kColour = 0x8000;  // the brush field holds a colour

// Record type codes handed to Rec; every case writes some of these after the header.
enum : std::uint16_t {
  kObject = 0x4008,
  kFillRects = 0x400A,
  kFillPolygon = 0x400C,
  kDrawLines = 0x400D,
  kFillEllipse = 0x400E,
  kFillPie = 0x4010,
  kFillPath = 0x4014,
  kDrawImage = 0x401A,
  kDrawImagePoints = 0x401B,
  kDrawString = 0x401C,
  kSave = 0x4025,
  kRestore = 0x4026,
  kTranslate = 0x402D,
  kRotate = 0x402F,
  kSetPageTransform = 0x4030,
  kSetClipRect = 0x4032,
  kFillRegion = 0x4013,
};

// Wraps every EMF+ record in one comment record of a 24 x 24 EMF with no plain drawing records, so
// whatever gets painted comes from the EMF+ records.
Bytes Emf(const EmfPlusRecords& plus) { return EmfBuilder(kSide, kSide).Raw(70, plus.Comment()).Build(); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// FillRects with one rectangle in floats.
Bytes OneRect(std::uint32_t brush, float x, float y, float w, float h) {
  // Writes the brush word, a rectangle count of 1, then x, y, width and height. (2, 3, 6, 4)
  // covers columns 2 to 7 and rows 3 to 6, which the first case probes from both sides.
  return Join({EmfPlusRecords::Data({brush, 1}), EmfPlusRecords::Floats({x, y, w, h})});
}

// A solid-brush object: two fixed words followed by its ARGB colour.
Bytes SolidBrush(std::uint32_t argb) { return EmfPlusRecords::Data({0xDBC01002, 0, argb}); }

// A pen object: four fixed words, the width as a float, then a solid brush that gives its colour.
Bytes Pen(float width, std::uint32_t argb) {
  return Join({EmfPlusRecords::Data({0xDBC01002, 0, 0, 0}), EmfPlusRecords::Floats({width}), SolidBrush(argb)});
}

// A square path (2, 2)-(12, 12) with a triangle cut out by the odd-even rule.
Bytes SquarePath() {
  // Writes four points and zero flags, then the corners as float pairs, then one type byte per
  // point.
  Bytes p = EmfPlusRecords::Data({0xDBC01002, 4, 0});
  for (float f : {2.f, 2.f, 12.f, 2.f, 12.f, 12.f, 2.f, 12.f}) PutF(p, f);
  for (std::uint8_t t : {0, 1, 1, 0x81}) p.push_back(t);
  return p;
}

// A 2 x 2 32-bit bitmap: red, blue on top; blue, red below.
Bytes CheckerImage() {
  // Width 2, height 2, a stride of 8 bytes (two 4-byte pixels), a pixel-format code and 0, then
  // the pixels top row first.
  Bytes p = EmfPlusRecords::Data({0xDBC01002, 1, 2, 2, 8, 0x0026200A, 0});
  for (std::uint32_t c : {kOpaqueRed, kOpaqueBlue, kOpaqueBlue, kOpaqueRed}) Put32(p, c);
  return p;
}

// The em size as a float, then the four words the trailing comment names, then the 4 UTF-16 units
// of the family name.
Bytes Font(float em) {
  Bytes p = EmfPlusRecords::Data({0xDBC01002});
  PutF(p, em);
  for (std::int64_t v : {2, 0, 0, 4}) Put32(p, v);  // pixels, regular, reserved, 4 characters
  for (char16_t c : std::u16string(u"Sans")) Put16(p, c);
  return p;
}

struct Pixel {
  int x, y;
  TColor c;
};
// When `some` is true, at least one pixel inside r must have colour c; when false, none may. This
// suits text, whose exact glyph pixels can vary.
struct Area {
  TRect r;
  TColor c;
  bool some;
};
// `build` runs inside each test, so every case makes its own bytes; `pixels` lists exact
// single-pixel probes.
struct PlusCase {
  const char* name;
  std::function<Bytes()> build;
  std::vector<Pixel> pixels;
  std::vector<Area> areas = {};
};

const PlusCase kCases[] = {
    {"FillRectsWithAColour",
     [] { return Emf(EmfPlusRecords().Header().Rec(kFillRects, kColour, OneRect(kOpaqueRed, 2, 3, 6, 4))); },
     {{2, 3, kRed}, {7, 6, kRed}, {8, 6, kWhite}, {7, 7, kWhite}, {1, 3, kWhite}}},
    {"FillEllipseWithABrushObject",
     [] {
       // Object flags carry the object kind in the high byte and the slot in the low byte, so
       // 0x0100 | 3 stores a brush in slot 3. The fill's flags of 0 make its first word, 3, a slot
       // number rather than a colour.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kObject, 0x0100 | 3, SolidBrush(kOpaqueBlue))
                      .Rec(kFillEllipse, 0, Join({EmfPlusRecords::Data({3}), EmfPlusRecords::Floats({2, 2, 16, 10})})));
     },
     {{10, 7, kBlue}, {3, 3, kWhite}, {10, 14, kWhite}}},
    {"DrawLinesWithAPen",
     [] {
       // Flags 1 name the pen in slot 1. The line runs from (2, 10) to (20, 10) with width 3, so
       // rows 9 and 10 are probed red, and both row 13 and x 23 stay white.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kObject, 0x0200 | 1, Pen(3, kOpaqueRed))
                      .Rec(kDrawLines, 1, Join({EmfPlusRecords::Data({2}), EmfPlusRecords::Floats({2, 10, 20, 10})})));
     },
     {{10, 10, kRed}, {10, 9, kRed}, {10, 13, kWhite}, {23, 10, kWhite}}},
    {"FillPolygonOfCompressedPoints",
     [] {
       // Writes the colour, then 4 points. kColour | 0x4000 has the points read as 16-bit
       // integers, which is why they are written with Put16.
       Bytes p = EmfPlusRecords::Data({kOpaqueRed, 4});
       for (int v : {2, 2, 14, 2, 14, 14, 2, 14}) Put16(p, v);
       return Emf(EmfPlusRecords().Header().Rec(kFillPolygon, kColour | 0x4000, p));
     },
     {{5, 5, kRed}, {13, 13, kRed}, {15, 5, kWhite}}},
    {"FillPathObject",
     [] {
       // Flags kColour | 2 fill the path in slot 2 with the colour given as data.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kObject, 0x0300 | 2, SquarePath())
                      .Rec(kFillPath, kColour | 2, EmfPlusRecords::Data({kOpaqueBlue})));
     },
     {{3, 3, kBlue}, {11, 11, kBlue}, {13, 13, kWhite}}},
    {"FillPieRunsClockwiseFromTheStartAngle",
     [] {
       // A quarter from 0 to 90 degrees: the lower right quarter of the circle.
       return Emf(EmfPlusRecords().Header().Rec(
           kFillPie, kColour,
           Join({EmfPlusRecords::Data({kOpaqueRed}), EmfPlusRecords::Floats({0, 90, 2, 2, 20, 20})})));
     },
     {{15, 15, kRed}, {7, 7, kWhite}, {15, 7, kWhite}, {7, 15, kWhite}}},
    {"TranslateWorldTransformMovesTheDrawing",
     [] {
       // Translating by (10, 10) moves the 4 x 4 rectangle at the origin to (10, 10)-(13, 13), so
       // the untranslated spot (2, 2) stays white.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kTranslate, 0, EmfPlusRecords::Floats({10, 10}))
                      .Rec(kFillRects, kColour, OneRect(kOpaqueRed, 0, 0, 4, 4)));
     },
     {{10, 10, kRed}, {13, 13, kRed}, {2, 2, kWhite}}},
    {"RotateWorldTransformTurnsTheDrawing",
     [] {
       // A bar along x turned a quarter round (12, 0): it runs down from there.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kTranslate, 0, EmfPlusRecords::Floats({12, 0}))
                      .Rec(kRotate, 0, EmfPlusRecords::Floats({90}))
                      .Rec(kFillRects, kColour, OneRect(kOpaqueRed, 2, -2, 16, 4)));
     },
     {{11, 10, kRed}, {11, 16, kRed}, {16, 1, kWhite}, {5, 1, kWhite}}},
    {"RestoreBringsBackTheSavedTransform",
     [] {
       // State 1 is saved before a move of 100 and restored after it, so the later rectangle lands
       // at (2, 2) as if there were no move.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kSave, 0, EmfPlusRecords::Data({1}))
                      .Rec(kTranslate, 0, EmfPlusRecords::Floats({100, 100}))
                      .Rec(kRestore, 0, EmfPlusRecords::Data({1}))
                      .Rec(kFillRects, kColour, OneRect(kOpaqueRed, 2, 2, 4, 4)));
     },
     {{3, 3, kRed}}},
    {"ClipRectLimitsLaterFills",
     [] {
       // The clip starts at (4, 4) and is 8 x 8, so the inside spans 4 to 11. Pixel (11, 11) is
       // red and (12, 12) white, though the fill covers all 24 x 24.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kSetClipRect, 0x0100, EmfPlusRecords::Floats({4, 4, 8, 8}))
                      .Rec(kFillRects, kColour, OneRect(kOpaqueRed, 0, 0, 24, 24)));
     },
     {{4, 4, kRed}, {11, 11, kRed}, {3, 3, kWhite}, {12, 12, kWhite}}},
    {"PageTransformInMillimetres",
     [] {
       // 2 mm at 96 pixels per inch is about 7.6 pixels.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kSetPageTransform, 6, EmfPlusRecords::Floats({1}))
                      .Rec(kFillRects, kColour, OneRect(kOpaqueRed, 0, 0, 2, 2)));
     },
     {{6, 6, kRed}, {9, 9, kWhite}}},
    {"DrawImageStretchesAnEmbeddedBitmap",
     [] {
       // Two words precede the source rectangle (0, 0, 2, 2) and the destination (4, 4, 16, 16).
       // Each source pixel becomes an 8 x 8 block, so (5, 5) shows the top-left red and (18, 5)
       // the top-right blue.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kObject, 0x0500 | 4, CheckerImage())
                      .Rec(kDrawImage, 4,
                           Join({EmfPlusRecords::Data({0, 2}), EmfPlusRecords::Floats({0, 0, 2, 2, 4, 4, 16, 16})})));
     },
     {{5, 5, kRed}, {18, 5, kBlue}, {5, 18, kBlue}, {18, 18, kRed}, {3, 3, kWhite}}},
    {"DrawImagePointsMirrorsByItsThreeCorners",
     [] {
       // Upper-left corner at the right: the bitmap is drawn mirrored.
       return Emf(EmfPlusRecords()
                      .Header()
                      .Rec(kObject, 0x0500 | 4, CheckerImage())
                      .Rec(kDrawImagePoints, 4,
                           Join({EmfPlusRecords::Data({0, 2}), EmfPlusRecords::Floats({0, 0, 2, 2}),
                                 EmfPlusRecords::Data({3}), EmfPlusRecords::Floats({20, 4, 4, 4, 20, 20})})));
     },
     {{5, 5, kBlue}, {18, 5, kRed}, {5, 18, kRed}, {18, 18, kBlue}, {3, 3, kWhite}}},
    {"DrawStringWithAFontObject",
     [] {
       // Writes black, a second word and a length of 2, then the layout rectangle (2, 2, 20, 20),
       // then the two characters.
       Bytes s = Join({EmfPlusRecords::Data({0xFF000000, 0xFFFFFFFF, 2}), EmfPlusRecords::Floats({2, 2, 20, 20})});
       for (char16_t c : std::u16string(u"HH")) Put16(s, c);
       // A 14-pixel font goes in slot 5; the drawing flags name slot 5 together with a colour
       // brush.
       return Emf(EmfPlusRecords().Header().Rec(kObject, 0x0600 | 5, Font(14)).Rec(kDrawString, kColour | 5, s));
     },
     {},
     {{TRect{2, 2, 20, 18}, kBlack, true}, {TRect{0, 19, 24, 24}, kBlack, false}}},
};

// Fills white first so unpainted pixels read kWhite. It then draws into the full 24 x 24, which
// matches the frame, so coordinates map one to one.
TBitmap Render(const Bytes& bytes) {
  TMetafile m;
  m.LoadFromBytes(bytes);
  TBitmap bmp(kSide, kSide, TPixelFormat::pf24bit);
  bmp.Canvas().Brush = TBrush{kWhite, TBrushStyle::bsSolid};
  bmp.Canvas().FillRect(TRect{0, 0, kSide, kSide});
  m.Draw(bmp.Canvas(), TRect{0, 0, kSide, kSide});
  return bmp;
}

class EmfPlusRecordsTest : public ::testing::TestWithParam<PlusCase> {};

TEST_P(EmfPlusRecordsTest, PaintsTheExpectedPixels) {
  const PlusCase& c = GetParam();
  TBitmap bmp = Render(c.build());
  // Checks every listed pixel; the streamed text names the one that failed.
  for (const Pixel& p : c.pixels) EXPECT_EQ(bmp.GetPixel(p.x, p.y), p.c) << "pixel (" << p.x << ", " << p.y << ")";
  for (const Area& a : c.areas) {
    bool found = false;
    // Scans the half-open area, so its right and bottom edges are excluded, and remembers whether
    // any pixel matched.
    for (int y = a.r.top; y < a.r.bottom; ++y)
      for (int x = a.r.left; x < a.r.right; ++x) found = found || bmp.GetPixel(x, y) == a.c;
    EXPECT_EQ(found, a.some) << "area (" << a.r.left << ", " << a.r.top << ", " << a.r.right << ", " << a.r.bottom
                             << ")";
  }
}

// Test names come from each case's name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Records, EmfPlusRecordsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlusCase>& i) { return std::string(i.param.name); });

TEST(EmfPlus, DrawingThatCannotBeShownAtAllIsAnError) {
  // Only a region fill, which is not drawn: a blank picture would be a lie.
  Bytes bytes = Emf(EmfPlusRecords().Header().Rec(kFillRegion, kColour, EmfPlusRecords::Data({kOpaqueRed})));
  // Loading alone must throw; nothing is drawn.
  TMetafile m;
  EXPECT_THROW(m.LoadFromBytes(bytes), EInvalidGraphic);
}

TEST(EmfPlus, DualFilesDrawFromTheirPlainRecords) {
  // The EMF+ records say blue, the plain ones red: plain records are drawn.
  Bytes bytes =
      EmfBuilder(kSide, kSide)
          .Raw(70, EmfPlusRecords().Header(true).Rec(kFillRects, kColour, OneRect(kOpaqueBlue, 0, 0, 24, 24)).Comment())
          .NullPen()
          .Brush(1, 0, kRed)
          .Rectangle(2, 2, 10, 10)
          .Build();
  // Red at (4, 4) and white at (15, 15) show that the blue EMF+ fill over all 24 x 24 was skipped.
  TBitmap bmp = Render(bytes);
  EXPECT_EQ(bmp.GetPixel(4, 4), kRed);
  EXPECT_EQ(bmp.GetPixel(15, 15), kWhite);
}

}  // namespace
}  // namespace sg
