// The utilities end to end: files made in the test, outputs read back with
// libtiff and giflib.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/Writers.h"
#include "codec/WritersReadback.h"
#include "codec/WritersSupport.h"
#include "compose/Options.h"
#include "frames/FramesSupport.h"
#include "frames/Utilities.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

using namespace test;

// Every pixel is set one by one, so the bitmap is a single colour in whatever layout `pf` names;
// the layout defaults to 24 bits per pixel.
TBitmap Filled(int w, int h, TColor c, TPixelFormat pf = TPixelFormat::pf24bit) {
  TBitmap b(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
  return b;
}

// Bits per pixel and size of a BMP file's info header.
struct BmpFacts {
  // All three stay zero when the file could not be read as a BMP, so a size or depth check against
  // them then fails.
  int width = 0, height = 0, bits = 0;
};
// Width comes from byte 18, height from byte 22 and the bit count from byte 28 of the info header.
// A file shorter than 54 bytes (a 14-byte file header plus a 40-byte info header), or one not
// starting with "BM", returns all zeros instead of reading out of range.
BmpFacts ReadBmpFacts(const std::string& path) {
  const auto b = ReadBytes(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return {};
  return {static_cast<int>(U32(b, 18)), static_cast<int>(U32(b, 22)), static_cast<int>(U16(b, 28))};
}
// Colour of pixel (x, y) of a 24-bit bottom-up BMP file.
TColor Bmp24Pixel(const std::vector<std::uint8_t>& b, int x, int y) {
  // Rows are padded to a multiple of four bytes: a 2-pixel row of 6 bytes takes 8, a 4-pixel row
  // takes 12. Because the rows are stored bottom up, row y sits at h-1-y from the pixel data
  // offset at byte 10. For (1, 1) of a 4 x 4 file that is offset + 2*12 + 3. The bytes hold blue,
  // green, red, hence the reversed reads; b.at throws rather than reading past the end.
  const int w = static_cast<int>(U32(b, 18));
  const int h = static_cast<int>(U32(b, 22));
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
  const std::size_t at = U32(b, 10) + static_cast<std::size_t>(h - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
  return RGB(b.at(at + 2), b.at(at + 1), b.at(at));
}

// ------------------------------------------------------------ naming

struct NameCase {
  // Becomes the suffix of the instantiated test's name, through the lambda in
  // INSTANTIATE_TEST_SUITE_P.
  const char* name;
  const char* folder;
  const char* source;
  int number;
  const char* expected;
};

class FrameNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FrameNames, FolderBaseNumber) {
  const NameCase& c = GetParam();
  // FrameImageName builds the output path from the output folder, the base name of the source file
  // and the frame or page number.
  EXPECT_EQ(FrameImageName(c.folder, c.source, c.number), c.expected);
}

// Together the cases require a separator only when the folder lacks a trailing slash, and a number
// with no zero padding (10, not 010). They also require that only the last extension of the source
// is dropped: "a.b.gif" gives "a.b_3.bmp", and a name without a dot is kept whole.
INSTANTIATE_TEST_SUITE_P(Utilities, FrameNames,
                         ::testing::Values(NameCase{"FolderWithSlash", "/out/", "/pics/run.gif", 1, "/out/run_1.bmp"},
                                           NameCase{"FolderWithoutSlash", "/out", "/pics/run.gif", 12,
                                                    "/out/run_12.bmp"},
                                           NameCase{"NoLeadingZeros", "o/", "a.tif", 10, "o/a_10.bmp"},
                                           NameCase{"NameWithoutDot", "/out/", "/pics/anim", 2, "/out/anim_2.bmp"},
                                           NameCase{"TwoDots", "/out/", "/pics/a.b.gif", 3, "/out/a.b_3.bmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utilities, BmpEntriesKeepListOrderAndIgnoreCase) {
  // Only the last extension counts and case is ignored, so "c.BMP" and "e.Bmp" are kept while
  // "d.bmp.jpg" is not; the kept entries stay in list order.
  EXPECT_EQ(BmpEntries({"a.bmp", "b.jpg", "c.BMP", "d.bmp.jpg", "e.Bmp"}),
            (std::vector<std::string>{"a.bmp", "c.BMP", "e.Bmp"}));
}

// ------------------------------------------------------------ gif2bmp

// A GIF of `n` 2 x 2 frames, frame i all of palette entry i % 4.
void WriteAnimation(const std::string& path, int n) {
  // Each frame covers the whole 2 x 2 screen at the origin, uses a four-entry palette (a power of
  // two, as GifFrameSpec needs), has disposal 0, has no transparent index and a delay of 10
  // hundredths. Frame i is filled with entry i % 4, so frames 0 to 3 are red, green, blue and
  // white, and then the cycle repeats.
  std::vector<GifFrameSpec> frames;
  for (int i = 0; i < n; ++i)
    frames.push_back(GifFrameSpec{0,
                                  0,
                                  2,
                                  2,
                                  {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                  std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(i % 4)),
                                  0,
                                  -1,
                                  10});
  ASSERT_TRUE(WriteGif(path, 2, 2, frames));
}

TEST(Gif2Bmp, TwelveFramesGiveNameOneToTwelveInOrder) {
  ScratchDir dir;
  WriteAnimation(dir.File("run.gif"), 12);
  std::filesystem::create_directory(dir.File("out"));
  RecordingHost host;
  const auto written = Gif2Bmp(dir.File("run.gif"), dir.File("out"), host);
  ASSERT_EQ(written.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    // Numbers start at 1 and reach two digits without padding, and the returned paths follow frame
    // order.
    EXPECT_EQ(written[static_cast<std::size_t>(i)], dir.File("out/run_" + std::to_string(i + 1) + ".bmp"));
    const auto b = ReadBytes(written[static_cast<std::size_t>(i)]);
    // Same order as the palette in WriteAnimation, so frame i is expected[i % 4].
    const TColor expected[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), clWhite};
    EXPECT_EQ(Bmp24Pixel(b, 1, 1), expected[i % 4]) << i;
  }
  // The trace must be "start 12", then steps 1 to 12 at indices 1 to 12, "end" at index 13, and
  // the done message last. This gives one progress step per frame, and the progress maximum equals
  // the frame count.
  EXPECT_EQ(host.calls.front(), "start 12");
  EXPECT_EQ(host.calls[12], "step 12");
  EXPECT_EQ(host.calls[13], "end");
  EXPECT_EQ(host.calls.back(), std::string("message ") + kMsgSplitDone);
  // At least one event pump per frame, plus one more.
  EXPECT_GE(host.pumps, 13);
}

TEST(Gif2Bmp, FramesAreTheComposedScreenWithDisposalAndWhiteTransparency) {
  ScratchDir dir;
  const std::vector<std::uint32_t> pal = {0xFF0000, 0x0000FF, 0x00FF00, 0x000000};
  // Frame 2 has disposal 2, so its square is cleared before frame 3 is drawn. Frame 3 has
  // transparent index 3, so its second pixel (1, 0) shows what lay beneath it.
  ASSERT_TRUE(WriteGif(dir.File("d.gif"), 4, 4,
                       {
                           // Red everywhere, kept.
                           GifFrameSpec{0, 0, 4, 4, pal, std::vector<std::uint8_t>(16, 0), 1, -1, 0},
                           // A blue square at (1, 1), cleared to the background afterwards.
                           GifFrameSpec{1, 1, 2, 2, pal, std::vector<std::uint8_t>(4, 1), 2, -1, 0},
                           // A green dot at (0, 0); its other pixel is transparent.
                           GifFrameSpec{0, 0, 2, 1, pal, {2, 3}, 0, 3, 0},
                       }));
  RecordingHost host;
  const auto written = Gif2Bmp(dir.File("d.gif"), dir.Path(), host);
  ASSERT_EQ(written.size(), 3u);
  // Every output has the full 4 x 4 screen at 24 bits, even for the 2 x 2 and 2 x 1 frames,
  // because each file is the composed screen, not the frame rectangle.
  for (const auto& path : written) {
    const BmpFacts f = ReadBmpFacts(path);
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.height, 4);
    EXPECT_EQ(f.bits, 24);
  }
  const auto second = ReadBytes(written[1]);
  EXPECT_EQ(Bmp24Pixel(second, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(Bmp24Pixel(second, 1, 1), RGB(0, 0, 255));
  const auto third = ReadBytes(written[2]);
  EXPECT_EQ(Bmp24Pixel(third, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(Bmp24Pixel(third, 1, 0), RGB(255, 0, 0)) << "a transparent pixel shows what was there";
  // The cleared area comes out white, not as palette entry 0 (red).
  EXPECT_EQ(Bmp24Pixel(third, 1, 1), clWhite) << "the cleared square";
  EXPECT_EQ(Bmp24Pixel(third, 3, 3), RGB(255, 0, 0));
}

TEST(Gif2Bmp, StillGifGivesOneFile) {
  ScratchDir dir;
  WriteAnimation(dir.File("still.gif"), 1);
  RecordingHost host;
  // A GIF with one frame still gets the "_1" suffix.
  EXPECT_EQ(Gif2Bmp(dir.File("still.gif"), dir.Path(), host), std::vector<std::string>{dir.File("still_1.bmp")});
}

TEST(Gif2Bmp, RunningTwiceReplacesTheFirstOutput) {
  ScratchDir dir;
  WriteAnimation(dir.File("a.gif"), 2);
  RecordingHost host;
  Gif2Bmp(dir.File("a.gif"), dir.Path(), host);
  WriteAnimation(dir.File("a.gif"), 3);
  Gif2Bmp(dir.File("a.gif"), dir.Path(), host);
  // The second run overwrites a_1 and a_2 and adds a_3. a_3 is frame index 2, so it is palette
  // entry 2, blue.
  EXPECT_EQ(dir.Entries().size(), 4u);  // a.gif and three frames
  EXPECT_EQ(Bmp24Pixel(ReadBytes(dir.File("a_3.bmp")), 0, 0), RGB(0, 0, 255));
}

// Three failures: a missing file gives EFileError; a BMP named .gif is refused as EInvalidGraphic,
// so its content decides rather than its extension; the same file cut to zero bytes gives some
// Exception. None of them shows a message or writes a frame.
TEST(Gif2Bmp, UnreadableSourceIsAnErrorAndNothingIsWritten) {
  ScratchDir dir;
  RecordingHost host;
  EXPECT_THROW(Gif2Bmp(dir.File("missing.gif"), dir.Path(), host), EFileError);
  SaveBitmapAsBmp(Filled(3, 3, clRed), dir.File("not_a.gif"));
  EXPECT_THROW(Gif2Bmp(dir.File("not_a.gif"), dir.Path(), host), EInvalidGraphic) << "no frames along time";
  std::filesystem::resize_file(dir.File("not_a.gif"), 0);
  EXPECT_THROW(Gif2Bmp(dir.File("not_a.gif"), dir.Path(), host), Exception);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"not_a.gif"});
}

TEST(Gif2Bmp, UnwritableFolderIsAnErrorNamingTheFile) {
  ScratchDir dir;
  WriteAnimation(dir.File("a.gif"), 3);
  RecordingHost host;
  try {
    Gif2Bmp(dir.File("a.gif"), dir.File("missing"), host);
    FAIL() << "no error";
  } catch (const EFileError& e) {
    // The error text holds the full path of the first frame file that could not be created.
    EXPECT_NE(std::string(e.what()).find(dir.File("missing/a_1.bmp")), std::string::npos) << e.what();
  }
  EXPECT_TRUE(host.messages.empty());
  // Even on failure the progress is ended, and "end" is the last call because no done message
  // follows.
  EXPECT_EQ(host.calls.back(), "end") << "the bar is hidden";
}

// ------------------------------------------------------------ tif2bmp

TEST(Tif2Bmp, PagesInOrderEachInItsOwnLayout) {
  ScratchDir dir;
  // The second page is a 5 x 3, 8-bit page with a two-entry palette. The output must keep each
  // page's own depth: 24 bits for the colour page and 8 bits for the palette page.
  TBitmap palette(5, 3, TPixelFormat::pf8bit);
  palette.SetPalette({QuadOf(clBlack), QuadOf(RGB(0, 128, 0))});
  {
    TiffPageWriter w(dir.File("doc.tif"));
    w.AddPage(Filled(6, 4, RGB(10, 20, 30)));
    w.AddPage(palette);
    w.Close();
  }
  RecordingHost host;
  const auto written = Tif2Bmp(dir.File("doc.tif"), dir.Path(), host);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], dir.File("doc_1.bmp"));
  const BmpFacts first = ReadBmpFacts(written[0]);
  EXPECT_EQ(first.width, 6);
  EXPECT_EQ(first.bits, 24);
  // (5, 3) is the bottom-right pixel of the 6 x 4 page, which checks the bottom-up row order of
  // the output.
  EXPECT_EQ(Bmp24Pixel(ReadBytes(written[0]), 5, 3), RGB(10, 20, 30));
  const BmpFacts second = ReadBmpFacts(written[1]);
  EXPECT_EQ(second.width, 5);
  EXPECT_EQ(second.bits, 8);
  EXPECT_EQ(host.messages, std::vector<std::string>{kMsgSplitDone});
}

TEST(Tif2Bmp, SinglePageGivesOneFile) {
  ScratchDir dir;
  WriteTiffFile(Filled(2, 2, clRed), dir.File("one.tif"));
  RecordingHost host;
  EXPECT_EQ(Tif2Bmp(dir.File("one.tif"), dir.Path(), host), std::vector<std::string>{dir.File("one_1.bmp")});
}

TEST(Tif2Bmp, UnwritableFolderIsAnError) {
  ScratchDir dir;
  WriteTiffFile(Filled(2, 2, clRed), dir.File("one.tif"));
  RecordingHost host;
  // The output folder "missing" does not exist.
  EXPECT_THROW(Tif2Bmp(dir.File("one.tif"), dir.File("missing"), host), EFileError);
  EXPECT_TRUE(host.messages.empty());
}

TEST(Tif2Bmp, AGifHasNoPages) {
  ScratchDir dir;
  WriteAnimation(dir.File("a.gif"), 2);
  RecordingHost host;
  // A GIF given to the TIFF splitter is refused as EInvalidGraphic, and the folder keeps only
  // a.gif.
  EXPECT_THROW(Tif2Bmp(dir.File("a.gif"), dir.Path(), host), EInvalidGraphic);
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(Tif2Bmp, MissingFileIsAnError) {
  ScratchDir dir;
  RecordingHost host;
  EXPECT_THROW(Tif2Bmp(dir.File("none.tif"), dir.Path(), host), EFileError);
  EXPECT_TRUE(host.messages.empty());
  // The run creates nothing, not even the output folder's files.
  EXPECT_TRUE(dir.Entries().empty());
}

// ------------------------------------------------------------ bmp2tif

TEST(Bmp2Tif, BmpEntriesOnlyInListOrder) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(7, 2, clRed), dir.File("a.bmp"));
  SaveBitmapAsJpeg(Filled(8, 8, clRed), dir.File("b.jpg"));
  SaveBitmapAsBmp(Filled(3, 5, RGB(0, 0, 255)), dir.File("c.BMP"));
  RecordingHost host;
  // b.jpg is left out by its extension and is not counted in `skipped`; only BMP entries that fail
  // to read go there.
  const Bmp2TifResult r = Bmp2Tif({dir.File("a.bmp"), dir.File("b.jpg"), dir.File("c.BMP")}, dir.File("out.tif"), host);
  EXPECT_EQ(r.pages, 2);
  EXPECT_TRUE(r.skipped.empty());
  const auto pages = ReadTiff(dir.File("out.tif"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].pixels.width, 7);
  EXPECT_EQ(pages[0].compression, 5);
  // Compression tag value 5 is LZW in the TIFF standard.
  EXPECT_EQ(pages[1].pixels.width, 3);
  // (2, 4) is the bottom-right pixel of the 3 x 5 blue page.
  EXPECT_EQ(pages[1].pixels.rgbAt(2, 4), static_cast<std::uint32_t>(RGB(0, 0, 255)));
  // The first page does not advance the bar.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"start 2", "step 1", "end", std::string("message ") + kMsgTifDone}));
}

TEST(Bmp2Tif, PalettePageStaysAPalettePage) {
  ScratchDir dir;
  TBitmap bmp(4, 4, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> pal;
  for (int i = 0; i < 16; ++i) pal.push_back(QuadOf(RGB(i * 16, 0, 255 - i * 16)));
  bmp.SetPalette(pal);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bmp.ScanLine(y)[x] = static_cast<std::uint8_t>(y * 4 + x);
  SaveBitmapAsBmp(bmp, dir.File("p.bmp"));
  RecordingHost host;
  Bmp2Tif({dir.File("p.bmp")}, dir.File("p.tif"), host);
  const auto pages = ReadTiff(dir.File("p.tif"));
  ASSERT_EQ(pages.size(), 1u);
  // Photometric 3 is the TIFF palette-colour interpretation, so the page is not widened to RGB.
  EXPECT_EQ(pages[0].photometric, 3);
  EXPECT_EQ(pages[0].bitsPerSample, 8);
  EXPECT_EQ(pages[0].pixels.rgbAt(3, 2), static_cast<std::uint32_t>(RGB(11 * 16, 0, 255 - 11 * 16)));
}

TEST(Bmp2Tif, NoBmpEntryShowsTheMessageAndWritesNothing) {
  ScratchDir dir;
  RecordingHost host;
  EXPECT_EQ(Bmp2Tif({dir.File("a.jpg"), dir.File("b.png")}, dir.File("out.tif"), host).pages, 0);
  // With no BMP entry the only host call is the message: progress never starts, and no file
  // appears.
  EXPECT_EQ(host.calls, std::vector<std::string>{std::string("message ") + kMsgNoBmpInList});
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(Bmp2Tif, UnreadablePagesAreLeftOutAndNamed) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(2, 2, clRed), dir.File("a.bmp"));
  SaveBitmapAsBmp(Filled(4, 4, clRed), dir.File("c.bmp"));
  RecordingHost host;
  const Bmp2TifResult r =
      Bmp2Tif({dir.File("a.bmp"), dir.File("gone.bmp"), dir.File("c.bmp")}, dir.File("out.tif"), host);
  EXPECT_EQ(r.pages, 2);
  // The missing gone.bmp is left out and named, while the two readable pages are still written.
  EXPECT_EQ(r.skipped, std::vector<std::string>{dir.File("gone.bmp")});
  ASSERT_EQ(host.messages.size(), 1u);
  // A single message joins the done text, the left-out notice and each skipped path with newlines.
  EXPECT_EQ(host.messages[0], std::string(kMsgTifDone) + "\n" + kMsgPagesLeftOut + "\n" + dir.File("gone.bmp"));
  EXPECT_EQ(ReadTiff(dir.File("out.tif")).size(), 2u);
}

TEST(Bmp2Tif, NoReadablePageIsAnErrorAndLeavesNoFile) {
  ScratchDir dir;
  RecordingHost host;
  // When every page fails there is nothing to write: the call throws, no message is shown, and
  // out.tif is not created.
  EXPECT_THROW(Bmp2Tif({dir.File("gone.bmp")}, dir.File("out.tif"), host), EFileError);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(Bmp2Tif, UnwritableTargetIsAnError) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(2, 2, clRed), dir.File("a.bmp"));
  RecordingHost host;
  EXPECT_THROW(Bmp2Tif({dir.File("a.bmp")}, dir.File("missing/out.tif"), host), EFileError);
  EXPECT_TRUE(host.messages.empty());
}

