/*
 * Tests the compositor: where PlaceOverlay puts an overlay, how BlendOverlay mixes and clips
 * pixels against a key colour, and how ApplyWatermark fits the source to the box and runs the
 * image and text stages. It also covers when a source may be marked in its own pixels, and checks
 * that several threads give one result. Options reach the code through a MemoryOptionSet, set
 * control by control. Sources are flat colours, gradients whose pixels all differ, the built-in
 * pictures, or SparseGraphic, whose drawing and conversion give different pixels and so reveal
 * which route was taken. Many tests compare two routes that must agree: fresh and reused bitmaps,
 * copy and in-place marking, or a cell and the custom point it stands for.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "compose/BuiltinPictures.h"
#include "compose/Compositor.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Picture.h"
#include "gfx/PictureMetadata.h"
#include "support/SamePixels.h"

namespace sg {
namespace {

using test::SamePixels;

// A flat 24-bit picture in one colour.
TBitmap Filled(int w, int h, TColor c) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
  return b;
}

// Every pixel a different colour, so a misplaced pixel shows.
TBitmap Gradient(int w, int h) {
  // Red and green are x and y modulo 256, and blue holds their multiples of 256, so pixels differ
  // while both coordinates stay below 4096. For example, (300, 10) is RGB(44, 10, 16), and (0, 0)
  // is black.
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x % 256, y % 256, (x / 256) * 16 + y / 256));
  return b;
}

int CountIf(const TBitmap& b, const std::function<bool(TColor)>& pred) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += pred(b.GetPixel(x, y)) ? 1 : 0;
  return n;
}

// A graphic that paints a single black pixel at (1, 1) of its rectangle and
// converts itself to an all-black bitmap: tells drawing from conversion.
class SparseGraphic : public TGraphic {
 public:
  // The caller chooses the class name, because WatermarkKindTest shows the compositor draws or
  // converts a watermark depending on it.
  SparseGraphic(std::string kind, int w, int h) : kind_(std::move(kind)), w_(w), h_(h) {}
  std::string ClassName() const override { return kind_; }
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  void Draw(TCanvas& canvas, const TRect& dest) const override {
    // Writes through the canvas's owning bitmap, one pixel in from the destination's corner. Every
    // other pixel keeps what the destination already held.
    canvas.Owner().SetPixel(dest.left + 1, dest.top + 1, clBlack);
  }
  // Conversion gives a w x h all-black bitmap instead. A count of black pixels therefore tells
  // which route ran: 1 for drawing, w * h for conversion.
  void AssignTo(TBitmap& dest) const override { dest = Filled(w_, h_, clBlack); }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<SparseGraphic>(*this); }

 private:
  std::string kind_;
  int w_, h_;
};

TPicture PictureOf(std::unique_ptr<TGraphic> g) {
  TPicture p;
  p.SetGraphic(std::move(g));
  return p;
}

// ---- ClampByte, PixelToColor

static_assert(ClampByte(-1) == 0 && ClampByte(0) == 0 && ClampByte(255) == 255 && ClampByte(256) == 255 &&
              ClampByte(300) == 255 && ClampByte(-127) == 0 && ClampByte(127) == 127);
// The result holds red in the low byte and blue in the third byte, the layout RGB() builds. So
// 0x302010 has red 0x10 and blue 0x30.
static_assert(PixelToColor(TRGBTriple{0x30, 0x20, 0x10}) == 0x302010);  // blue, green, red in
static_assert(PixelToColor(TRGBTriple{0xFF, 0xFF, 0xFF}) == clWhite);

// ---- PlaceOverlay

struct PlaceCase {
  // One placement: the cell index, the picture size W x H, the overlay size w x h, and whether the
  // custom point (cx, cy) is used.
  const char* name;
  int cell, W, H, w, h;
  bool custom;
  int cx, cy;
  TPoint expected;
};

// Cells run down each column: 0 to 2 on the left, 3 to 5 in the centre, 6 to 8 on the right.
// Centred offsets are (W - w) / 2 in integer division, so 101 and 20 give 40, and 100 and 105 give
// -5 / 2 = -2. A larger overlay gives a negative offset, as in (100 - 118) / 2 = -9, and on the
// 600-wide sample cell 6 gives 600 - 118 = 482. A custom point comes back unchanged, even past the
// picture, and cell -1 acts as cell 0.
const PlaceCase kPlaces[] = {
    {"Cell0TopLeft", 0, 100, 80, 20, 10, false, 0, 0, {0, 0}},
    {"Cell1MiddleLeft", 1, 100, 80, 20, 10, false, 0, 0, {0, 35}},
    {"Cell2BottomLeft", 2, 100, 80, 20, 10, false, 0, 0, {0, 70}},
    {"Cell3TopCentre", 3, 100, 80, 20, 10, false, 0, 0, {40, 0}},
    {"Cell4Centre", 4, 100, 80, 20, 10, false, 0, 0, {40, 35}},
    {"Cell5BottomCentre", 5, 100, 80, 20, 10, false, 0, 0, {40, 70}},
    {"Cell6TopRight", 6, 100, 80, 20, 10, false, 0, 0, {80, 0}},
    {"Cell7MiddleRight", 7, 100, 80, 20, 10, false, 0, 0, {80, 35}},
    {"Cell8BottomRight", 8, 100, 80, 20, 10, false, 0, 0, {80, 70}},
    {"NoneSelectedIsTopLeft", -1, 100, 80, 20, 10, false, 0, 0, {0, 0}},
    {"OddHalfRoundsDown", 4, 101, 81, 20, 10, false, 0, 0, {40, 35}},
    {"NegativeHalfTruncatesTowardZero", 4, 100, 100, 105, 105, false, 0, 0, {-2, -2}},
    {"LargerOverlayCentred", 4, 100, 80, 118, 118, false, 0, 0, {-9, -19}},
    {"LargerOverlayBottomRight", 8, 100, 100, 118, 118, false, 0, 0, {-18, -18}},
    {"DefaultWatermarkOnSample", 6, 600, 401, 118, 118, false, 0, 0, {482, 0}},
    {"CustomWinsOverCell", 8, 100, 80, 20, 10, true, 7, 9, {7, 9}},
    {"CustomBeyondPicture", 0, 640, 480, 20, 10, true, 3000, 3000, {3000, 3000}},
};

class PlaceOverlayTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceOverlayTest, Places) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(PlaceOverlay(c.cell, c.W, c.H, c.w, c.h, c.custom, c.cx, c.cy), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Compose, PlaceOverlayTest, testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- BlendOverlay: one pixel

struct BlendCase {
  // One pixel of picture and one of overlay, with the opacity in percent. The key colour is white
  // in every case.
  const char* name;
  TColor picture;
  TColor overlay;
  int opacity;
  TColor expected;
};

// The expected values move the picture towards the overlay by opacity / 100, truncated and clamped
// to 0..255. For example, 200 at 30% towards 0 gives 140, black at 50% towards 255 gives 127, and
// 150% from white to black gives about -127, clamped to 0. At -50%, 100 moves away from black to
// 150. An overlay pixel equal to the key is never drawn at any opacity, but one that is a single
// level off in one channel is drawn.
const BlendCase kBlends[] = {
    {"ThirtyPercentBlack", RGB(200, 100, 50), clBlack, 30, RGB(140, 70, 35)},
    {"HalfRoundsDown", clBlack, RGB(255, 0, 0), 50, RGB(127, 0, 0)},
    {"TruncatesNotRounds", RGB(10, 10, 10), RGB(200, 200, 200), 33, RGB(72, 72, 72)},
    {"ZeroLeavesPicture", RGB(1, 2, 3), RGB(200, 100, 0), 0, RGB(1, 2, 3)},
    {"HundredCopiesOverlay", RGB(1, 2, 3), RGB(200, 100, 0), 100, RGB(200, 100, 0)},
    {"OverdriveClampsBelowZero", clWhite, clBlack, 150, clBlack},
    {"OverdriveClampsAbove255", clBlack, RGB(200, 200, 200), 150, clWhite},
    {"NegativeOpacityExtrapolates", RGB(100, 100, 100), clBlack, -50, RGB(150, 150, 150)},
    {"KeyNeverDrawnAtHundred", RGB(9, 8, 7), clWhite, 100, RGB(9, 8, 7)},
    {"KeyNeverDrawnOverdriven", RGB(9, 8, 7), clWhite, 150, RGB(9, 8, 7)},
    {"AlmostWhiteBlueIsDrawn", clBlack, 0xFEFFFF, 100, 0xFEFFFF},
    {"AlmostWhiteRedIsDrawn", clBlack, RGB(254, 255, 255), 100, RGB(254, 255, 255)},
};

class BlendPixelTest : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendPixelTest, Mixes) {
  const BlendCase& c = GetParam();
  TBitmap working = Filled(1, 1, c.picture);
  TBitmap overlay = Filled(1, 1, c.overlay);
  // Places the overlay at (0, 0) with white as the key.
  BlendOverlay(working, overlay, TPoint{0, 0}, clWhite, c.opacity);
  EXPECT_EQ(working.GetPixel(0, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Compose, BlendPixelTest, testing::ValuesIn(kBlends),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- BlendOverlay: clipping

struct ClipCase {
  // An overlay position, and the part of the 6 x 5 picture (right and bottom exclusive) that must
  // take overlay pixels.
  const char* name;
  TPoint at;
  TRect changed;  // region of the 6 x 5 picture that takes overlay pixels
};

// The overlay is 3 x 3. At (-1, -2), only its row 2, columns 1 and 2, lands on the picture, at (0,
// 0) and (1, 0). Positions where adding the overlay size would leave the int range must still
// change nothing.
const ClipCase kClips[] = {
    {"Inside", {1, 1}, {1, 1, 4, 4}},
    {"NegativeCorner", {-1, -2}, {0, 0, 2, 1}},
    {"PastRightAndBottom", {4, 3}, {4, 3, 6, 5}},
    {"WhollyRight", {6, 0}, {0, 0, 0, 0}},
    {"WhollyAbove", {0, -3}, {0, 0, 0, 0}},
    {"FarBeyond", {3000, 3000}, {0, 0, 0, 0}},
    {"NearIntegerLimits", {INT_MIN, INT_MAX}, {0, 0, 0, 0}},
    {"NearIntegerMinimumX", {INT_MIN + 1, 0}, {0, 0, 0, 0}},
};

class BlendClipTest : public testing::TestWithParam<ClipCase> {};

TEST_P(BlendClipTest, ClipsPerPixel) {
  const ClipCase& c = GetParam();
  // Pixels outside the changed region must read white, so a new bitmap starts white here. The dark
  // 3 x 3 gradient never matches the white key.
  TBitmap working(6, 5);  // the device layout: the blend converts it
  TBitmap overlay = Gradient(3, 3);
  overlay.SetPixel(0, 0, RGB(1, 1, 1));  // (0, 0) of the gradient would be black anyway
  BlendOverlay(working, overlay, c.at, clWhite, 100);
  // Both bitmaps end up in the 24-bit layout, the overlay included.
  EXPECT_EQ(working.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(overlay.PixelFormat(), TPixelFormat::pf24bit);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= c.changed.left && x < c.changed.right && y >= c.changed.top && y < c.changed.bottom;
      // Pixels inside the region map back to overlay coordinates by subtracting the position.
      const TColor want = inside ? overlay.GetPixel(x - c.at.x, y - c.at.y) : clWhite;
      EXPECT_EQ(working.GetPixel(x, y), want) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Compose, BlendClipTest, testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Fitting

struct FitCase {
  // Source size, fit rule index, the typed box size, and the expected output size.
  const char* name;
  int srcW, srcH;
  int cut;
  int boxW, boxH;
  int outW, outH;
};

// Rule 0 keeps the source size. Rule 1 crops from the top-left to at most the box in each
// direction. Rule 2 scales to exactly the box, distorting or enlarging as needed. An index outside
// the list deselects, and with no rule the size is kept. A box size below 1 counts as 1.
const FitCase kFits[] = {
    {"Keep", 640, 480, 0, 500, 500, 640, 480},
    {"CropWide", 640, 480, 1, 500, 500, 500, 480},
    {"CropSmallStays", 300, 200, 1, 500, 500, 300, 200},
    {"CropTall", 400, 900, 1, 500, 500, 400, 500},
    {"ScaleDistorts", 640, 480, 2, 500, 500, 500, 500},
    {"ScaleEnlarges", 100, 100, 2, 500, 500, 500, 500},
    {"UnknownRuleKeeps", 640, 480, 7, 500, 500, 640, 480},
    {"NoRuleSelectedKeeps", 64, 48, -1, 5, 5, 64, 48},
    {"CropBoxBelowOneIsOne", 64, 48, 1, 0, -4, 1, 1},
    {"ScaleBoxBelowOneIsOne", 64, 48, 2, -5, 0, 1, 1},
};

class FitTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitTest, Sizes) {
  const FitCase& c = GetParam();
  MemoryOptionSet o;
  // Selects rule 2 first, so the -1 and 7 cases show that the second call clears the selection
  // rather than leaving rule 2 in place.
  o.SetItemIndex(Control::cb_cut, 2);
  o.SetItemIndex(Control::cb_cut, c.cut);  // may deselect
  if (c.cut == -1 || c.cut == 7) {
    EXPECT_EQ(o.cb_cut(), -1);
  }
  o.SetText(Control::e_width, std::to_string(c.boxW));  // typed, not clamped
  o.SetText(Control::e_height, std::to_string(c.boxH));
  const TBitmap src = Gradient(c.srcW, c.srcH);
  TBitmap working;
  ApplyWatermark(src, working, o);
  ASSERT_EQ(working.Width(), c.outW);
  ASSERT_EQ(working.Height(), c.outH);
  if (c.cut != 2) {
    // Keep and crop hold the source's top-left pixels.
    for (int y = 0; y < c.outH; y += 7)
      for (int x = 0; x < c.outW; x += 7) ASSERT_EQ(working.GetPixel(x, y), src.GetPixel(x, y)) << x << "," << y;
  }
  // Default options switch on neither stage, so the result stays in the device layout. The tests
  // below show that any stage converts to 24-bit.
  EXPECT_EQ(working.PixelFormat(), TPixelFormat::pfDevice);  // no stage ran
}

INSTANTIATE_TEST_SUITE_P(Compose, FitTest, testing::ValuesIn(kFits),
                         [](const auto& info) { return std::string(info.param.name); });

// With the default box the loop reads 500 x 500 pixels. Each pixel of the 100 x 100 gradient fills
// a 5 x 5 block, so (x, y) comes from (x / 5, y / 5); for example, (12, 499) comes from (2, 99).
TEST(ApplyWatermarkTest, ScaleRepeatsEachPixelAsFiveByFiveBlocks) {
  MemoryOptionSet o;
  o.SetItemIndex(Control::cb_cut, kScaleSize);
  const TBitmap src = Gradient(100, 100);
  TBitmap working;
  ApplyWatermark(src, working, o);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 500; ++x) ASSERT_EQ(working.GetPixel(x, y), src.GetPixel(x / 5, y / 5)) << x << "," << y;
}

// A graphic of class TMetafile is drawn rather than converted. Of its 4 x 3 = 12 pixels only (1,
// 1) turns black, and the other 11 keep the white the working bitmap starts with.
TEST(ApplyWatermarkTest, ASourceThatPaintsLittleLeavesFreshWhite) {
  MemoryOptionSet o;
  SparseGraphic metafile("TMetafile", 4, 3);
  TBitmap working;
  ApplyWatermark(metafile, working, o);
  EXPECT_EQ(CountIf(working, [](TColor c) { return c == clWhite; }), 11);
  EXPECT_EQ(working.GetPixel(1, 1), clBlack);
}

// An empty watermark picture makes the image stage run, which converts to 24-bit, while drawing
// nothing. The white ground must survive that stage too.
TEST(ApplyWatermarkTest, ASourceThatPaintsLittleLeavesWhiteUnderAStageToo) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetWatermarkPicture(TPicture());
  SparseGraphic metafile("TMetafile", 4, 3);
  TBitmap working;
  ApplyWatermark(metafile, working, o);
  EXPECT_EQ(working.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(CountIf(working, [](TColor c) { return c == clWhite; }), 11);
  EXPECT_EQ(working.GetPixel(1, 1), clBlack);
}

// Here the working bitmap already holds a 4 x 3 picture in RGB(1, 2, 3). Drawing the sparse source
// into it must leave 11 of those pixels rather than making them white.
TEST(ApplyWatermarkTest, UsedDeviceBitmapKeepsUnpaintedPixelsWhenAStageRuns) {
  MemoryOptionSet o;
  TBitmap working;
  ApplyWatermark(Filled(4, 3, RGB(1, 2, 3)), working, o);  // no stage: stays in the device layout
  ASSERT_EQ(working.PixelFormat(), TPixelFormat::pfDevice);
  o.SetChecked(Control::ckb_image, true);
  o.SetWatermarkPicture(TPicture());
  ApplyWatermark(SparseGraphic("TMetafile", 4, 3), working, o);
  EXPECT_EQ(working.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(CountIf(working, [](TColor c) { return c == RGB(1, 2, 3); }), 11);
}

// The size shrinks and grows between calls, with both stages on, so anything left over from the
// previous picture would show up in the comparison.
TEST(ApplyWatermarkTest, ReusedWorkingBitmapGivesWhatAFreshOneGives) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetChecked(Control::ckb_word, true);
  TBitmap reused;
  for (auto [w, h] : {std::pair{200, 150}, std::pair{90, 300}, std::pair{320, 240}}) {
    const TBitmap src = Gradient(w, h);
    ApplyWatermark(src, reused, o);
    TBitmap fresh;
    ApplyWatermark(src, fresh, o);
    EXPECT_TRUE(SamePixels(reused, fresh)) << w << "x" << h;
  }
}

// After the text stage the working canvas keeps a clear brush and the watermark font, here at size
// 14.
TEST(ApplyWatermarkTest, StageLeavesClearBrushAndTextFont) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_word, true);
  TFont f = o.Edt_word_Font();
  f.Size = 14;
  o.SetFont(Control::Edt_word_Font, f);
  TBitmap working;
  ApplyWatermark(Filled(50, 40, clBlack), working, o);
  EXPECT_EQ(working.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(working.Canvas().Brush.Style, TBrushStyle::bsClear);
  EXPECT_EQ(working.Canvas().Font, f);
}

// ---- Marking a source in its own pixels

struct InPlaceCase {
  // A change to the options, the source's layout and orientation, and whether MarksSourceAsItIs
  // must allow marking in place.
  const char* name;
  std::function<void(MemoryOptionSet&)> set;
  TPixelFormat format;
  int orientation;
  bool inPlace;
};

// Only the cases marked true allow marking in place: a 24-bit source, the keep rule, at least one
// stage, and an orientation of 1 or one that is not followed. Marking in place is refused with no
// stage, under crop or scale, at 32 or 8 bits, or when orientation 6 must be followed.
const InPlaceCase kInPlace[] = {
    {"BothStages", [](MemoryOptionSet&) {}, TPixelFormat::pf24bit, 1, true},
    {"TextOnly", [](MemoryOptionSet& o) { o.SetChecked(Control::ckb_image, false); }, TPixelFormat::pf24bit, 1, true},
    {"ImageOnly", [](MemoryOptionSet& o) { o.SetChecked(Control::ckb_word, false); }, TPixelFormat::pf24bit, 1, true},
    {"NoStage",
     [](MemoryOptionSet& o) {
       o.SetChecked(Control::ckb_word, false);
       o.SetChecked(Control::ckb_image, false);
     },
     TPixelFormat::pf24bit, 1, false},
    {"CropRule", [](MemoryOptionSet& o) { o.SetItemIndex(Control::cb_cut, kCropSize); }, TPixelFormat::pf24bit, 1,
     false},
    {"ScaleRule", [](MemoryOptionSet& o) { o.SetItemIndex(Control::cb_cut, kScaleSize); }, TPixelFormat::pf24bit, 1,
     false},
    {"ThirtyTwoBits", [](MemoryOptionSet&) {}, TPixelFormat::pf32bit, 1, false},
    {"EightBits", [](MemoryOptionSet&) {}, TPixelFormat::pf8bit, 1, false},
    {"TurnedByItsOrientation", [](MemoryOptionSet&) {}, TPixelFormat::pf24bit, 6, false},
    {"OrientationNotFollowed", [](MemoryOptionSet& o) { o.SetChecked(Control::ckb_orient, false); },
     TPixelFormat::pf24bit, 6, true},
};

class InPlaceTest : public testing::TestWithParam<InPlaceCase> {};

// Where the stages may run on the source's own pixels, the result is the
// copy ApplyWatermark makes, pixel for pixel and layout for layout.
TEST_P(InPlaceTest, MarksInPlaceOnlyWhereACopyWouldBeTheSame) {
  const InPlaceCase& c = GetParam();
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetChecked(Control::ckb_word, true);
  o.SetChecked(Control::ckb_orient, true);
  // Runs after the three switches are set, so each case can turn one of them back off.
  c.set(o);
  TBitmap src = Gradient(300, 200);
  // Converts the gradient to the case's layout before marking.
  src.SetPixelFormat(c.format);
  PictureMetadata m;
  m.orientation = c.orientation;
  src.SetMetadata(std::make_shared<const PictureMetadata>(m));
  ASSERT_EQ(MarksSourceAsItIs(src, o), c.inPlace);
  if (!c.inPlace) return;
  TBitmap copied;
  ApplyWatermark(src, copied, o);
  TBitmap own;
  // The clear brush is set on own's canvas before SwapPixels hands it src's pixels. The width
  // check below shows that src is left empty.
  own.Canvas().Brush.Style = TBrushStyle::bsClear;
  own.SwapPixels(src);
  ApplyWatermarkStages(own, o);
  EXPECT_EQ(src.Width(), 0);
  EXPECT_EQ(own.PixelFormat(), copied.PixelFormat());
  // The in-place result must match the copy in layout as well as in pixels.
  EXPECT_TRUE(SamePixels(own, copied));
}

INSTANTIATE_TEST_SUITE_P(Compose, InPlaceTest, testing::ValuesIn(kInPlace),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Image watermark stage

TEST(ImageWatermarkTest, DefaultPictureSitsFlushTopRightAndKeysOutWhite) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  const TBitmap& sample = dynamic_cast<const TBitmap&>(*BuiltinSamplePicture().Graphic());
  TBitmap seal;
  seal.Assign(BuiltinWatermarkPicture().Graphic());
  TBitmap working;
  ApplyWatermark(sample, working, o);
  ASSERT_EQ(working.Width(), 600);
  ASSERT_EQ(working.Height(), 401);
  int drawn = 0;
  for (int y = 0; y < 401; ++y)
    for (int x = 0; x < 600; ++x) {
      const bool under = x >= 482 && y < 118;
      const TColor mark = under ? seal.GetPixel(x - 482, y) : clWhite;
      const TColor want = mark == clWhite ? sample.GetPixel(x, y) : mark;
      drawn += mark != clWhite;
      ASSERT_EQ(working.GetPixel(x, y), want) << x << "," << y;
    }
  EXPECT_GT(drawn, 1000);
}

// At opacity 0 the image stage still runs, so the layout becomes 24-bit, but every pixel stays
// equal to the source.
TEST(ImageWatermarkTest, OpacityZeroChangesNothingButTheLayout) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetValue(Control::e_image, 0);
  const TBitmap src = Gradient(130, 120);
  TBitmap working;
  ApplyWatermark(src, working, o);
  EXPECT_EQ(working.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(SamePixels(working, src));
}

// In cell 8, a 118 x 118 gradient over a 100 x 100 picture lands at (-18, -18), so picture pixel
// (x, y) shows mark pixel (x + 18, y + 18). No visible mark pixel is white, so none is keyed out.
TEST(ImageWatermarkTest, LargerWatermarkOnCellEightShowsItsBottomRight) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetItemIndex(Control::rg_image, 8);
  TBitmap mark = Gradient(118, 118);
  mark.SetPixel(0, 0, RGB(1, 1, 1));
  o.SetWatermarkPicture(PictureOf(std::make_unique<TBitmap>(mark)));
  TBitmap working;
  ApplyWatermark(Filled(100, 100, clWhite), working, o);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(working.GetPixel(x, y), mark.GetPixel(x + 18, y + 18));
}

// A custom point of (3000, 3000) on a 640 x 48 picture puts the whole black square off the
// picture, so the pixels stay equal to the source's.
TEST(ImageWatermarkTest, CustomPositionBeyondThePictureDrawsNothing) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetChecked(Control::ckb_image_xy, true);
  o.SetValue(Control::e_image_x, 3000);
  o.SetValue(Control::e_image_y, 3000);
  o.SetWatermarkPicture(PictureOf(std::make_unique<TBitmap>(Filled(10, 10, clBlack))));
  const TBitmap src = Gradient(640, 48);
  TBitmap working;
  ApplyWatermark(src, working, o);
  EXPECT_TRUE(SamePixels(working, src));
}

// A watermark class name, and the black pixels it leaves on a white 20 x 20 picture.
struct KindCase {
  const char* name;
  const char* kind;
  int blackPixels;  // of the 5 x 4 watermark over a white picture
};

// Only the exact names TIcon and TMetafile are drawn, leaving a single black pixel. Any other
// name, even TIconX, is converted and gives 5 x 4 = 20 black pixels.
const KindCase kKinds[] = {
    {"IconIsDrawnOntoWhite", "TIcon", 1},
    {"MetafileIsDrawnOntoWhite", "TMetafile", 1},
    {"OtherKindsConvertThemselves", "TGIFImage", 20},
    {"ClassNameMustMatchExactly", "TIconX", 20},
};

class WatermarkKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(WatermarkKindTest, Converts) {
  const KindCase& c = GetParam();
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetItemIndex(Control::rg_image, 0);
  o.SetWatermarkPicture(PictureOf(std::make_unique<SparseGraphic>(c.kind, 5, 4)));
  TBitmap working;
  ApplyWatermark(Filled(20, 20, clWhite), working, o);
  EXPECT_EQ(CountIf(working, [](TColor p) { return p == clBlack; }), c.blackPixels);
}

INSTANTIATE_TEST_SUITE_P(Compose, WatermarkKindTest, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageWatermarkTest, FullyTransparentPixelsOfAnAlphaPictureAreLeftOut) {
  // Three pixels flattened onto black: transparent, half, opaque. The half
  // one blends its own colour (128, 0, 0) by alpha x opacity; without alpha
  // it is the dark colour it was flattened to.
  auto mark = std::make_unique<TBitmap>(3, 1, TPixelFormat::pf32bit);
  // Bytes run blue, green, red, alpha. Pixel 0 is all zero, pixel 1 has red 64 and alpha 128, and
  // pixel 2 is black with alpha 255.
  std::uint8_t* px = mark->ScanLine(0);
  const std::uint8_t bytes[12] = {0, 0, 0, 0, 0, 0, 64, 128, 0, 0, 0, 255};
  std::copy(std::begin(bytes), std::end(bytes), px);
  // The same bitmap serves both passes, and a fresh copy is handed to the options after each
  // change of the alpha flag.
  for (bool alpha : {true, false}) {
    mark->SetAlphaValid(alpha);
    MemoryOptionSet o;
    o.SetChecked(Control::ckb_image, true);
    o.SetItemIndex(Control::rg_image, 0);
    o.SetWatermarkPicture(PictureOf(std::make_unique<TBitmap>(*mark)));
    TBitmap working;
    ApplyWatermark(Filled(3, 1, RGB(10, 200, 10)), working, o);
    EXPECT_EQ(working.GetPixel(0, 0), alpha ? RGB(10, 200, 10) : clBlack) << alpha;
    // With alpha, pixel 1 moves 128/255 of the way from (10, 200, 10) towards (128, 0, 0). Red
    // becomes 10 + 118 * 128 / 255 = 69, green is 200 - 100.4 truncated to 99, and blue is 4.
    EXPECT_EQ(working.GetPixel(1, 0), alpha ? RGB(69, 99, 4) : RGB(64, 0, 0)) << alpha;
    EXPECT_EQ(working.GetPixel(2, 0), clBlack) << alpha;
  }
}

// An empty watermark picture must leave every pixel as it was.
TEST(ImageWatermarkTest, EmptyPictureDrawsNothing) {
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_image, true);
  o.SetWatermarkPicture(TPicture());
  const TBitmap src = Gradient(30, 20);
  TBitmap working;
  ApplyWatermark(src, working, o);
  EXPECT_TRUE(SamePixels(working, src));
}

// ---- Text watermark stage

MemoryOptionSet TextOnly(const std::string& text) {
  // Turns on the word stage with bold black 20-point text, large enough for the pixel counts the
  // tests below make.
  MemoryOptionSet o;
  o.SetChecked(Control::ckb_word, true);
  o.SetText(Control::ed_word, text);
  TFont f = o.Edt_word_Font();
  f.Color = clBlack;
  f.Size = 20;
  f.Style = fsBold;
  o.SetFont(Control::Edt_word_Font, f);
  return o;
}

// Composes into a fresh working bitmap each time.
TBitmap Compose(const TGraphic& src, const IOptionSet& o) {
  TBitmap working;
  ApplyWatermark(src, working, o);
  return working;
}

// Empty text runs no stage, so the layout stays the device one, just as when the stage is switched
// off.
TEST(TextWatermarkTest, EmptyTextOrSwitchedOffMakesNoOverlay) {
  const TBitmap src = Gradient(60, 40);
  MemoryOptionSet empty = TextOnly("");
  TBitmap a = Compose(src, empty);
  EXPECT_EQ(a.PixelFormat(), TPixelFormat::pfDevice);
  EXPECT_TRUE(SamePixels(a, src));
  MemoryOptionSet off = TextOnly("Ab");
  off.SetChecked(Control::ckb_word, false);
  TBitmap b = Compose(src, off);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pfDevice);
}

// Opacity 0 still runs the stage, so the layout becomes 24-bit while every pixel stays white.
TEST(TextWatermarkTest, BlackTextDrawsAndOpacityZeroDoesNot) {
  const TBitmap src = Filled(80, 40, clWhite);
  MemoryOptionSet o = TextOnly("Ab");
  EXPECT_GT(CountIf(Compose(src, o), [](TColor c) { return c != clWhite; }), 20);
  o.SetValue(Control::e_word, 0);
  TBitmap none = Compose(src, o);
  EXPECT_EQ(none.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(SamePixels(none, src));
}

TEST(TextWatermarkTest, WhiteTextDrawsLikeAnyOtherColour) {
  // Text is blended by its glyphs' coverage, not through the white key
  // colour, so white text is no longer lost.
  const TBitmap src = Filled(80, 40, RGB(90, 130, 90));
  MemoryOptionSet o = TextOnly("Ab");
  TFont f = o.Edt_word_Font();
  f.Color = clWhite;
  o.SetFont(Control::Edt_word_Font, f);
  EXPECT_GT(CountIf(Compose(src, o), [](TColor c) { return c == clWhite; }), 20);
}

TEST(TextWatermarkTest, ShadowPassIsDrawnOverTheTextPass) {
  const TBitmap src = Filled(80, 40, clWhite);
  MemoryOptionSet o = TextOnly("Hm");
  // Counts every pixel the text changed, as the baseline for the shadow passes.
  const int textOnly = CountIf(Compose(src, o), [](TColor c) { return c != clWhite; });
  // A white shadow over the text hides all but the strokes' upper-left edges.
  o.SetChecked(Control::ckb_ty, true);
  o.SetTag(Control::SpeedButton12_Tag, clWhite);
  const int whiteShadow = CountIf(Compose(src, o), [](TColor c) { return c != clWhite; });
  EXPECT_GT(whiteShadow, 0);
  EXPECT_LT(whiteShadow, textOnly);
  // A red shadow covers the black text where they overlap.
  o.SetTag(Control::SpeedButton12_Tag, clRed);
  const TBitmap shadowed = Compose(src, o);
  const int black = CountIf(shadowed, [](TColor c) { return c == clBlack; });
  EXPECT_GT(CountIf(shadowed, [](TColor c) { return c == clRed; }), 5);
  EXPECT_LT(black, CountIf(Compose(src, TextOnly("Hm")), [](TColor c) { return c == clBlack; }));
}

// clGrayText is a system colour rather than an RGB value. The shadow must be drawn in the RGB it
// resolves to, RGB(109, 109, 109) here.
TEST(TextWatermarkTest, DefaultShadowColourIsResolvedGreyText) {
  const TBitmap src = Filled(80, 40, clWhite);
  MemoryOptionSet o = TextOnly("Hm");
  o.SetChecked(Control::ckb_ty, true);
  o.SetTag(Control::SpeedButton12_Tag, clGrayText);
  EXPECT_GT(CountIf(Compose(src, o), [](TColor c) { return c == RGB(109, 109, 109); }), 5);
}

// Cell, text, picture size and shadow setting for one placement check.
struct TextPlaceCase {
  const char* name;
  int cell;
  const char* text;
  int W, H;
  bool shadow;
};

// Odd picture sizes exercise the halving. The twelve W's are wider than the 40 x 20 picture, so
// their offsets go negative.
const TextPlaceCase kTextPlaces[] = {
    {"TopLeft", 0, "Ab", 90, 50, false},
    {"Centre", 4, "Ab", 90, 50, true},
    {"BottomRightShadowClipped", 8, "Ab", 90, 50, true},
    {"MiddleRight", 7, "Ab", 91, 51, true},
    {"WiderThanPictureCentred", 4, "WWWWWWWWWWWW", 40, 20, false},
    {"WiderThanPictureRight", 8, "WWWWWWWWWWWW", 40, 20, true},
};

class TextPlaceTest : public testing::TestWithParam<TextPlaceCase> {};

// The cell places the text by its own extent, exactly where the custom point
// PlaceOverlay gives for tw x th would put it.
TEST_P(TextPlaceTest, PlacesByTheTextExtent) {
  const TextPlaceCase& c = GetParam();
  MemoryOptionSet o = TextOnly(c.text);
  o.SetChecked(Control::ckb_ty, c.shadow);
  o.SetItemIndex(Control::rg_word, c.cell);
  // Measures the text with the same font on a scratch 1 x 1 bitmap.
  TBitmap measure(1, 1);
  measure.Canvas().Font = o.Edt_word_Font();
  const int tw = measure.Canvas().TextWidth(c.text);
  const int th = measure.Canvas().TextHeight(c.text);
  const TBitmap src = Gradient(c.W, c.H);
  const TBitmap byCell = Compose(src, o);
  // The point PlaceOverlay gives for a tw x th overlay. Typed into the custom fields, it must
  // produce the same pixels the cell does.
  const TPoint at = PlaceOverlay(c.cell, c.W, c.H, tw, th, false, 0, 0);
  MemoryOptionSet custom = o;
  custom.SetChecked(Control::ckb_word_xy, true);
  custom.SetText(Control::e_word_x, std::to_string(at.x));  // negative: typed
  custom.SetText(Control::e_word_y, std::to_string(at.y));
  EXPECT_TRUE(SamePixels(byCell, Compose(src, custom)));
  // The text must also change the picture at all, so the comparison above is not between two
  // untouched copies.
  EXPECT_FALSE(SamePixels(byCell, src));
}

INSTANTIATE_TEST_SUITE_P(Compose, TextPlaceTest, testing::ValuesIn(kTextPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// From cell 0, the 60 x 30 red image covers the whole picture. Every pixel must be red, which
// shows the image stage is drawn after the text.
TEST(TextWatermarkTest, ImageWatermarkLiesOverTheText) {
  MemoryOptionSet o = TextOnly("WWWW");
  o.SetItemIndex(Control::rg_word, 0);
  o.SetChecked(Control::ckb_image, true);
  o.SetItemIndex(Control::rg_image, 0);
  o.SetWatermarkPicture(PictureOf(std::make_unique<TBitmap>(Filled(60, 30, clRed))));
  const TBitmap out = Compose(Filled(60, 30, clWhite), o);
  EXPECT_EQ(CountIf(out, [](TColor c) { return c == clRed; }), 60 * 30);
}

// ---- Text larger than the picture

// Only the part of the text on the picture is drawn; it must be the part a
// larger picture shows at the same place.
TEST(TextWatermarkTest, TextPartlyOffThePictureIsTheSameCutOfIt) {
  // In the bottom-right cell a picture 20 pixels larger each way puts the
  // text 20 pixels further right and down.
  MemoryOptionSet o = TextOnly("Hm");
  o.SetChecked(Control::ckb_ty, true);
  o.SetTag(Control::SpeedButton12_Tag, clRed);
  o.SetItemIndex(Control::rg_word, 8);
  // In the bottom-right cell, the text on the 50 x 40 picture sits 20 pixels further right and
  // down than on the 30 x 20 one. So each small pixel (x, y) must equal big pixel (x + 20, y +
  // 20).
  const TBitmap big = Compose(Filled(50, 40, clWhite), o);
  const TBitmap small = Compose(Filled(30, 20, clWhite), o);
  ASSERT_EQ(small.Width(), 30);
  int marked = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      ASSERT_EQ(small.GetPixel(x, y), big.GetPixel(x + 20, y + 20)) << x << ", " << y;
      marked += small.GetPixel(x, y) != clWhite;
    }
  EXPECT_GT(marked, 10);
}

// At size 4000 the text is far larger than the 64 x 48 picture, yet the output keeps the picture's
// size. Sizes 20000 and 60000 must raise EInvalidGraphic with a message naming word/font_size and
// the size.
TEST(TextWatermarkTest, HugeTextOnASmallPictureCostsThePicturesSize) {
  MemoryOptionSet o = TextOnly("版权所有:Orlinde");
  TFont f = o.Edt_word_Font();
  f.Size = 4000;
  o.SetFont(Control::Edt_word_Font, f);
  const TBitmap out = Compose(Filled(64, 48, clWhite), o);
  EXPECT_EQ(out.Width(), 64);
  EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
  // Too large for any picture: the message names the option, not the input.
  for (const int size : {20000, 60000}) {
    f.Size = size;
    o.SetFont(Control::Edt_word_Font, f);
    try {
      Compose(Filled(64, 48, clWhite), o);
      ADD_FAILURE() << "no error at " << size;
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find("word/font_size"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::to_string(size)), std::string::npos) << e.what();
    }
  }
}

// ---- Threads

TEST(ApplyWatermarkTest, SeveralThreadsGiveTheSameResult) {
  // Turns on both stages, the shadow and partial opacities, so each thread runs every blending
  // path.
  MemoryOptionSet o = TextOnly("版权所有:Orlinde");
  o.SetChecked(Control::ckb_image, true);
  o.SetChecked(Control::ckb_ty, true);
  o.SetValue(Control::e_word, 60);
  o.SetValue(Control::e_image, 70);
  const TGraphic& sample = *BuiltinSamplePicture().Graphic();
  const TBitmap expected = Compose(sample, o);
  std::vector<TBitmap> results(4);
  std::vector<std::thread> threads;
  // Four threads each compose three times into their own bitmap while sharing the source and the
  // options. Every result must equal the single-threaded one.
  for (auto& r : results)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) ApplyWatermark(sample, r, o);
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(SamePixels(r, expected));
}

}  // namespace
}  // namespace sg
