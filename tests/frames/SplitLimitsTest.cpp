// Splitting files at the edges: TIFFs of more than 65,535 pages read in
// order, a folder that cannot take files ends the run at once, and a GIF
// whose logical screen is empty is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "codec/CodecFixtures.h"
#include "codec/Decoders.h"
#include "codec/Writers.h"
#include "codec/WritersSupport.h"
#include "frames/FramesSupport.h"
#include "frames/Utilities.h"
#include "gfx/Exception.h"

namespace sg {
namespace {

using namespace test;

// A little-endian TIFF of `pages` grey pages of 1 x 1 pixel, page i of value
// i % 251, each IFD followed by its pixel: 104 bytes a page.
test::ByteVec ManyPageTiff(std::uint32_t pages) {
  test::ByteWriter w;
  w.bytes.reserve(8 + std::size_t{104} * pages);
  w.U8('I').U8('I').U16(42).U32(8);
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t value) {
    w.U16(tag).U16(type).U32(1);
    if (type == 3)
      w.U16(value).U16(0);
    else
      w.U32(value);
  };
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::uint32_t ifd = static_cast<std::uint32_t>(w.bytes.size());
    w.U16(8);
    entry(256, 3, 1);          // width
    entry(257, 3, 1);          // height
    entry(258, 3, 8);          // bits per sample
    entry(259, 3, 1);          // no compression
    entry(262, 3, 1);          // black is zero
    entry(273, 4, ifd + 102);  // strip offset: right after this IFD
    entry(278, 3, 1);          // rows per strip
    entry(279, 4, 1);          // strip byte count
    w.U32(i + 1 < pages ? ifd + 104 : 0);
    w.U8(i % 251).U8(0);
  }
  return w.bytes;
}

// Reading page after page must not walk the directory chain from the start
// each time (65,537 pages would take minutes), and no page count limit of
// 16 bits may cut the file short.
TEST(TiffPages, MoreThan65535PagesAreAllReadInOrder) {
  const std::uint32_t pages = 65537;
  const test::ByteVec tiff = ManyPageTiff(pages);
  codec::TiffDocument doc(tiff);
  ASSERT_EQ(doc.PageCount(), static_cast<int>(pages));
  TBitmap bmp;
  for (std::uint32_t i = 0; i < pages; ++i) {
    doc.DecodePage(static_cast<int>(i), bmp);
    const int v = static_cast<int>(i % 251);
    if (bmp.GetPixel(0, 0) != RGB(v, v, v)) FAIL() << "page " << i;
  }
  doc.DecodePage(3, bmp);  // going back still works
  EXPECT_EQ(bmp.GetPixel(0, 0), RGB(3, 3, 3));
}

TBitmap Filled(int w, int h, TColor c) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
  return b;
}

void WritePages(const std::string& path, int pages) {
  TiffPageWriter w(path);
  for (int i = 0; i < pages; ++i) w.AddPage(Filled(3, 2, RGB(i * 40, 0, 0)));
  w.Close();
}

long Steps(const RecordingHost& host) {
  return std::count_if(host.calls.begin(), host.calls.end(),
                       [](const std::string& c) { return c.rfind("step", 0) == 0; });
}

TEST(Tif2BmpFailures, AFolderThatCannotTakeFilesEndsTheRunAtTheFirstPage) {
  ScratchDir dir;
  WritePages(dir.File("doc.tif"), 5);
  test::WriteBytes(dir.File("plain"), {1});
  for (const std::string& folder : {dir.File("plain"), dir.File("missing/deeper")}) {
    SCOPED_TRACE(folder);
    RecordingHost host;
    EXPECT_THROW(Tif2Bmp(dir.File("doc.tif"), folder, host), EFileError);
    EXPECT_EQ(Steps(host), 1);
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST(Tif2BmpFailures, OnePageThatCannotBeWrittenKeepsTheOthers) {
  ScratchDir dir;
  WritePages(dir.File("doc.tif"), 3);
  std::filesystem::create_directory(dir.File("out"));
  std::filesystem::create_directory(dir.File("out/doc_2.bmp"));  // a folder in the page's place
  RecordingHost host;
  EXPECT_THROW(Tif2Bmp(dir.File("doc.tif"), dir.File("out"), host), EFileError);
  EXPECT_EQ(Steps(host), 3);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("out/doc_1.bmp")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("out/doc_3.bmp")));
}

TEST(Gif2BmpScreens, AnEmptyLogicalScreenIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    int w, h;
  };
  for (const Case& c : {Case{"zero wide", 0, 4}, Case{"zero high", 4, 0}, Case{"empty", 0, 0}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    test::GifFrameLayout frame{.width = 2, .height = 2, .indices = {0, 1, 1, 0}};
    test::WriteBytes(dir.File("e.gif"), test::MakeGif(c.w, c.h, {{255, 0, 0}, {0, 0, 255}}, {frame}));
    RecordingHost host;
    try {
      Gif2Bmp(dir.File("e.gif"), dir.Path(), host);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find("logical screen"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"e.gif"});
  }
}

}  // namespace
}  // namespace sg
