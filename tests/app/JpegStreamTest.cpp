// A JPEG photograph written as ".jpg" at its own size goes from the decoder
// to the encoder a band of rows at a time, with only the rows under the
// watermarks held whole. Its file must be the one the whole decode, the two
// stages and the encoder make, byte for byte; on damage it must fail as the
// whole decode does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

extern "C" {
#include <jpeglib.h>
}

#include "app/Batch.h"
#include "codec/ByteSink.h"
#include "codec/OutputMetadata.h"
#include "codec/Writers.h"
#include "compose/Compositor.h"
#include "gfx/Picture.h"
#include "JpegOutputFixture.h"

namespace sg {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with fine texture, as a photograph's; 4:2:0 at quality 90.
Bytes PhotoJpeg(int w, int h, bool progressive = false) {
  // Builds the source with libjpeg itself. jpeg_mem_dest allocates the output buffer, which is
  // copied into the returned bytes and released with std::free after the compress object is
  // destroyed.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults picks YCbCr with 2 x 2 sampling for the first component, giving 4:2:0. The
  // quality is set after it because the defaults install their own tables.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        // Ranges from 28 to 244 (128 minus 100, up to 128 plus 100 plus 16), so the clamp only
        // guards the byte cast. At x = 0, y = 0, ch = 0 it is 128 + 0 + 40 + 0 = 168.
        const double v =
            128 + 60 * std::sin(x * 0.05 + ch) + 40 * std::cos(y * 0.07 - ch) + ((x * 7 + y * 13 + ch * 5) % 17);
        row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(ch)] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

class QuietHost : public RunHost {
 public:
  // Collects each failure's message so runs can be compared, and returns true for every failure.
  bool FileFailed(int, const std::string&, const std::exception& error) override {
    errors.push_back(error.what());
    return true;
  }
  std::vector<std::string> errors;
};

class JpegStreamTest : public test::JpegOutputTest {
 protected:
  // The file the whole picture gives: decoded whole, both stages on it, encoded.
  Bytes Expected(const std::string& source) {
    TPicture holder;
    holder.LoadFromFile(source);
    const auto& decoded = dynamic_cast<const TBitmap&>(*holder.Graphic());
    // Marks a copy, so decoded still holds the source's own metadata for the next step.
    TBitmap working(decoded);
    ApplyWatermarkStages(working, options_, LabelSourceFor(source, 0, &decoded));
    // Metadata is sized to the marked picture. An empty result is stored as no metadata at all
    // rather than as an empty object.
    PictureMetadata kept =
        MetadataForOutput(decoded.Metadata(), options_.Metadata(), false, working.Width(), working.Height());
    working.SetMetadata(kept.Empty() ? nullptr : std::make_shared<const PictureMetadata>(std::move(kept)));
    codec::MemorySink sink;
    // The streamed file must equal these quality-100 bytes exactly, so any difference in bands,
    // stages or encoder settings shows up here.
    EncodeJpeg(working, 100, sink);
    return sink.Bytes();
  }

};

struct StreamCase {
  const char* name;
  std::function<void(MemoryOptionSet&)> set;
};

class JpegStreamCases : public JpegStreamTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(JpegStreamCases, WritesTheBytesOfTheWholePicture) {
  GetParam().set(options_);
  struct Source {
    const char* name;
    int w, h;
    bool progressive;
  };
  // Sizes off the 16-pixel MCU grid, a tall progressive source and one smaller than the marks
  // reach the edges of the bands.
  for (const Source s : {Source{"wide.jpg", 333, 201, false}, Source{"tall.jpeg", 61, 517, true},
                         Source{"smaller-than-the-marks.jpg", 40, 30, false}}) {
    SCOPED_TRACE(s.name);
    const std::string source = Write(s.name, PhotoJpeg(s.w, s.h, s.progressive));
    QuietHost host;
    for (const int threads : {1, 2}) {
      // The same path listed twice still yields one written file, and each thread count must give
      // the bytes of the whole decode.
      const BatchResult result = RunBatch({source, source}, options_, host, threads);
      // The streamed message is evaluated only when the assertion fails, so front() is never taken
      // on an empty list.
      ASSERT_TRUE(host.errors.empty()) << host.errors.front();
      ASSERT_EQ(result.written.size(), 1u);
      EXPECT_TRUE(test::ReadBytes(result.written[0]) == Expected(source)) << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Marks, JpegStreamCases,
    testing::Values(StreamCase{"BothMarks", [](MemoryOptionSet&) {}},
                    StreamCase{"TextOnly", [](MemoryOptionSet& o) { o.SetChecked(Control::ckb_image, false); }},
                    StreamCase{"ImageOnlyBottomRight",
                               [](MemoryOptionSet& o) {
                                 o.SetChecked(Control::ckb_word, false);
                                 o.SetItemIndex(Control::rg_image, 8);
                               }},
                    StreamCase{"TextTopAndImageBottom",
                               [](MemoryOptionSet& o) {
                                 o.SetItemIndex(Control::rg_word, 1);
                                 o.SetItemIndex(Control::rg_image, 7);
                               }},
                    StreamCase{"Tiles",
                               [](MemoryOptionSet& o) {
                                 o.SetChecked(Control::ckb_image_tile, true);
                                 o.SetChecked(Control::ckb_word_tile, true);
                               }},
                    StreamCase{"TurnedOutlinedText",
                               [](MemoryOptionSet& o) {
                                 o.SetValue(Control::e_word_angle, 30);
                                 o.SetChecked(Control::ckb_word_outline, true);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage anywhere, the end of the file included, fails as the whole decode
// fails, and leaves no file behind.
TEST_F(JpegStreamTest, DamagedSourceFailsAsTheWholeDecodeDoes) {
  const Bytes whole = PhotoJpeg(333, 201);
  // One cut leaves a third of the file. The other drops only the last two bytes, where libjpeg's
  // encoder writes the end-of-image marker.
  for (const std::size_t keep : {whole.size() / 3, whole.size() - 2}) {
    SCOPED_TRACE(keep);
    const std::string source = Write("damaged.jpg", Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
    QuietHost viaJpg, viaBmp;
    RunBatch({source}, options_, viaJpg);
    // Switching the type sends the same source through the whole decode. The type goes back to
    // ".jpg" before the next cut, so the next iteration streams again.
    options_.SetItemIndex(Control::cb_type, 1);  // ".bmp": the whole decode
    RunBatch({source}, options_, viaBmp);
    options_.SetItemIndex(Control::cb_type, 2);
    ASSERT_EQ(viaJpg.errors.size(), 1u);
    ASSERT_EQ(viaBmp.errors.size(), 1u);
    EXPECT_EQ(viaJpg.errors[0], viaBmp.errors[0]);
    // Neither run may leave a partial output in the out folder.
    EXPECT_TRUE(fs::is_empty(dir_ + "/out"));
  }
}

}  // namespace
}  // namespace sg