// ------------------------------------------------------------ bmp2gif

TEST(Bmp2Gif, ScreenTakesTheLargestSidesAndFramesSitAtTheOrigin) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(100, 50, clRed), dir.File("a.bmp"));
  SaveBitmapAsBmp(Filled(40, 80, RGB(0, 0, 255)), dir.File("b.BMP"));
  MemoryOptionSet options;
  RecordingHost host;
  const Bmp2GifResult r =
      Bmp2Gif({dir.File("a.bmp"), dir.File("x.png"), dir.File("b.BMP")}, dir.File("o.gif"), options, host);
  EXPECT_EQ(r.frames, 2);
  const GifRead gif = ReadGif(dir.File("o.gif"));
  ASSERT_TRUE(gif.ok);
  // The screen width comes from a.bmp (100) and the height from b.bmp (80), the largest of each
  // side over the frames.
  EXPECT_EQ(gif.screenWidth, 100);
  EXPECT_EQ(gif.screenHeight, 80);
  // loops is true when the NETSCAPE2.0 looping block was found.
  EXPECT_TRUE(gif.loops);
  ASSERT_EQ(gif.frames.size(), 2u);
  EXPECT_EQ(gif.frames[0].left, 0);
  EXPECT_EQ(gif.frames[1].top, 0);
  EXPECT_EQ(gif.frames[1].width, 40);
  // GIF delays are in hundredths, so 500 ms is 50. Unlike Bmp2Tif, the trace here has one step per
  // frame, including the first.
  EXPECT_EQ(gif.frames[0].delay, 50) << "the default 500 ms";
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"start 2", "step 1", "step 2", "end", std::string("message ") + kMsgGifDone}));
}

