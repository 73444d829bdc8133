// Encoders write into a sink: memory gives the bytes the file writers leave
// on disk, and the bridge encodes to a stream without any file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "codec/ByteSink.h"
#include "codec/Gdiplus.h"
#include "codec/Writers.h"
#include "codec/WritersSupport.h"
#include "gfx/Picture.h"
#include "gif/GIFImage.h"
#include "gif/GifTestUtil.h"

namespace sg {
namespace {

using namespace test;

struct SinkCase {
  const char* name;
  const char* file;
  std::function<void(const TBitmap&, codec::ByteSink&)> encode;
  std::function<void(const TBitmap&, const std::string&)> write;
};

const SinkCase kSinks[] = {
    {"Bmp", "x.bmp", EncodeBmp, SaveBitmapAsBmp},
    {"Jpeg", "x.jpg", [](const TBitmap& b, codec::ByteSink& s) { EncodeJpeg(b, 100, s); }, SaveBitmapAsJpeg},
    {"Png", "x.png", EncodePng, WritePngFile},
    {"Tiff", "x.tif", EncodeTiff, WriteTiffFile},
    {"Gif", "x.gif", EncodeGif, SaveBitmapWithGdiPlus},
};

class EncoderSinks : public ::testing::TestWithParam<SinkCase> {};

// Large enough for several TIFF strips and for writes past the file sink's
// block, so its buffering and TIFF's seeking back are both exercised.
TEST_P(EncoderSinks, MemoryHoldsTheBytesOfTheFile) {
  const TBitmap photo = PhotoLike(600, 400);
  ScratchDir dir;
  GetParam().write(photo, dir.File(GetParam().file));
  codec::MemorySink memory;
  GetParam().encode(photo, memory);
  EXPECT_GT(memory.Bytes().size(), std::size_t{1} << 16);
  EXPECT_EQ(memory.Bytes(), ReadBytes(dir.File(GetParam().file)));
}

INSTANTIATE_TEST_SUITE_P(Writers, EncoderSinks, ::testing::ValuesIn(kSinks),
                         [](const auto& info) { return std::string(info.param.name); });

// The GIF behind ".gif" and "image/gif" is the batch's own writer (with no
// key colour), and an independent reader takes it.
TEST(EncoderSinks, GifByMimeTypeIsTheOneGifWriter) {
  const TBitmap photo = PhotoLike(40, 30);
  codec::MemorySink byType;
  ASSERT_TRUE(EncodeByMimeType(photo, "image/gif", byType));
  std::ostringstream own(std::ios::binary);
  BitmapToGifPicture(photo, false, clBlack)->Graphic()->SaveToStream(own);
  const std::string bytes = own.str();
  EXPECT_EQ(byType.Bytes(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const DecodedGif gif = DecodeWithGiflib(byType.Bytes());
  EXPECT_EQ(gif.screenWidth, 40);
  EXPECT_EQ(gif.screenHeight, 30);
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(gif.frames[0].transparentIndex, -1);
}

TEST(EncoderSinks, UnknownMimeTypeWritesNothing) {
  codec::MemorySink sink;
  EXPECT_FALSE(EncodeByMimeType(TBitmap(2, 2, TPixelFormat::pf24bit), "image/exif", sink));
  EXPECT_TRUE(sink.Bytes().empty());
}

// Encoding to a stream used to go through a file in the temporary folder,
// and failed where that folder could not be written.
TEST(EncoderSinks, BridgeEncodesToAStreamWithoutATemporaryFolder) {
  ScratchDir dir;
  struct TemporaryFolderGone {
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    TemporaryFolderGone() { ::setenv("TMPDIR", "/nonexistent-folder-for-this-test", 1); }
    ~TemporaryFolderGone() {
      if (saved)
        ::setenv("TMPDIR", before.c_str(), 1);
      else
        ::unsetenv("TMPDIR");
    }
  } gone;
  const TBitmap photo = PhotoLike(32, 24);
  for (const char* mime : {"image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png"}) {
    SCOPED_TRACE(mime);
    TGUID clsid;
    ASSERT_GE(LookupEncoderClsid(mime, clsid), 0);
    std::ostringstream out(std::ios::binary);
    TGpBitmap(photo).SaveToStream(out, clsid);
    TGPBitmap wrapper(photo);
    ASSERT_EQ(wrapper.Save(dir.File("saved"), clsid), TStatus::Ok);
    const std::string streamed = out.str();
    EXPECT_EQ(std::vector<std::uint8_t>(streamed.begin(), streamed.end()), ReadBytes(dir.File("saved")));
  }
}

// The MIME type travels as a parameter: saves of different types can run at
// once and each gets its own encoder.
TEST(EncoderSinks, GdipBitmapSavesByTheTypeItIsGiven) {
  TGdipBitmap bmp;
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  bmp.SetSize(3, 2);
  const std::pair<const char*, const char*> cases[] = {
      {"image/PNG", "\x89PNG"}, {"image/tiff", "II*"}, {"image/exif", "BM"}, {"", "BM"}};
  for (const auto& [mime, signature] : cases) {
    SCOPED_TRACE(mime);
    std::ostringstream out(std::ios::binary);
    bmp.SaveToStream(out, mime);
    EXPECT_EQ(out.str().substr(0, std::string(signature).size()), signature);
  }
}

}  // namespace
}  // namespace sg
