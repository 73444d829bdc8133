// Each metafile record kind, built alone in a tiny file, must paint exactly
// the pixels GDI paints for it (aliased, right and bottom edges excluded).
#include <gtest/gtest.h>

#include <functional>

#include "MetafileBuilders.h"
#include "codec/Metafile.h"
#include "gfx/Canvas.h"

namespace sg {
namespace {

using test::Bytes;
using test::EmfBuilder;
using test::Put16;
using test::Put32;
using test::PutF;
using test::WmfBuilder;

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kGreen = RGB(0, 255, 0);
constexpr TColor kBlue = RGB(0, 0, 255);
constexpr TColor kBlack = RGB(0, 0, 0);
constexpr TColor kWhite = RGB(255, 255, 255);
constexpr int kSide = 24;

struct Pixel {
  int x, y;
  TColor c;
};
// Within [left, right) x [top, bottom): some pixel has the colour, or none has.
struct Area {
  TRect r;
  TColor c;
  bool some;
};
struct RecordCase {
  const char* name;
  std::function<Bytes()> build;
  std::vector<Pixel> pixels;
  std::vector<Area> areas = {};
};

// Paints the metafile onto a kSide x kSide 24-bit bitmap that is first filled white. Every
// expectation of kWhite therefore means that no record touched the pixel. The frame and the target
// are the same size, so one logical unit is one pixel unless a case sets its own mapping.
TBitmap Render(const Bytes& bytes) {
  TMetafile m;
  m.LoadFromBytes(bytes);
  TBitmap bmp(kSide, kSide, TPixelFormat::pf24bit);
  bmp.Canvas().Brush = TBrush{kWhite, TBrushStyle::bsSolid};
  bmp.Canvas().FillRect(TRect{0, 0, kSide, kSide});
  m.Draw(bmp.Canvas(), TRect{0, 0, kSide, kSide});
  return bmp;
}

// Writes each value as a 16-bit field, in order. For example, {2, 2, 12, 2} becomes the two points
// (2, 2) and (12, 2), eight bytes in all.
Bytes Points16(std::initializer_list<int> xy) {
  Bytes b;
  for (int v : xy) Put16(b, v);
  return b;
}

// The builder gets the kSide x kSide frame, so the drawing maps one to one onto Render's target.
EmfBuilder Emf() { return EmfBuilder(kSide, kSide); }
WmfBuilder Wmf() {
  WmfBuilder w;
  // The WMF side sets its window to the same kSide square, which makes logical units equal pixels
  // as in the EMF cases.
  w.Window(kSide, kSide);
  return w;
}

// An XFORM record's six floats.
Bytes Xform(float m11, float m12, float m21, float m22, float dx, float dy) {
  Bytes x;
  // Order matters: the four matrix entries come first, then the translation. A point maps to x' =
  // x*m11 + y*m21 + dx and y' = x*m12 + y*m22 + dy.
  for (float f : {m11, m12, m21, m22, dx, dy}) PutF(x, f);
  return x;
}

// FILLRGN parameters: bounds, region data size, brush, and a one-rectangle region.
Bytes RegionRecord(int brush, int l, int t, int r, int b) {
  Bytes p;
  // The region data is 48 bytes: a 32-byte header whose first field is 32, plus one 16-byte
  // rectangle. Both the header bounds and the rectangle are l, t, r, b. The leading four zeros are
  // the record bounds, and brush picks the object used to fill.
  for (int v : {0, 0, 0, 0, 48, brush, 32, 1, 1, 16, l, t, r, b, l, t, r, b}) Put32(p, v);
  return p;
}

// 2 x 2 bitmap: red, green on top; blue, black below.
test::TestDib Quad(bool topDown = false) {
  // topDown only changes the row order stored in the DIB. The pictured layout stays the same, so
  // the cases can check that the player honours the flag.
  return test::Dib24(2, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0x000000}, topDown);
}

// The expected pixels follow the edge rule in the file comment. A rectangle from (2, 2) to (10, 8)
// with a one-pixel pen covers x 2..9 and y 2..7. Without a pen, the fill stops one pixel earlier,
// at x 8 and y 6.
const RecordCase kCases[] = {
    {"EmfRectanglePenOutlineBrushInside",
     [] { return Emf().Pen(1, 0, 1, kRed).Brush(2, 0, kBlue).Rectangle(2, 2, 10, 8).Build(); },
     {{2, 2, kRed},
      {9, 2, kRed},
      {2, 7, kRed},
      {9, 7, kRed},
      {5, 5, kBlue},
      {10, 5, kWhite},
      {5, 8, kWhite},
      {1, 1, kWhite}}},
    {"EmfRectangleWithNullPenIsOnePixelSmaller",
     [] { return Emf().NullPen().Brush(2, 0, kBlue).Rectangle(2, 2, 10, 8).Build(); },
     {{2, 2, kBlue}, {8, 6, kBlue}, {9, 5, kWhite}, {5, 7, kWhite}}},
    {"EmfLineToLeavesOutTheEndPoint",
     [] {
       // The line starts at (1, 5) and ends at (10, 5). The pen covers x 1..9, and x 10 stays
       // white because the end point is left out.
       return Emf().Pen(1, 0, 1, kBlack).Rec(27, {1, 5}).Rec(54, {10, 5}).Build();
     },
     {{1, 5, kBlack}, {9, 5, kBlack}, {10, 5, kWhite}, {5, 6, kWhite}, {5, 4, kWhite}}},
    {"EmfPolygon16FillsInside",
     [] {
       Bytes p;
       // Four zero bounds, then the point count 4, then the square (2, 2)-(12, 12) as 16-bit
       // pairs. The fill reaches x and y 11 but not 12.
       for (int i = 0; i < 4; ++i) Put32(p, 0);
       Put32(p, 4);
       Bytes pts = Points16({2, 2, 12, 2, 12, 12, 2, 12});
       p.insert(p.end(), pts.begin(), pts.end());
       return Emf().NullPen().Brush(1, 0, kRed).Raw(86, p).Build();
     },
     {{2, 2, kRed}, {11, 11, kRed}, {12, 5, kWhite}, {5, 12, kWhite}}},
    {"EmfPolyPolygonAlternateLeavesTheHole",
     [] {
       // After the four zero bounds come 2 polygons, 8 points in all and 4 points each. Then
       // follow the outer square 2..14 and the inner square 6..10. Alternate filling turns the
       // inner square into a hole, so (8, 8) stays white while (3, 3) and (12, 12) are blue.
       return Emf()
           .NullPen()
           .Brush(1, 0, kBlue)
           .Rec(8, {0, 0, 0, 0, 2, 8, 4, 4, 2, 2, 14, 2, 14, 14, 2, 14, 6, 6, 10, 6, 10, 10, 6, 10})
           .Build();
     },
     {{3, 3, kBlue}, {8, 8, kWhite}, {12, 12, kBlue}}},
    {"EmfPolyPolyline16DrawsEachLine",
     [] {
       Bytes p;
       // Bounds, then 2 polylines with 4 points in all and 2 points each. The lines run at y 2 and
       // y 6 from x 2 to 10, so (5, 4) between them stays white and the end x 10 is left out.
       for (int v : {0, 0, 0, 0, 2, 4, 2, 2}) Put32(p, v);
       Bytes pts = Points16({2, 2, 10, 2, 2, 6, 10, 6});
       p.insert(p.end(), pts.begin(), pts.end());
       return Emf().Pen(1, 0, 1, kBlack).Raw(90, p).Build();
     },
     {{5, 2, kBlack}, {5, 6, kBlack}, {5, 4, kWhite}, {10, 2, kWhite}}},
    {"EmfEllipseFillsItsMiddle",
     [] {
       // The box is 2..22. The centre (12, 12) and the point (12, 4) near the top lie inside the
       // curve, while the corners (3, 3) and (21, 21) lie outside it.
       return Emf().NullPen().Brush(1, 0, kGreen).Rec(42, {2, 2, 22, 22}).Build();
     },
     {{12, 12, kGreen}, {12, 4, kGreen}, {3, 3, kWhite}, {21, 21, kWhite}}},
    {"EmfPieRunsCounterClockwiseFromTheStartRay",
     [] {
       // The box 0..20 is centred on (10, 10). The start ray points east to (20, 10) and the end
       // ray points north to (10, 0). Counter-clockwise between them lies only the upper-right
       // quarter, so (14, 5) is red and a point in each other quarter stays white.
       return Emf().NullPen().Brush(1, 0, kRed).Rec(47, {0, 0, 20, 20, 20, 10, 10, 0}).Build();
     },
     {{14, 5, kRed}, {5, 14, kWhite}, {5, 5, kWhite}, {14, 14, kWhite}}},
    {"EmfChordClosesWithAStraightLine",
     [] {
       // Going counter-clockwise from east (20, 10) to west (0, 10) takes in the top half. The
       // straight chord along y 10 closes it, so (10, 4) and (4, 8) are red and (10, 15) below
       // stays white.
       return Emf().NullPen().Brush(1, 0, kRed).Rec(46, {0, 0, 20, 20, 20, 10, 0, 10}).Build();
     },
     {{10, 4, kRed}, {4, 8, kRed}, {10, 15, kWhite}}},
    {"EmfArcDrawsOnlyTheCurve",
     [] {
       // These are the same rays as the pie case, but only the curve is drawn, in the pen colour.
       // The areas check for black in the upper-right quarter, none in the lower-left, no red
       // anywhere despite the red brush, and a white centre.
       return Emf().Pen(1, 0, 1, kBlack).Brush(2, 0, kRed).Rec(45, {0, 0, 20, 20, 20, 10, 10, 0}).Build();
     },
     {{10, 10, kWhite}},
     {{TRect{10, 0, 20, 10}, kBlack, true}, {TRect{0, 10, 10, 20}, kBlack, false}, {TRect{0, 0, 24, 24}, kRed, false}}},
    {"EmfRoundRectCutsItsCorners",
     [] {
       // The box is 2..22 with 10 x 10 corner curves. The middles of the top and left edges stay
       // filled, while the extreme corners (2, 2) and (20, 20) are cut away.
       return Emf().NullPen().Brush(1, 0, kBlue).Rec(44, {2, 2, 22, 22, 10, 10}).Build();
     },
     {{12, 12, kBlue}, {12, 2, kBlue}, {2, 12, kBlue}, {2, 2, kWhite}, {20, 20, kWhite}}},
    {"EmfSetPixelV",
     [] {
       // Only (5, 7) changes. The neighbours to the right and below stay white.
       return Emf().Rec(15, {5, 7, kRed}).Build();
     },
     {{5, 7, kRed}, {6, 7, kWhite}, {5, 8, kWhite}}},
    {"EmfAnisotropicWindowMapsToViewport",
     [] {
       // The first record sets the mapping mode. A 100 x 100 window and a 20 x 20 viewport then
       // shrink logical units by five. The rectangle 50..100 maps to 10..20 pixels, and with no
       // pen it covers 10..18, so (19, 15) is white.
       return Emf()
           .Rec(17, {8})
           .Rec(9, {100, 100})
           .Rec(11, {20, 20})
           .NullPen()
           .Brush(1, 0, kRed)
           .Rectangle(50, 50, 100, 100)
           .Build();
     },
     {{10, 10, kRed}, {18, 18, kRed}, {19, 15, kWhite}, {9, 9, kWhite}}},
    {"EmfLoMetricTurnsYUp",
     [] { return Emf().Rec(17, {2}).NullPen().Brush(1, 0, kRed).Rectangle(0, 0, 26, -26).Build(); },
     {{1, 1, kRed}, {8, 8, kRed}, {12, 12, kWhite}}},
    {"EmfWorldTransformScalesAndMoves",
     [] {
       Bytes x;
       // Scale 2, then move by 4. The corners 0 and 5 map to 4 and 14, and the penless fill covers
       // 4..12, so (13, 13) and (3, 3) stay white.
       for (float f : {2.f, 0.f, 0.f, 2.f, 4.f, 4.f}) PutF(x, f);
       return Emf().Raw(35, x).NullPen().Brush(1, 0, kRed).Rectangle(0, 0, 5, 5).Build();
     },
     {{4, 4, kRed}, {12, 12, kRed}, {13, 13, kWhite}, {3, 3, kWhite}}},
    {"EmfRestoreDcBringsBackTheSavedBrush",
     [] {
       // The state is saved while red is selected. Blue is selected next, then -1 restores the
       // most recent save, so the rectangle is filled red, not blue.
       return Emf()
           .Brush(1, 0, kRed)
           .Rec(33, {})
           .Brush(2, 0, kBlue)
           .Rec(34, {-1})
           .NullPen()
           .Rectangle(2, 2, 10, 10)
           .Build();
     },
     {{5, 5, kRed}}},
    {"EmfIntersectClipRect",
     [] {
       // The clip keeps only x 0..9, so the full-frame rectangle is painted up to x 9 and stops at
       // 10.
       return Emf().NullPen().Brush(1, 0, kRed).Rec(30, {0, 0, 10, 24}).Rectangle(0, 0, 25, 25).Build();
     },
     {{5, 5, kRed}, {9, 5, kRed}, {10, 5, kWhite}, {20, 20, kWhite}}},
    {"EmfExcludeClipRect",
     [] {
       // Pixels 5..9 in both directions are cut out of the clip. Only that square stays white, and
       // (10, 10) just past it is red.
       return Emf().NullPen().Brush(1, 0, kRed).Rec(29, {5, 5, 10, 10}).Rectangle(0, 0, 25, 25).Build();
     },
     {{2, 2, kRed}, {5, 5, kWhite}, {9, 9, kWhite}, {10, 10, kRed}}},
    {"EmfRegionClipCopiesTheRegion",
     [] {
       Bytes p;
       Put32(p, 48);
       Put32(p, 5);  // RGN_COPY
       // A one-rectangle region 0..6 is laid out like RegionRecord's. With copy mode, it replaces
       // the clip, so only 0..5 is painted.
       for (int v : {32, 1, 1, 16, 0, 0, 6, 6, 0, 0, 6, 6}) Put32(p, v);
       return Emf().Raw(75, p).NullPen().Brush(1, 0, kRed).Rectangle(0, 0, 25, 25).Build();
     },
     {{0, 0, kRed}, {5, 5, kRed}, {6, 6, kWhite}, {10, 2, kWhite}}},
    {"EmfPathFill",
     [] {
       // The move and the three lines between the first and the last records build the square (2,
       // 2)-(20, 20) as a path instead of drawing it. Only the final record fills it. The fill
       // covers up to 19 and leaves x 20 white.
       return Emf()
           .NullPen()
           .Brush(1, 0, kRed)
           .Rec(59, {})
           .Rec(27, {2, 2})
           .Rec(54, {20, 2})
           .Rec(54, {20, 20})
           .Rec(54, {2, 20})
           .Rec(61, {})
           .Rec(60, {})
           .Rec(62, {0, 0, 0, 0})
           .Build();
     },
     {{3, 3, kRed}, {19, 19, kRed}, {20, 10, kWhite}, {1, 1, kWhite}}},
    {"EmfPathStroke",
     [] {
       // The line at y 10 goes into the path and appears only when the last record strokes it. The
       // one-pixel pen leaves rows 9 and 11 white.
       return Emf()
           .Pen(1, 0, 1, kBlack)
           .Rec(59, {})
           .Rec(27, {2, 10})
           .Rec(54, {20, 10})
           .Rec(60, {})
           .Rec(64, {0, 0, 0, 0})
           .Build();
     },
     {{5, 10, kBlack}, {5, 11, kWhite}, {5, 9, kWhite}}},
    {"EmfStretchDIBitsScalesBottomUpBitmap",
     [] { return Emf().StretchDIBits(4, 4, 4, 4, 0, 0, 2, 2, Quad()).Build(); },
     {{4, 4, kRed},
      {5, 5, kRed},
      {6, 4, kGreen},
      {7, 5, kGreen},
      {4, 6, kBlue},
      {7, 7, kBlack},
      {8, 8, kWhite},
      {3, 3, kWhite}}},
    {"EmfStretchDIBitsCountsSourceRowsFromTheBottom",
     [] { return Emf().StretchDIBits(2, 2, 3, 3, 0, 0, 1, 1, Quad()).Build(); },
     {{2, 2, kBlue}, {4, 4, kBlue}, {5, 5, kWhite}}},
    {"EmfStretchDIBitsMirrorsWithNegativeWidth",
     [] { return Emf().StretchDIBits(6, 0, -2, 2, 0, 0, 2, 2, Quad()).Build(); },
     {{4, 0, kGreen}, {5, 0, kRed}, {4, 1, kBlack}, {5, 1, kBlue}, {6, 0, kWhite}}},
    {"EmfStretchBltTakesSourceFromTopLeft",
     [] {
       test::TestDib d = Quad(true);
       // The source is stored top down, and the source rectangle is the single pixel at (1, 0),
       // the green top-right one. That pixel is stretched over the 2 x 2 destination at (2, 2), so
       // (4, 4) stays white.
       return Emf().Blt(true, 2, 2, 2, 2, 0x00CC0020, &d, 1, 0, 1, 1).Build();
     },
     {{2, 2, kGreen}, {3, 3, kGreen}, {4, 4, kWhite}}},
    {"EmfBitBltPatCopyPaintsTheBrush",
     [] { return Emf().Brush(1, 0, kGreen).Blt(false, 2, 2, 5, 5, 0x00F00021).Build(); },
     {{2, 2, kGreen}, {6, 6, kGreen}, {7, 7, kWhite}}},
    {"EmfBitBltDstInvert",
     [] { return Emf().Blt(false, 0, 0, 4, 4, 0x00550009).Build(); },
     {{0, 0, kBlack}, {3, 3, kBlack}, {4, 4, kWhite}}},
    {"EmfBitBltBlackness",
     [] { return Emf().Blt(false, 2, 2, 3, 3, 0x00000042).Build(); },
     {{2, 2, kBlack}, {4, 4, kBlack}, {5, 5, kWhite}}},
    {"EmfBitBltSrcInvertXorsOntoTheCanvas",
     [] {
       test::TestDib d = test::Dib24(1, 1, {0x0000FF});
       // XOR with the white canvas inverts every channel. The expected cyan therefore shows the
       // source pixel is read as pure red.
       return Emf().Blt(false, 2, 2, 1, 1, 0x00660046, &d).Build();
     },
     {{2, 2, RGB(0, 255, 255)}, {3, 3, kWhite}}},
    {"EmfExtTextOutOpaqueRectangleInBackgroundColour",
     [] {
       // The string has no characters, so only the opaque rectangle (2, 2)-(8, 8) is painted. Its
       // colour is the background colour set just before, and it covers 2..7.
       return Emf().Rec(25, {kGreen}).TextW(0, 0, u"", 2, {2, 2, 8, 8}).Build();
     },
     {{2, 2, kGreen}, {7, 7, kGreen}, {8, 8, kWhite}}},
    {"EmfExtTextOutWDrawsGlyphsBelowTheTopLeftPoint",
     [] { return Emf().Font(1, -20, u"DejaVu Sans").Rec(24, {kRed}).Rec(18, {1}).TextW(2, 2, u"HH").Build(); },
     {},
     {{TRect{2, 2, 24, 24}, kRed, true}, {TRect{0, 0, 24, 2}, kRed, false}, {TRect{0, 0, 2, 24}, kRed, false}}},
    {"EmfExtTextOutDxPlacesEachCharacter",
     [] {
       return Emf()
           .Font(1, -12, u"DejaVu Sans")
           .Rec(24, {kRed})
           .Rec(18, {1})
           .TextW(0, 0, u"II", 0, {0, 0, 0, 0}, {16, 16})
           .Build();
     },
     {},
     {{TRect{0, 0, 8, 24}, kRed, true}, {TRect{8, 0, 16, 24}, kRed, false}, {TRect{16, 0, 24, 24}, kRed, true}}},
    {"EmfGradientFillRectShadesLeftToRight",
     [] {
       // The red vertex (2, 2) and the blue vertex (12, 6) span a 10-pixel-wide box. Sampling is
       // at pixel centres, so at x 2 the blend is 0.5/10 of the way, giving about 242 red and 13
       // blue. At x 11 it is the mirror image. x 12 and y 6 are outside.
       return Emf().Rec(118, {0, 0, 0, 0, 2, 1, 0, 2, 2, 0xFF00, 0, 12, 6, 0, 0xFF00, 0, 1}).Build();
     },
     {{2, 3, RGB(242, 0, 13)}, {11, 5, RGB(13, 0, 242)}, {12, 3, kWhite}, {5, 6, kWhite}}},
    {"EmfGradientFillTriangle",
     [] {
       // All three vertices (2, 2), (20, 2) and (2, 20) are red. The triangle covers only the
       // upper-left half, so (18, 18) past its long edge stays white.
       return Emf()
           .Rec(118, {0, 0, 0, 0, 3, 1, 2, 2, 2, 0xFF00, 0, 20, 2, 0xFF00, 0, 2, 20, 0xFF00, 0, 0, 1, 2})
           .Build();
     },
     {{4, 4, kRed}, {18, 18, kWhite}, {1, 1, kWhite}}},
    {"EmfSmallTextOutOpaqueRectangle",
     [] {
       Bytes p;
       // An empty string, then two zero floats, then the rectangle (2, 2)-(8, 8). The expected
       // result matches the ExtTextOut opaque case.
       for (int v : {0, 0, 0, 2, 1}) Put32(p, v);
       PutF(p, 0);
       PutF(p, 0);
       for (int v : {2, 2, 8, 8}) Put32(p, v);
       return Emf().Rec(25, {kGreen}).Raw(108, p).Build();
     },
     {{2, 2, kGreen}, {7, 7, kGreen}, {8, 8, kWhite}}},
    {"EmfUnknownRecordIsSkipped",
     [] {
       // The player must skip this unknown record by its size and still draw the rectangle that
       // follows it.
       return Emf().Rec(999, {1, 2, 3}).NullPen().Brush(1, 0, kRed).Rectangle(2, 2, 6, 6).Build();
     },
     {{3, 3, kRed}}},
    {"EmfPlusCommentIsSkippedAndFallbackDrawn",
     [] {
       Bytes c;
       Put32(c, 16);
       Put32(c, 0x2B464D45);  // "EMF+"
       // The comment record carries data behind the EMF+ signature. The player ignores that data
       // and draws the ordinary records after it.
       for (int v : {0x4001, 28, 16, 0}) Put32(c, v);
       return Emf().Raw(70, c).NullPen().Brush(1, 0, kRed).Rectangle(2, 2, 6, 6).Build();
     },
     {{3, 3, kRed}}},
    {"EmfObjectIndexOutOfRangeIsIgnored",
     [] {
       // Creating and selecting object 5000 both have no effect, so the default state draws the
       // rectangle: a black outline at (2, 2) and no red inside.
       return Emf().Rec(39, {5000, 0, kRed, 0}).Rec(37, {5000}).Rectangle(2, 2, 8, 8).Build();
     },
     {{2, 2, kBlack}, {4, 4, kWhite}}},
    {"EmfDeletedObjectCannotBeSelected",
     [] {
       // Object 2 is created and then deleted before it is selected. The select is ignored, and
       // the blue brush selected earlier fills the rectangle.
       return Emf().Brush(1, 0, kBlue).Rec(39, {2, 0, kRed, 0}).Rec(40, {2}).Rec(37, {2}).Rectangle(2, 2, 8, 8).Build();
     },
     {{4, 4, kBlue}}},
    {"EmfHatchedBrushInTransparentModeLeavesGaps",
     [] { return Emf().Rec(18, {1}).NullPen().Brush(1, 2, kRed, 4).Rectangle(0, 0, 17, 17).Build(); },
     {},
     {{TRect{0, 0, 16, 16}, kRed, true}, {TRect{0, 0, 16, 16}, kWhite, true}, {TRect{17, 0, 24, 24}, kRed, false}}},
    {"EmfRop2NotInvertsUnderThePen",
     [] {
       // This raster mode inverts the destination whatever the pen colour is, so the red pen turns
       // white pixels black along y 3 and leaves y 4 alone.
       return Emf().Rec(20, {6}).Pen(1, 0, 1, kRed).Rec(27, {0, 3}).Rec(54, {10, 3}).Build();
     },
     {{5, 3, kBlack}, {5, 4, kWhite}}},

    {"WmfRectanglePenOutlineBrushInside",
     [] {
       // WMF records list their values last first. {8, 10, 2, 2} means bottom 8, right 10, top 2
       // and left 2, the same rectangle as the EMF case. Select(0) and Select(1) pick the pen and
       // brush by the slots they were created in.
       return Wmf().Pen(0, 1, kRed).Select(0).Brush(0, kBlue).Select(1).Rec(0x041B, {8, 10, 2, 2}).Build();
     },
     {{2, 2, kRed}, {9, 2, kRed}, {2, 7, kRed}, {9, 7, kRed}, {5, 5, kBlue}, {10, 5, kWhite}, {5, 8, kWhite}}},
    {"WmfLineTo",
     [] {
       // Points are written y then x: move to (1, 5), then draw to (10, 5).
       return Wmf().Pen(0, 1, kBlack).Select(0).Rec(0x0214, {5, 1}).Rec(0x0213, {5, 10}).Build();
     },
     {{1, 5, kBlack}, {9, 5, kBlack}, {10, 5, kWhite}}},
    {"WmfPolygon",
     [] {
       // The fill reaches only 2..11, as in the penless EMF polygon, which shows the first pen
       // draws no outline. The count 4 is followed by x, y pairs for the square.
       return Wmf()
           .Pen(5, 0, 0)
           .Select(0)
           .Brush(0, kRed)
           .Select(1)
           .Rec(0x0324, {4, 2, 2, 12, 2, 12, 12, 2, 12})
           .Build();
     },
     {{2, 2, kRed}, {11, 11, kRed}, {12, 5, kWhite}}},
    {"WmfPolyPolygonAlternateLeavesTheHole",
     [] {
       // 2 polygons of 4 points each, then the outer square 2..14 and the inner square 6..10 as x,
       // y pairs. Alternate filling leaves the inner square empty.
       return Wmf()
           .Pen(5, 0, 0)
           .Select(0)
           .Brush(0, kBlue)
           .Select(1)
           .Rec(0x0538, {2, 4, 4, 2, 2, 14, 2, 14, 14, 2, 14, 6, 6, 10, 6, 10, 10, 6, 10})
           .Build();
     },
     {{3, 3, kBlue}, {8, 8, kWhite}, {12, 12, kBlue}}},
    {"WmfEllipse",
     [] {
       // The values read bottom, right, top, left, giving the box (2, 2)-(22, 22) of the EMF
       // ellipse.
       return Wmf().Pen(5, 0, 0).Select(0).Brush(0, kGreen).Select(1).Rec(0x0418, {22, 22, 2, 2}).Build();
     },
     {{12, 12, kGreen}, {3, 3, kWhite}}},
    {"WmfPie",
     [] {
       // Read last first, these are the end point (10, 0), the start point (20, 10) and the box
       // 0..20, the same pie as the EMF case.
       return Wmf().Pen(5, 0, 0).Select(0).Brush(0, kRed).Select(1).Rec(0x081A, {0, 10, 10, 20, 20, 20, 0, 0}).Build();
     },
     {{14, 5, kRed}, {5, 14, kWhite}, {5, 5, kWhite}}},
    {"WmfDibStretchBltTakesSourceFromTopLeft",
     [] {
       Bytes p;
       Put32(p, 0x00CC0020);
       // After the raster operation, the 16-bit values read last first: a 2 x 2 source at (0, 0)
       // and a 4 x 4 destination at (4, 4). Each source pixel becomes a 2 x 2 block, so (8, 8)
       // stays white.
       for (int v : {2, 2, 0, 0, 4, 4, 4, 4}) Put16(p, v);
       Bytes dib = test::Packed(Quad());
       p.insert(p.end(), dib.begin(), dib.end());
       return Wmf().Raw(0x0B41, p).Build();
     },
     {{4, 4, kRed}, {6, 4, kGreen}, {4, 6, kBlue}, {7, 7, kBlack}, {8, 8, kWhite}}},
    {"WmfStretchDibCountsSourceRowsFromTheBottom",
     [] {
       Bytes p;
       Put32(p, 0x00CC0020);
       // The leading 0 is followed by a 1 x 1 source at (0, 0) and a 3 x 3 destination at (2, 2),
       // last first. The source row counts from the bottom, so the pixel taken is blue.
       for (int v : {0, 1, 1, 0, 0, 3, 3, 2, 2}) Put16(p, v);
       Bytes dib = test::Packed(Quad());
       p.insert(p.end(), dib.begin(), dib.end());
       return Wmf().Raw(0x0F43, p).Build();
     },
     {{2, 2, kBlue}, {4, 4, kBlue}, {5, 5, kWhite}}},
    {"WmfPatBltPaintsTheBrush",
     [] {
       // The raster operation comes as two 16-bit halves, low half first. Then follow height 5,
       // width 5, y 2 and x 2, so the brush covers 2..6.
       return Wmf().Brush(0, kGreen).Select(0).Rec(0x061D, {0x0021, 0x00F0, 5, 5, 2, 2}).Build();
     },
     {{2, 2, kGreen}, {6, 6, kGreen}, {7, 7, kWhite}}},
    {"WmfDibBitBltWithoutBitmapIsAPatternBlit",
     [] {
       // This record carries no bitmap. Its raster operation is the same as in the EMF DstInvert
       // case, so the white 4 x 4 area at (0, 0) turns black.
       return Wmf().Rec(0x0940, {0x0009, 0x0055, 0, 0, 0, 4, 4, 0, 0}).Build();
     },
     {{0, 0, kBlack}, {3, 3, kBlack}, {4, 4, kWhite}}},
    {"WmfSetPixel",
     [] {
       Bytes p;
       Put32(p, kRed);
       // The colour comes first, then y 7 and x 5, last first.
       Put16(p, 7);
       Put16(p, 5);
       return Wmf().Raw(0x041F, p).Build();
     },
     {{5, 7, kRed}, {6, 7, kWhite}}},
    {"WmfRegionFill",
     [] {
       // One scan from y 2 to 6 with two spans: x 2..4 and 8..10.
       Bytes r;
       for (int v : {0, 6}) Put16(r, v);
       Put32(r, 0);
       for (int v : {34, 1, 4, 2, 2, 10, 6}) Put16(r, v);
       // The scan holds 4 span ends, rows 2 to 6, and spans 2..4 and 8..10, then repeats its count
       // 4. Each span covers its left end up to one before its right end.
       for (int v : {4, 2, 6, 2, 4, 8, 10, 4}) Put16(r, v);
       // The region takes slot 0 and the brush takes slot 1. The fill names the region and then
       // the brush, and the result leaves x 4, x 10 and y 6 white.
       return Wmf().Raw(0x06FF, r).Brush(0, kRed).Rec(0x0228, {0, 1}).Build();
     },
     {{2, 2, kRed}, {3, 5, kRed}, {4, 3, kWhite}, {8, 2, kRed}, {9, 5, kRed}, {10, 3, kWhite}, {3, 6, kWhite}}},
    {"WmfIntersectClipRect",
     [] {
       return Wmf()
           .Pen(5, 0, 0)
           .Select(0)
           .Brush(0, kRed)
           .Select(1)
           .Rec(0x0416, {24, 10, 0, 0})
           .Rec(0x041B, {25, 25, 0, 0})
           .Build();
     },
     {{5, 5, kRed}, {9, 5, kRed}, {10, 5, kWhite}}},
    {"WmfRestoreDcBringsBackTheSavedBrush",
     [] {
       return Wmf()
           .Pen(5, 0, 0)
           .Select(0)
           .Brush(0, kRed)
           .Select(1)
           .Rec(0x001E, {})
           .Brush(0, kBlue)
           .Select(2)
           .Rec(0x0127, {-1})
           .Rec(0x041B, {10, 10, 2, 2})
           .Build();
     },
     {{5, 5, kRed}}},
    {"WmfNewObjectTakesTheLowestFreeSlot",
     [] {
       return Wmf()
           .Pen(5, 0, 0)
           .Brush(0, kRed)
           .Select(1)
           .Select(0)
           .Rec(0x01F0, {0})
           .Brush(0, kBlue)
           .Select(0)
           .Rec(0x041B, {10, 10, 2, 2})
           .Build();
     },
     {{2, 2, kBlue}, {5, 5, kBlue}}},
    {"WmfTextOutFillsTheTextBoxWithTheBackground",
     [] {
       Bytes f;
       // Font height -16, three zero fields and weight 400, then eight zero bytes, then the face
       // name with its terminating zero.
       for (int v : {-16, 0, 0, 0, 400}) Put16(f, v);
       for (int i = 0; i < 8; ++i) f.push_back(0);
       for (char c : std::string("DejaVu Sans")) f.push_back(static_cast<std::uint8_t>(c));
       f.push_back(0);
       Bytes t;
       // A length of 2, the two characters, then y 2 and x 2. The text is only spaces, so any
       // green at (3, 3) comes from the background filling the text box.
       Put16(t, 2);
       t.push_back(' ');
       t.push_back(' ');
       Put16(t, 2);
       Put16(t, 2);
       return Wmf().Raw(0x02FB, f).Select(0).Color(0x0201, kGreen).Raw(0x0521, t).Build();
     },
     {{3, 3, kGreen}, {1, 1, kWhite}}},
    {"EmfFillRgnTurnsWithTheWorldTransform",
     [] {
       // A flat rectangle turned a quarter round the origin, then moved right.
       return Emf().Brush(1, 0, kRed).Raw(35, Xform(0, 1, -1, 0, 20, 0)).Raw(71, RegionRecord(1, 2, 2, 10, 4)).Build();
     },
     {{16, 2, kRed}, {17, 9, kRed}, {15, 5, kWhite}, {18, 5, kWhite}, {5, 3, kWhite}}},
    {"EmfFillRgnTurnsThirtyDegrees",
     [] {
       return Emf()
           .Brush(1, 0, kRed)
           .Raw(35, Xform(0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0))
           .Raw(71, RegionRecord(1, 4, 2, 16, 6))
           .Build();
     },
     {{7, 8, kRed}, {10, 3, kWhite}}},
    {"EmfTextTurnsWithTheWorldTransform",
     [] {
       // Read downwards from (20, 0): the glyphs stand left of x = 20 and run
       // down the picture, where horizontal text would leave the picture.
       return Emf().Font(3, -10, u"Sans").Raw(35, Xform(0, 1, -1, 0, 20, 0)).TextW(0, 0, u"HHHH").Build();
     },
     {},
     {{TRect{10, 12, 20, 24}, kBlack, true}, {TRect{0, 0, 9, 24}, kBlack, false}}},
    {"WmfExtTextOutOpaqueRectangle",
     [] {
       // An empty string with the opaque rectangle (2, 2)-(8, 8), painted in the green background
       // set just before, as in the EMF case.
       return Wmf().Color(0x0201, kGreen).Rec(0x0A32, {0, 0, 0, 2, 2, 2, 8, 8}).Build();
     },
     {{2, 2, kGreen}, {7, 7, kGreen}, {8, 8, kWhite}}},
};

class MetafileRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(MetafileRecords, PaintsTheExpectedPixels) {
  const RecordCase& c = GetParam();
  TBitmap bmp = Render(c.build());
  // The exact checks report the coordinates of any pixel that differs.
  for (const Pixel& p : c.pixels) EXPECT_EQ(bmp.GetPixel(p.x, p.y), p.c) << "pixel (" << p.x << ", " << p.y << ")";
  for (const Area& a : c.areas) {
    bool found = false;
    // Every pixel of the area is read. Once found is true it stays true, so an area passes when
    // the presence of its colour matches some.
    for (int y = a.r.top; y < a.r.bottom; ++y)
      for (int x = a.r.left; x < a.r.right; ++x) found = found || bmp.GetPixel(x, y) == a.c;
    EXPECT_EQ(found, a.some) << "area (" << a.r.left << ", " << a.r.top << ", " << a.r.right << ", " << a.r.bottom
                             << ") colour " << std::hex << a.c;
  }
}

// Each instance is named after its case, so every name must be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Kinds, MetafileRecords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sg