TEST(Bmp2Gif, DelayAndTransparencyAreReadForEveryFrame) {
  ScratchDir dir;
  TBitmap first = Filled(4, 4, clRed);
  first.SetPixel(2, 1, RGB(0, 255, 0));
  TBitmap second = Filled(4, 4, RGB(0, 255, 0));
  second.SetPixel(0, 3, RGB(0, 0, 255));  // bottom-left
  TBitmap third = Filled(4, 4, clWhite);
  SaveBitmapAsBmp(first, dir.File("1.bmp"));
  SaveBitmapAsBmp(second, dir.File("2.bmp"));
  SaveBitmapAsBmp(third, dir.File("3.bmp"));
  MemoryOptionSet options;
  // The delay is set in milliseconds; the checkbox turns on transparency.
  options.SetValue(Control::e_gif, 500);
  options.SetChecked(Control::ckb_gif, true);
  RecordingHost host;
  // The user changes the options while the run pumps events before each frame.
  host.onPump = [&](int pump) {
    // The recorded delays show that pump 3 comes before the second frame's options are read and
    // pump 4 before the third's. The run reads the options again for each frame rather than once
    // at the start.
    if (pump == 3) options.SetValue(Control::e_gif, 9);
    if (pump == 4) {
      options.SetValue(Control::e_gif, 100000);
      options.SetChecked(Control::ckb_gif, false);
    }
  };
  Bmp2Gif({dir.File("1.bmp"), dir.File("2.bmp"), dir.File("3.bmp")}, dir.File("o.gif"), options, host);
  const GifRead gif = ReadGif(dir.File("o.gif"));
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.frames[0].delay, 50);
  // 9 ms is truncated to 0 hundredths, and 100000 ms gives 10000.
  EXPECT_EQ(gif.frames[1].delay, 0) << "9 ms";
  EXPECT_EQ(gif.frames[2].delay, 10000);
  // Each frame's own bottom-left colour is its transparent colour.
  const auto colourOf = [](const GifFrameRead& f, int index) { return f.palette.at(static_cast<std::size_t>(index)); };
  // For frame 0 the bottom-left pixel is red; the green pixel at (2, 1) is not the bottom-left
  // one.
  ASSERT_GE(gif.frames[0].transparent, 0);
  EXPECT_EQ(colourOf(gif.frames[0], gif.frames[0].transparent), 0xFF0000u);
  ASSERT_GE(gif.frames[1].transparent, 0);
  EXPECT_EQ(colourOf(gif.frames[1], gif.frames[1].transparent), 0x0000FFu);
  // The third frame was read after transparency was switched off, so it has no transparent index.
  EXPECT_EQ(gif.frames[2].transparent, -1);
}

