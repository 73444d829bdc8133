// The bridge's own operations: encoder lookup by MIME type, the status-keeping
// wrappers, page access of multi-page TIFF files and multi-page saving.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include "codec/CodecTestUtil.h"

namespace sg::test {
namespace {

// Checks the image bridge apart from any one codec: the MIME type chosen from a file name, the
// fixed list of five encoders with its exact and case-blind lookups, and the exception raised for
// a failed status. It also drives the TGPImage and TGPBitmap wrappers in their usual order: load a
// file or wrap a bitmap, read the last status, select a frame, then read size, depth or pixels.
// Multi-page TIFF is covered both ways, by reading each page of a file of three depths and by
// writing a file with Save, SaveAdd and destruction of the master image.
constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255),
                 kBlack = RGB(0, 0, 0);

TEST(MimeTypeForFileName, NamesTheTypeAfterTheExtension) {
  // JPG, JPEG, TIF and TIFF map to fixed lower-case types in any case, while any other extension
  // is appended as written, so a.PNG gives image/PNG. No extension gives image/bmp, only the last
  // dot of the file name counts, and a dot in a directory name is ignored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x.JPG", "image/jpeg"},   {"x.Tif", "image/tiff"},  {"x", "image/bmp"},       {"x.png", "image/png"},
      {"x.gif", "image/gif"},    {"x.Exif", "image/Exif"}, {"a.PNG", "image/PNG"},   {"/my.pics/photo", "image/bmp"},
      {"a.b.jpg", "image/jpeg"}, {"x.tiff", "image/tiff"}, {"x.jpeg", "image/jpeg"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(MimeTypeForFileName(path), mime) << path;
}

TEST(EncoderLookup, ExactLookupAndCaseBlindSearch) {
  // The list has a fixed order and both lookups return indices into it, so image/png is 4 and
  // image/tiff is 3.
  const auto& list = GetImageEncoders();
  ASSERT_EQ(list.size(), 5u);
  const std::vector<std::string> order = {"image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(list[i].MimeType, order[i]);

  struct Case {
    std::string name, mime;
    int lookup, find;
  };
  // LookupEncoderClsid matches the text exactly and FindMimeEncoder ignores case; both return -1
  // for a miss, and image/exif has no encoder in either.
  const std::vector<Case> cases = {
      {"exact png", "image/png", 4, 4}, {"upper-case PNG", "image/PNG", -1, 4}, {"all upper-case", "IMAGE/JPEG", -1, 1},
      {"tiff", "image/tiff", 3, 3},     {"unknown", "image/exif", -1, -1},      {"empty", "", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A sentinel GUID shows that a miss writes nothing, while a hit writes the CLSID of the entry
    // at the returned index.
    const TGUID untouched{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    TGUID a = untouched, b = untouched;
    EXPECT_EQ(LookupEncoderClsid(c.mime, a), c.lookup);
    EXPECT_EQ(FindMimeEncoder(c.mime, b), c.find);
    EXPECT_EQ(a, c.lookup < 0 ? untouched : list[static_cast<std::size_t>(c.lookup)].Clsid);
    EXPECT_EQ(b, c.find < 0 ? untouched : list[static_cast<std::size_t>(c.find)].Clsid);
  }
}

// Any status but Ok raises, with the same text whatever the status.
TEST(CheckGdipStatus, RaisesForAnyStatusButOk) {
  EXPECT_NO_THROW(CheckGdipStatus(TStatus::Ok));
  EXPECT_EQ(ErrorOf([] { CheckGdipStatus(TStatus::GenericError); }), "Gdiplus Error!");
  EXPECT_EQ(ErrorOf([] { CheckGdipStatus(TStatus::InvalidParameter); }), "Gdiplus Error!");
}

TEST(Wrappers, MissingFileReadsAsNothingAndSavesNothing) {
  TempDir dir;
  TGPImage image(dir.File("missing.gif"));
  EXPECT_NE(image.GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(image.GetWidth(), 0u);
  EXPECT_EQ(image.GetHeight(), 0u);
  EXPECT_EQ(image.GetFrameCount(FrameDimensionTime), 0u);
  EXPECT_EQ(image.GetFrameCount(FrameDimensionPage), 0u);
  TGUID bmp;
  ASSERT_EQ(LookupEncoderClsid("image/bmp", bmp), 0);
  // Saving the image that failed to load fails too, and leaves no file behind.
  EXPECT_NE(image.Save(dir.File("out.bmp"), bmp), TStatus::Ok);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
}

TEST(Wrappers, SaveAddWithoutAnotherImageRecordsInvalidParameter) {
  TBitmap page(2, 2, TPixelFormat::pf24bit);
  TGPBitmap image(page);
  EXPECT_EQ(image.SaveAdd(nullptr, nullptr), TStatus::InvalidParameter);
  EXPECT_EQ(image.GetLastStatus(), TStatus::InvalidParameter);
  // Reading the last status clears it, so the second read gives Ok, and the failed call leaves the
  // wrapped 2 x 2 bitmap usable.
  EXPECT_EQ(image.GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(image.GetWidth(), 2u);
}

TEST(Wrappers, ContentDecidesTheFormatNotTheName) {
  TempDir dir;
  PngLayout s{.width = 2, .height = 1, .colourType = 2, .depth = 8};
  s.rows = {ByteVec{255, 0, 0, 0, 0, 255}};
  // The PNG bytes go under a .bmp name; the decoder follows the content, giving 24 bits, one page
  // and no time frames.
  WriteBytes(dir.File("really-png.bmp"), MakePng(s));
  TGPBitmap image(dir.File("really-png.bmp"));
  EXPECT_EQ(image.GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(image.GetWidth(), 2u);
  EXPECT_EQ(image.GetBitsPerPixel(), 24u);
  EXPECT_EQ(image.GetFrameCount(FrameDimensionPage), 1u);
  EXPECT_EQ(image.GetFrameCount(FrameDimensionTime), 0u);
  TBitmap out;
  // GetHBITMAP hands back a 32-bit bitmap even from 24-bit data; the row bytes 255,0,0 and 0,0,255
  // read as red then blue.
  EXPECT_EQ(image.GetHBITMAP(0, out), TStatus::Ok);
  EXPECT_EQ(out.BitsPerPixel(), 32);
  EXPECT_TRUE(PixelsAre(out, 2, 1, {kRed, kBlue}));
}

// Three pages of three depths: bilevel, 8-bit palette, 16 bits a channel.
ByteVec ThreePageTiff() {
  TiffPage bilevel{
      .width = 5, .height = 2, .bitsPerSample = 1, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_MINISBLACK};
  // With PHOTOMETRIC_MINISBLACK a set bit is white, so the first row reads white, black, white,
  // black, white; the low three bits of each byte are row padding.
  bilevel.rows = {ByteVec{0xA8}, ByteVec{0x50}};  // 10101, 01010
  TiffPage palette{
      .width = 3, .height = 3, .bitsPerSample = 8, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_PALETTE};
  // The colour map holds three planes of 256 16-bit entries, red, green then blue, so entry n's
  // green is at 256 + n; entry 0 stays black, which colours the whole last row.
  palette.colormap.assign(3 * 256, 0);
  palette.colormap[1] = 0xFFFF;        // 1 red
  palette.colormap[256 + 2] = 0xFFFF;  // 2 green
  palette.colormap[512 + 3] = 0xFFFF;  // 3 blue
  palette.rows = {ByteVec{1, 2, 3}, ByteVec{3, 2, 1}, ByteVec{0, 0, 0}};
  TiffPage deep{.width = 2, .height = 2, .bitsPerSample = 16};
  for (int y = 0; y < 2; ++y) {
    ByteVec row;
    // Six values a row give two pixels of three samples each; 0, 0, 0xFFFF is blue and the next
    // three are white, every sample written low byte first.
    for (unsigned v : {0u, 0u, 0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu}) {
      row.push_back(static_cast<std::uint8_t>(v));
      row.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    deep.rows.push_back(row);
  }
  return MakeTiff({bilevel, palette, deep});
}

TEST(TiffPages, EveryPageOfAMixedDepthFile) {
  TempDir dir;
  WriteBytes(dir.File("three.tif"), ThreePageTiff());
  TGPImage image(dir.File("three.tif"));
  ASSERT_EQ(image.GetFrameCount(FrameDimensionPage), 3u);
  EXPECT_EQ(image.GetFrameCount(FrameDimensionTime), 0u);
  struct Page {
    unsigned bits;
    int w, h;
    std::vector<TColor> pixels;
  };
  const std::vector<Page> pages = {
      {1, 5, 2, {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}},
      {8, 3, 3, {kRed, kGreen, kBlue, kBlue, kGreen, kRed, kBlack, kBlack, kBlack}},
      {24, 2, 2, {kBlue, kWhite, kBlue, kWhite}},
  };
  // Page 0 comes last again to show that going back to an earlier page decodes it afresh.
  for (unsigned i : {0u, 1u, 2u, 0u}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(image.SelectActiveFrame(FrameDimensionPage, i), TStatus::Ok);
    const Page& p = pages[i];
    EXPECT_EQ(image.GetBitsPerPixel(), p.bits);
    EXPECT_EQ(image.GetWidth(), static_cast<unsigned>(p.w));
    EXPECT_TRUE(PixelsAre(*image.ActiveFrame(), p.w, p.h, p.pixels));
  }
  // The registry's class takes the first page.
  TGdipBitmap first;
  DecodeThroughBridge(ThreePageTiff(), first);
  EXPECT_EQ(first.PixelFormat(), TPixelFormat::pf1bit);
  EXPECT_EQ(first.Width(), 5);
}

TEST(MultiPageSave, SaveThenSaveAddThenDestroyCompletesTheFile) {
  TempDir dir;
  TGUID tiff;
  ASSERT_EQ(LookupEncoderClsid("image/tiff", tiff), 3);
  // The parameter holds a pointer to flag, not its value, so assigning flag below changes what
  // SaveAdd sees: Save asks for a multi-frame file and SaveAdd for a new page.
  std::uint32_t flag = EncoderValueMultiFrame;
  TEncoderParameters params;
  params.Parameter.push_back({EncoderSaveFlag, 1, EncoderParameterValueTypeLong, &flag});
  const std::string target = dir.File("joined.tif");
  {
    TBitmap a(3, 2, TPixelFormat::pf24bit), b(4, 1, TPixelFormat::pf24bit);
    a.SetPixel(0, 0, kRed);
    b.SetPixel(3, 0, kBlue);
    TGPBitmap master(a);
    ASSERT_EQ(master.Save(target, tiff, &params), TStatus::Ok);
    flag = EncoderValueFrameDimensionPage;
    TGPBitmap page(b);
    ASSERT_EQ(master.SaveAdd(&page, &params), TStatus::Ok);
  }
  // The file is read back only after the block above has ended, because destroying master is the
  // step that completes it.
  TGPImage back(target);
  ASSERT_EQ(back.GetFrameCount(FrameDimensionPage), 2u);
  EXPECT_EQ(back.ActiveFrame()->GetPixel(0, 0), kRed);
  ASSERT_EQ(back.SelectActiveFrame(FrameDimensionPage, 1), TStatus::Ok);
  EXPECT_EQ(back.GetWidth(), 4u);
  EXPECT_EQ(back.ActiveFrame()->GetPixel(3, 0), kBlue);
}

TEST(TGdipBitmapSave, ExifNameHasNoEncoderAndGetsBmpData) {
  TempDir dir;
  TGdipBitmap bmp;
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  bmp.SetSize(2, 2);
  // The .exif name maps to image/Exif, which has no encoder, so the save falls back to BMP data,
  // seen by its leading BM.
  bmp.SaveToFile(dir.File("x.exif"));
  const ByteVec bytes = ReadBytes(dir.File("x.exif"));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
}

TEST(TGdipBitmapSave, EncoderChosenByTheFileName) {
  struct Case {
    std::string name;
    std::string signature;
  };
  const std::vector<Case> cases = {
      {"x.png", "\x89PNG"}, {"x.PNG", "\x89PNG"}, {"x.tif", "II*"}, {"x.jpg", "\xFF\xD8\xFF"},
      {"x.gif", "GIF8"},    {"x.bmp", "BM"},      {"x", "BM"},
  };
  TempDir dir;
  TGdipBitmap bmp;
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  bmp.SetSize(3, 2);
  bmp.SetPixel(1, 1, kRed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bmp.SaveToFile(dir.File(c.name));
    const ByteVec bytes = ReadBytes(dir.File(c.name));
    ASSERT_GE(bytes.size(), c.signature.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.signature.size())), c.signature);
    TGdipBitmap back;
    DecodeThroughBridge(bytes, back);
    EXPECT_EQ(back.Width(), 3);
    // For x.jpg the expected pixel is the decoded pixel itself, since JPEG coding is lossy, so
    // only the width is checked there; every other format keeps the red at (1, 1).
    EXPECT_EQ(back.GetPixel(1, 1), c.name == "x.jpg" ? back.GetPixel(1, 1) : kRed);
  }
}

}  // namespace
}  // namespace sg::test