TEST(Bmp2Gif, EightBitBmpKeepsItsSixteenEntryTable) {
  ScratchDir dir;
  TBitmap bmp(4, 4, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> pal;
  for (int i = 0; i < 16; ++i) pal.push_back(QuadOf(RGB(i * 16, i, 0)));
  bmp.SetPalette(pal);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bmp.ScanLine(y)[x] = static_cast<std::uint8_t>(y * 4 + x);
  SaveBitmapAsBmp(bmp, dir.File("p.bmp"));
  MemoryOptionSet options;
  RecordingHost host;
  Bmp2Gif({dir.File("p.bmp")}, dir.File("o.gif"), options, host);
  const GifRead gif = ReadGif(dir.File("o.gif"));
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.frames.size(), 1u);
  // A 16-entry table is stored as 16 entries with 4 bits, not padded to 256.
  EXPECT_EQ(gif.frames[0].colorCount, 16);
  EXPECT_EQ(gif.frames[0].colorBits, 4);
  // Index 5 sits at (1, 1) in the source, and it must reach the GIF unchanged.
  EXPECT_EQ(gif.frames[0].indices[5], 5) << "indices taken over, no reduction";
}

TEST(Bmp2Gif, FirstFileFailingLeavesNoFileAndReportsItsError) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(2, 2, clRed), dir.File("b.bmp"));
  MemoryOptionSet options;
  RecordingHost host;
  try {
    Bmp2Gif({dir.File("gone.bmp"), dir.File("b.bmp")}, dir.File("o.gif"), options, host);
    FAIL() << "no error";
  } catch (const EFileError& e) {
    // The error names the failing source file.
    EXPECT_NE(std::string(e.what()).find("gone.bmp"), std::string::npos) << e.what();
  }
  // When the first file fails no output is created, and the progress is still ended.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.gif")));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.calls.back(), "end");
}

TEST(Bmp2Gif, LaterFileFailingSavesTheFramesBeforeItThenReports) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(2, 2, clRed), dir.File("a.bmp"));
  std::filesystem::copy_file(dir.File("a.bmp"), dir.File("c.bmp"));
  // 20 bytes stops inside the 54-byte header, so c.bmp cannot be read.
  std::filesystem::resize_file(dir.File("c.bmp"), 20);  // cut inside the header
  MemoryOptionSet options;
  RecordingHost host;
  // The frame from a.bmp is saved and the done message shown before the error is thrown. The third
  // entry, which comes after the failure, adds no frame.
  EXPECT_THROW(Bmp2Gif({dir.File("a.bmp"), dir.File("c.bmp"), dir.File("a.bmp")}, dir.File("o.gif"), options, host),
               Exception);
  EXPECT_EQ(host.messages, std::vector<std::string>{kMsgGifDone});
  const GifRead gif = ReadGif(dir.File("o.gif"));
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.frames.size(), 1u);
}

TEST(Bmp2Gif, ASecondRunStartedWhileEventsArePumpedIsRefused) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(2, 2, clRed), dir.File("a.bmp"));
  SaveBitmapAsBmp(Filled(2, 2, clWhite), dir.File("b.bmp"));
  MemoryOptionSet options;
  RecordingHost host;
  std::string nested;
  // On the second pump of the outer run a second Bmp2Gif is started, and its error text is kept
  // for the checks below.
  host.onPump = [&](int pump) {
    if (pump != 2) return;
    RecordingHost inner;
    try {
      Bmp2Gif({dir.File("b.bmp")}, dir.File("inner.gif"), options, inner);
    } catch (const Exception& e) {
      nested = e.what();
    }
  };
  EXPECT_EQ(Bmp2Gif({dir.File("a.bmp"), dir.File("b.bmp")}, dir.File("o.gif"), options, host).frames, 2);
  // The nested run is refused with this exact text and writes nothing, while the outer run still
  // finishes both frames.
  EXPECT_EQ(nested, "bmp2gif is already running");
  EXPECT_FALSE(std::filesystem::exists(dir.File("inner.gif")));
  EXPECT_EQ(ReadGif(dir.File("o.gif")).frames.size(), 2u);
}

TEST(Bmp2Gif, NoBmpEntryShowsTheMessageAndWritesNothing) {
  ScratchDir dir;
  MemoryOptionSet options;
  RecordingHost host;
  EXPECT_EQ(Bmp2Gif({dir.File("a.jpg"), dir.File("b.png")}, dir.File("o.gif"), options, host).frames, 0);
  EXPECT_EQ(host.messages, std::vector<std::string>{kMsgNoBmpInList});
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(Bmp2Gif, UnwritableTargetIsAnErrorWithoutTheDoneMessage) {
  ScratchDir dir;
  SaveBitmapAsBmp(Filled(2, 2, clRed), dir.File("a.bmp"));
  MemoryOptionSet options;
  RecordingHost host;
  // The target's folder is missing, so the write fails and no done message is shown.
  EXPECT_THROW(Bmp2Gif({dir.File("a.bmp")}, dir.File("missing/o.gif"), options, host), EFileError);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace sg
