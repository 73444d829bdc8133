// output/jpeg_mode 1: only the blocks under the watermarks are coded again.
// Sources are made and outputs read back with libjpeg itself, not with our
// own reader or writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "app/KeepJpegCoding.h"

extern "C" {
#include <jpeglib.h>
}

#include "app/Batch.h"
#include "JpegOutputFixture.h"
#include "codec/CodecFixtures.h"
#include "compose/Compositor.h"
#include "gfx/Orientation.h"
#include "support/Exiftool.h"

namespace sg {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Describes one generated source. The short initialisers below stop after restartRows and leave
// the defaulted fields as they are; longer ones set them by position.
struct SourceKind {
  const char* name;
  int width;
  int height;
  bool grey;
  int h0, v0;  // sampling of the first component (the others 1 x 1)
  bool progressive;
  // Rows of MCUs between restart markers, handed to libjpeg's restart_in_rows; 0 means none.
  int restartRows;
  bool arithmetic = false;
  int orientation = 0;     // an EXIF orientation tag, when not 0
  bool optimized = false;  // Huffman tables fitted to the picture
  int restartMcus = 0;     // a restart interval in MCUs, when not 0
};

// A photograph-like picture: smooth gradients with fine texture.
std::uint8_t Sample(int x, int y, int c) {
  const double v = 128 + 60 * std::sin(x * 0.05 + c) + 40 * std::cos(y * 0.07 - c) + ((x * 7 + y * 13 + c * 5) % 17);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// The sampling is set after jpeg_set_defaults because the defaults overwrite the component info.
// Grey sources keep the single component the defaults give them.
Bytes MakeJpeg(const SourceKind& k, int quality = 85) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(k.width);
  c.image_height = static_cast<JDIMENSION>(k.height);
  c.input_components = k.grey ? 1 : 3;
  c.in_color_space = k.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (!k.grey) {
    c.comp_info[0].h_samp_factor = k.h0;
    c.comp_info[0].v_samp_factor = k.v0;
  }
  if (k.progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = k.restartRows;
  // A non-zero MCU interval is set directly; no case below sets both this and restartRows.
  if (k.restartMcus != 0) c.restart_interval = static_cast<unsigned>(k.restartMcus);
  c.optimize_coding = k.optimized ? TRUE : FALSE;
  c.arith_code = k.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline, so
  // the EXIF segment goes here.
  if (k.orientation != 0) {
    // "Exif", big-endian TIFF header, IFD0 with one SHORT entry: Orientation.
    const std::uint8_t exif[] = {
        'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
        8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<std::uint8_t>(k.orientation),
        0,   0,   0,   0,    0,    0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(k.width) * (k.grey ? 1 : 3));
  // Driven by next_scanline, so y is always the row libjpeg expects next.
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < k.width; ++x) {
      if (k.grey) {
        row[static_cast<std::size_t>(x)] = Sample(x, y, 0);
      } else {
        for (int ch = 0; ch < 3; ++ch) row[static_cast<std::size_t>(3 * x + ch)] = Sample(x, y, ch);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The jpeg_mem_dest buffer outlives the compress object, so it is copied after
  // jpeg_destroy_compress and then freed with std::free.
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Everything libjpeg reads of a file's coding.
struct Coding {
  // Filled by TryReadCoding from the header and the coefficient arrays. Two equal Codings have the
  // same size, scan mode, restart interval, sampling, tables and quantized coefficients.
  int width = 0, height = 0, components = 0;
  bool progressive = false;
  unsigned restartInterval = 0;
  std::vector<std::pair<int, int>> sampling;
  std::vector<std::vector<std::uint16_t>> quant;        // per component
  std::vector<std::vector<std::vector<JCOEF>>> blocks;  // [component][row][col * 64 + k]
  // Blocks per block row of each component, so each row vector holds blockCols * 64 coefficients.
  std::vector<int> blockCols;
};

struct JumpingErrors {
  // pub must stay the first member, because the error handler casts libjpeg's err pointer back to
  // JumpingErrors.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg's reading, damaged data included (it warns and goes on); false
// when libjpeg gives up.
bool TryReadCoding(const Bytes& file, Coding& k) {
  jpeg_decompress_struct d{};
  JumpingErrors err{};
  d.err = jpeg_std_error(&err.pub);
  // Fatal errors jump back to the setjmp below instead of exiting the process. output_message is
  // silenced, so warnings on damaged data print nothing.
  err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JumpingErrors*>(c->err)->jump, 1); };
  err.pub.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&d);
  // setjmp comes after jpeg_create_decompress, so the destroy on the jump path always has a
  // created object. k may already be partly filled when this returns false.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  // Reads the quantized coefficients without an inverse DCT, so the test sees exactly what libjpeg
  // decoded, damaged data included.
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
  k.width = static_cast<int>(d.image_width);
  k.height = static_cast<int>(d.image_height);
  k.components = d.num_components;
  k.progressive = d.progressive_mode;
  k.restartInterval = d.restart_interval;
  for (int ci = 0; ci < d.num_components; ++ci) {
    const jpeg_component_info& comp = d.comp_info[ci];
    k.sampling.emplace_back(comp.h_samp_factor, comp.v_samp_factor);
    k.quant.emplace_back(comp.quant_table->quantval, comp.quant_table->quantval + 64);
    k.blockCols.push_back(static_cast<int>(comp.width_in_blocks));
    std::vector<std::vector<JCOEF>> rows;
    for (JDIMENSION r = 0; r < comp.height_in_blocks; ++r) {
      // Requests one block row at a time, read-only. The row is copied out because libjpeg may
      // reuse the returned buffer on the next access.
      JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), coefs[ci], r, 1, FALSE);
      rows.emplace_back(&row[0][0][0], &row[0][0][0] + comp.width_in_blocks * 64);
    }
    k.blocks.push_back(std::move(rows));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// Uses EXPECT rather than ASSERT, so the test goes on with an empty Coding whose later comparisons
// then fail as well.
Coding ReadCoding(const Bytes& file) {
  Coding k;
  EXPECT_TRUE(TryReadCoding(file, k)) << "libjpeg cannot read the file";
  return k;
}

// The picture as libjpeg decodes it, 24-bit blue-green-red.
TBitmap Decode(const Bytes& file) {
  // Decodes straight into the bitmap's rows. JCS_EXT_BGR matches pf24bit's blue-green-red order,
  // and grey sources come out with three equal channels.
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  TBitmap bmp(static_cast<int>(d.output_width), static_cast<int>(d.output_height), TPixelFormat::pf24bit);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = bmp.ScanLine(static_cast<int>(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return bmp;
}

// `composite` coded as the source is coded: its tables and sampling.
Bytes MakeReference(const TBitmap& composite, bool grey, const Bytes& source) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr derr{};
  d.err = jpeg_std_error(&derr);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, source.data(), static_cast<unsigned long>(source.size()));
  jpeg_read_header(&d, TRUE);

  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(composite.Width());
  c.image_height = static_cast<JDIMENSION>(composite.Height());
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  // jpeg_set_colorspace resets the component list, so the source's sampling and table numbers are
  // copied only after it. A grey target keeps only luminance from the BGR rows.
  jpeg_set_colorspace(&c, grey ? JCS_GRAYSCALE : JCS_YCbCr);
  // Copies every table the source defines, first allocating the slot when the defaults left it
  // empty.
  for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
    if (!d.quant_tbl_ptrs[i]) continue;
    if (!c.quant_tbl_ptrs[i]) c.quant_tbl_ptrs[i] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&c));
    std::memcpy(c.quant_tbl_ptrs[i]->quantval, d.quant_tbl_ptrs[i]->quantval, sizeof c.quant_tbl_ptrs[i]->quantval);
  }
  for (int ci = 0; ci < d.num_components; ++ci) {
    c.comp_info[ci].h_samp_factor = d.comp_info[ci].h_samp_factor;
    c.comp_info[ci].v_samp_factor = d.comp_info[ci].v_samp_factor;
    c.comp_info[ci].quant_tbl_no = d.comp_info[ci].quant_tbl_no;
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(composite.ScanLine(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The decompress object lives until here because its tables and component info were read during
  // setup.
  jpeg_destroy_decompress(&d);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

class KeepJpegCodingTest : public test::JpegOutputTest {
 protected:
  // Every test in this fixture turns the kept-coding mode on. The base fixture has already set
  // both marks and the ".jpg" type.
  void SetUp() override { options_.SetChecked(Control::ckb_jpeg_mode, true); }
};

// Pixels of the MCU-aligned cover of the footprint: blocks outside it must
// come through untouched.
struct Cover {
  std::vector<TRect> rects;
  // Half-open overlap test: a block counts as inside when it overlaps some rect on both axes. A
  // block that only meets an edge counts as outside.
  bool Holds(int x0, int y0, int x1, int y1) const {
    for (const TRect& r : rects)
      if (x0 < r.right && r.left < x1 && y0 < r.bottom && r.top < y1) return true;
    return false;
  }
};

class KeepJpegSourceTest : public KeepJpegCodingTest, public ::testing::WithParamInterface<SourceKind> {};

// `result` against `expected` (the source's coefficients, turned as the
// output stands): the same coding, every block outside the marks' MCU cover
// the same, and inside, pixels as close to `composite` (the full-decode
// composite) as that composite coded with the same tables would be.
void ExpectMarkedOnly(const Bytes& expected, const Bytes& result, const TBitmap& composite, bool grey,
                      const std::vector<TRect>& footprint) {
  // Both files must agree on everything but the coefficients before their blocks can be compared
  // index for index.
  const Coding in = ReadCoding(expected), out = ReadCoding(result);
  ASSERT_EQ(out.width, in.width);
  ASSERT_EQ(out.height, in.height);
  EXPECT_EQ(out.progressive, in.progressive);
  EXPECT_EQ(out.restartInterval, in.restartInterval);
  EXPECT_EQ(out.sampling, in.sampling);
  EXPECT_EQ(out.quant, in.quant);

  const Cover cover{footprint};
  ASSERT_FALSE(cover.rects.empty());
  // The largest sampling factors set the pixel size of each component's block. With 4:2:0, Y
  // blocks span 8 x 8 pixels and chroma blocks 8 * 2 / 1 = 16 x 16; grey blocks are 8 x 8 whatever
  // their factors.
  int hMax = 1, vMax = 1;
  for (const auto& [h, v] : in.sampling) {
    hMax = std::max(hMax, grey ? 1 : h);
    vMax = std::max(vMax, grey ? 1 : v);
  }
  // kept counts blocks checked outside the marks, and recoded counts changed blocks inside them.
  // Both must be positive, so the footprint must leave some blocks alone and the marks must change
  // some.
  int kept = 0, recoded = 0;
  for (int ci = 0; ci < in.components; ++ci) {
    const int bw = grey ? 8 : 8 * hMax / in.sampling[ci].first, bh = grey ? 8 : 8 * vMax / in.sampling[ci].second;
    for (std::size_t r = 0; r < in.blocks[ci].size(); ++r) {
      for (int b = 0; b < in.blockCols[ci]; ++b) {
        const auto first = static_cast<std::ptrdiff_t>(b) * 64;
        const bool same = std::equal(in.blocks[ci][r].begin() + first, in.blocks[ci][r].begin() + first + 64,
                                     out.blocks[ci][r].begin() + first);
        const int x = b * bw, y = static_cast<int>(r) * bh;
        // A block overlapping no cover rect must carry the source's coefficients exactly. A block
        // inside may still match by chance, and is then not counted.
        if (!cover.Holds(x, y, x + bw, y + bh)) {
          EXPECT_TRUE(same) << "component " << ci << " block (" << b << ", " << r << ") outside the marks";
          ++kept;
        } else {
          recoded += same ? 0 : 1;
        }
      }
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(recoded, 0);

  // Inside the cover, pixels are judged against the composite. Our mean absolute error per channel
  // may be at most 1.25 times the reference coding's, plus half a level.
  const TBitmap ours = Decode(result);
  const TBitmap reference = Decode(MakeReference(composite, grey, expected));
  double oursError = 0, referenceError = 0;
  long count = 0;
  for (const TRect& r : cover.rects) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const TColor want = composite.GetPixel(x, y), got = ours.GetPixel(x, y), ref = reference.GetPixel(x, y);
        // The shifts pick the three colour bytes of the TColor, so each pixel adds three channel
        // differences and three to count.
        for (int shift : {0, 8, 16}) {
          const int w = static_cast<int>((want >> shift) & 0xFF);
          oursError += std::abs(w - static_cast<int>((got >> shift) & 0xFF));
          referenceError += std::abs(w - static_cast<int>((ref >> shift) & 0xFF));
          ++count;
        }
      }
    }
  }
  // For example, a reference error of 2.0 allows ours up to 2.0 * 1.25 + 0.5 = 3.0.
  EXPECT_LE(oursError / count, referenceError / count * 1.25 + 0.5)
      << "mean error " << oursError / count << " against " << referenceError / count;
}

TEST_P(KeepJpegSourceTest, RecodesOnlyTheMarkedBlocks) {
  const SourceKind& kind = GetParam();
  const Bytes source = MakeJpeg(kind);
  const std::string path = Write("photo.jpg", source);
  // The text in the bottom-right corner with its shadow, the picture top left.
  options_.SetItemIndex(Control::rg_word, 8);
  options_.SetChecked(Control::ckb_ty, true);
  options_.SetItemIndex(Control::rg_image, 0);
  std::string reason;
  // Gives the new file's bytes, or nothing with reason set to why the coding cannot be kept.
  const auto result = MarkKeepingJpegCoding(path, options_, reason);
  ASSERT_TRUE(result.has_value()) << reason;
  // The composite comes from libjpeg's decode of the source, with the watermark stages applied to
  // it.
  TBitmap composite = Decode(source);
  ApplyWatermarkStages(composite, options_);
  ExpectMarkedOnly(source, *result, composite, kind.grey,
                   WatermarkFootprint(composite.Width(), composite.Height(), options_));
}

// Fields go by position: name, width, height, grey, h0, v0, progressive, restartRows, then
// arithmetic, orientation, optimized and restartMcus. Odd sizes leave partial MCUs at the right
// and bottom; 203 x 157 at 4:2:0 gives 13 x 10 MCUs, the last ones part-filled.
INSTANTIATE_TEST_SUITE_P(
    Sources, KeepJpegSourceTest,
    ::testing::Values(SourceKind{"Baseline420OddSize", 203, 157, false, 2, 2, false, 0},
                      SourceKind{"Progressive420", 240, 176, false, 2, 2, true, 0},
                      SourceKind{"Baseline422", 201, 120, false, 2, 1, false, 0},
                      SourceKind{"Baseline444OddSize", 157, 99, false, 1, 1, false, 0},
                      SourceKind{"Progressive444OddSize", 161, 117, false, 1, 1, true, 0},
                      SourceKind{"Grey", 171, 133, true, 1, 1, false, 0},
                      SourceKind{"GreyProgressive", 171, 133, true, 1, 1, true, 0},
                      SourceKind{"RestartMarkers420", 250, 190, false, 2, 2, false, 1},
                      SourceKind{"RestartMarkersProgressive", 250, 190, false, 2, 2, true, 2},
                      // Intervals that end inside MCU rows, and partial MCUs at both edges.
                      SourceKind{"RestartEverySevenMcus422OddSize", 203, 157, false, 2, 1, false, 0, false, 0, false,
                                 7},
                      SourceKind{"RestartEveryThreeBlocksGrey", 171, 133, true, 1, 1, false, 0, false, 0, false, 3},
                      // Fitted tables may lack what the marked blocks need.
                      SourceKind{"OptimizedTables420", 240, 176, false, 2, 2, false, 0, false, 0, true},
                      SourceKind{"OptimizedTablesGrey", 171, 133, true, 1, 1, false, 0, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The source's blocks as jpegtran turns them, losslessly ("-perfect"), with
// the source's restart interval and progressive or sequential scans.
Bytes TurnedByJpegtran(const std::string& path, int orientation, const std::string& dir) {
  // Indexed by EXIF orientation; 0 and 1 need no turn and map to an empty option.
  static const char* const kTurn[] = {"",           "",           "-flip horizontal", "-rotate 180", "-flip vertical",
                                      "-transpose", "-rotate 90", "-transverse",      "-rotate 270"};
  const std::string out = dir + "/jpegtran.jpg";
  std::ifstream source(path, std::ios::binary);
  // Reads the source's own scan mode and restart interval so that jpegtran writes the same ones.
  const Coding coding = ReadCoding(Bytes{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()});
  // -restart with a B suffix counts MCU blocks, so the interval carries over as stored, and 0
  // writes no markers. -copy none keeps no extra markers from the source.
  const std::string command = "jpegtran -perfect -copy none " + std::string(kTurn[orientation]) +
                              (coding.progressive ? " -progressive" : "") + " -restart " +
                              std::to_string(coding.restartInterval) + "B -outfile '" + out + "' '" + path + "'";
  // Any non-zero status, including jpegtran missing from the path or -perfect refusing the turn,
  // returns empty bytes for the caller to assert on.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TurnCase {
  const char* name;
  SourceKind kind;  // with its EXIF orientation
};

class KeepJpegTurnTest : public KeepJpegCodingTest, public ::testing::WithParamInterface<TurnCase> {};

// Whole MCUs turn upright without loss: outside the marks the blocks are
// jpegtran's, inside the pixels are the upright full decode's, marked.
TEST_P(KeepJpegTurnTest, TurnsWholeMcusUprightThenMarks) {
  const SourceKind& kind = GetParam().kind;
  const Bytes source = MakeJpeg(kind);
  const std::string path = Write("turned.jpg", source);
  options_.SetItemIndex(Control::rg_word, 8);
  options_.SetItemIndex(Control::rg_image, 0);
  std::string reason;
  const auto result = MarkKeepingJpegCoding(path, options_, reason);
  ASSERT_TRUE(result.has_value()) << reason;
  const Bytes turned = TurnedByJpegtran(path, kind.orientation, dir_);
  ASSERT_FALSE(turned.empty()) << "jpegtran failed";
  // UprightCopy applies the EXIF orientation to libjpeg's decode before marking, so the composite
  // has the upright size the footprint is computed for.
  TBitmap composite = UprightCopy(Decode(source), kind.orientation);
  ApplyWatermarkStages(composite, options_);
  ExpectMarkedOnly(turned, *result, composite, kind.grey,
                   WatermarkFootprint(composite.Width(), composite.Height(), options_));
}

// Orientation is the tenth positional field. At 4:2:0 an MCU is 16 pixels, so 160 x 96 is whole
// MCUs both ways. 157 x 101 under orientation 5 is not, yet the test still expects the coding
// kept.
INSTANTIATE_TEST_SUITE_P(
    Orientations, KeepJpegTurnTest,
    ::testing::Values(TurnCase{"Mirrored2", {"", 160, 96, false, 2, 2, false, 0, false, 2}},
                      TurnCase{"HalfTurn3", {"", 160, 96, false, 2, 2, false, 0, false, 3}},
                      TurnCase{"MirroredTopDown4", {"", 160, 96, false, 2, 2, false, 0, false, 4}},
                      TurnCase{"Transposed5OddSize", {"", 157, 101, false, 2, 2, false, 0, false, 5}},
                      TurnCase{"QuarterClockwise6", {"", 160, 96, false, 2, 2, false, 0, false, 6}},
                      TurnCase{"Transverse7", {"", 160, 96, false, 2, 2, false, 0, false, 7}},
                      TurnCase{"QuarterAnticlockwise8", {"", 160, 96, false, 2, 2, false, 0, false, 8}},
                      TurnCase{"QuarterClockwise6Sampled422", {"", 160, 96, false, 2, 1, false, 0, false, 6}},
                      TurnCase{"QuarterClockwise6Progressive", {"", 160, 96, false, 2, 2, true, 0, false, 6}},
                      TurnCase{"QuarterClockwise6Restarts", {"", 160, 96, false, 2, 2, false, 1, false, 6}},
                      TurnCase{"HalfTurn3Grey", {"", 160, 96, true, 1, 1, false, 0, false, 3}},
                      // Only the height must be whole MCUs for a quarter turn clockwise.
                      TurnCase{"QuarterClockwise6OddWidth", {"", 157, 96, false, 2, 2, false, 0, false, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeepJpegCodingTest, UnmarkedPictureComesBackWithTheSameCoefficients) {
  // With neither mark on there is no footprint, and every block must come back as it was.
  options_.SetChecked(Control::ckb_image, false);
  options_.SetChecked(Control::ckb_word, false);
  const Bytes source = MakeJpeg({"plain", 120, 90, false, 2, 2, false, 0});
  std::string reason;
  const auto result = MarkKeepingJpegCoding(Write("plain.jpg", source), options_, reason);
  ASSERT_TRUE(result.has_value()) << reason;
  EXPECT_EQ(ReadCoding(*result).blocks, ReadCoding(source).blocks);
  // The coded data itself comes through unchanged: from the scan header to the end.
  const auto scan = [](const Bytes& file) {
    // Finds the first 0xFF 0xDA pair, the start-of-scan marker, and keeps everything from there
    // on.
    for (std::size_t i = 0; i + 1 < file.size(); ++i)
      if (file[i] == 0xFF && file[i + 1] == 0xDA)
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
    return Bytes();
  };
  EXPECT_FALSE(scan(source).empty());
  EXPECT_EQ(scan(*result), scan(source));
}

// A grey source keeps its one component: a coloured mark is coded as its
// grey, and the preview shows exactly that.
TEST_F(KeepJpegCodingTest, GreySourceStaysGreyAndThePreviewShowsIt) {
  // The text is drawn pure red and the picture mark is off, so any change comes from coloured text
  // on a one-component source.
  TFont font = options_.Edt_word_Font();
  font.Color = RGB(255, 0, 0);
  options_.SetFont(Control::Edt_word_Font, font);
  options_.SetChecked(Control::ckb_image, false);
  const Bytes source = MakeJpeg({"grey", 171, 133, true, 1, 1, false, 0});
  const std::string path = Write("grey.jpg", source);
  std::string reason;
  const auto result = MarkKeepingJpegCoding(path, options_, reason);
  ASSERT_TRUE(result.has_value()) << reason;
  EXPECT_EQ(ReadCoding(*result).components, 1);
  TBitmap preview;
  // The preview must reproduce the written file exactly, pixel for pixel.
  ASSERT_TRUE(PreviewKeepingJpegCoding(path, options_, preview));
  const TBitmap written = Decode(*result), original = Decode(source);
  ASSERT_EQ(preview.Width(), written.Width());
  ASSERT_EQ(preview.Height(), written.Height());
  int marked = 0;
  for (int y = 0; y < written.Height(); ++y) {
    for (int x = 0; x < written.Width(); ++x) {
      const TColor shown = preview.GetPixel(x, y), want = written.GetPixel(x, y);
      ASSERT_EQ(shown, want) << x << ", " << y;
      // Equal blue, green and red bytes show that every decoded pixel is grey.
      ASSERT_TRUE((want & 0xFF) == ((want >> 8) & 0xFF) && (want & 0xFF) == ((want >> 16) & 0xFF)) << x << ", " << y;
      // Counts pixels whose blue channel moved more than 40 levels from the unmarked decode. More
      // than 20 must move, so the red text shows up as grey.
      marked += std::abs(static_cast<int>(want & 0xFF) - static_cast<int>(original.GetPixel(x, y) & 0xFF)) > 40;
    }
  }
  EXPECT_GT(marked, 20) << "the mark does not show";
}

TEST_F(KeepJpegCodingTest, UprightExifOrientationKeepsTheCoding) {
  std::string reason;
  // Orientation 1 needs no turn, so the EXIF tag alone must not make the coding fall back.
  EXPECT_TRUE(MarkKeepingJpegCoding(Write("up.jpg", MakeJpeg({"up", 120, 90, false, 2, 2, false, 0, false, 1})),
                                    options_, reason)
                  .has_value())
      << reason;
}

TEST_F(KeepJpegCodingTest, ShrinkOnlyScaleOfAPictureWithinTheBoxKeepsTheCoding) {
  // With shrink-only, the test expects this 120 x 90 picture to keep its size, so its coding is
  // kept.
  options_.SetItemIndex(Control::cb_cut, kScaleSize);
  options_.SetChecked(Control::ckb_shrink_only, true);
  const Bytes source = MakeJpeg({"small", 120, 90, false, 2, 2, false, 0});
  std::string reason;
  const auto result = MarkKeepingJpegCoding(Write("small.jpg", source), options_, reason);
  ASSERT_TRUE(result.has_value()) << reason;
  EXPECT_EQ(ReadCoding(*result).width, 120);
}

TEST_F(KeepJpegCodingTest, CropOnMcuBoundariesKeepsTheCoding) {
  options_.SetItemIndex(Control::cb_cut, kCropSize);
  options_.SetValue(Control::e_width, 96);    // six 16-pixel MCUs
  options_.SetValue(Control::e_height, 500);  // more than the height: kept
  const Bytes source = MakeJpeg({"crop", 203, 157, false, 2, 2, false, 0});
  std::string reason;
  const auto result = MarkKeepingJpegCoding(Write("crop.jpg", source), options_, reason);
  ASSERT_TRUE(result.has_value()) << reason;
  const Coding out = ReadCoding(*result), in = ReadCoding(source);
  EXPECT_EQ(out.width, 96);
  EXPECT_EQ(out.height, 157);
  // Rows below the marks keep their blocks.
  EXPECT_TRUE(std::equal(out.blocks[0].back().begin(), out.blocks[0].back().end(), in.blocks[0].back().begin()));
}

struct FallbackCase {
  const char* name;
  std::function<void(MemoryOptionSet&)> set;
  std::function<Bytes()> source;
};

class KeepJpegFallbackTest : public KeepJpegCodingTest, public ::testing::WithParamInterface<FallbackCase> {};

// Every case must decline and give a non-empty reason.
TEST_P(KeepJpegFallbackTest, FallsBackWithAReason) {
  GetParam().set(options_);
  std::string reason;
  EXPECT_FALSE(MarkKeepingJpegCoding(Write("f.jpg", GetParam().source()), options_, reason).has_value());
  EXPECT_FALSE(reason.empty());
}

// 120 x 90 at 4:2:0 is 7.5 by 5.625 MCUs of 16 pixels, so neither side is whole MCUs.
Bytes Plain() { return MakeJpeg({"plain", 120, 90, false, 2, 2, false, 0}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepJpegFallbackTest,
    ::testing::Values(FallbackCase{"ScaleRule", [](MemoryOptionSet& o) { o.SetItemIndex(Control::cb_cut, kScaleSize); },
                                   Plain},
                      FallbackCase{"CropOffTheMcus",
                                   [](MemoryOptionSet& o) {
                                     o.SetItemIndex(Control::cb_cut, kCropSize);
                                     o.SetValue(Control::e_width, 100);
                                   },
                                   Plain},
                      FallbackCase{"CropBoxAnchoredBottomRight",
                                   [](MemoryOptionSet& o) {
                                     o.SetItemIndex(Control::cb_cut, kCropSize);
                                     o.SetValue(Control::e_width, 64);
                                     o.SetItemIndex(Control::cb_crop_anchor, 8);
                                   },
                                   Plain},
                      FallbackCase{"ShrinkOnlyButLargerThanTheBox",
                                   [](MemoryOptionSet& o) {
                                     o.SetItemIndex(Control::cb_cut, kScaleSize);
                                     o.SetChecked(Control::ckb_shrink_only, true);
                                     o.SetValue(Control::e_width, 100);
                                   },
                                   Plain},
                      // A quarter turn clockwise mirrors the stored height: 90 is not whole 16-pixel MCUs.
                      FallbackCase{"ExifOrientationSixOffTheMcus", [](MemoryOptionSet&) {},
                                   [] {
                                     return MakeJpeg({"turned", 120, 90, false, 2, 2, false, 0, false, 6});
                                   }},
                      FallbackCase{"ExifOrientationTwoOffTheMcus", [](MemoryOptionSet&) {},
                                   [] {
                                     return MakeJpeg({"mirrored", 120, 96, false, 2, 2, false, 0, false, 2});
                                   }},
                      FallbackCase{"ArithmeticCoding", [](MemoryOptionSet&) {},
                                   [] {
                                     return MakeJpeg({"arith", 120, 90, false, 2, 2, false, 0, true});
                                   }},
                      FallbackCase{"TwelveBitSamples", [](MemoryOptionSet&) {},
                                   [] {
                                     // The frame header's precision byte follows its marker and length.
                                     Bytes b = Plain();
                                     // Only the first frame header changes; Plain is baseline, so
                                     // its frame marker is 0xFF 0xC0.
                                     for (std::size_t i = 0; i + 4 < b.size(); ++i)
                                       if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                                         b[i + 4] = 12;
                                         break;
                                       }
                                     return b;
                                   }},
                      FallbackCase{"ZeroQuantizationStep", [](MemoryOptionSet&) {},
                                   [] {
                                     // The last step of the first table: it decodes, but cannot code a block.
                                     Bytes b = Plain();
                                     // In a DQT segment the marker and length take four bytes, and
                                     // the byte at i + 4 holds precision and table number. The 64
                                     // steps follow it, so i + 4 + 64 is the 64th step.
                                     for (std::size_t i = 0; i + 4 + 64 < b.size(); ++i)
                                       if (b[i] == 0xFF && b[i + 1] == 0xDB) {
                                         b[i + 4 + 64] = 0;
                                         break;
                                       }
                                     return b;
                                   }},
                      FallbackCase{"Truncated", [](MemoryOptionSet&) {},
                                   [] {
                                     Bytes b = Plain();
                                     // Keeping half the file cuts the coded data mid-scan.
                                     b.resize(b.size() / 2);
                                     return b;
                                   }},
                      FallbackCase{"NotAJpeg", [](MemoryOptionSet&) {},
                                   [] {
                                     // Four bytes with no JPEG marker at all.
                                     return Bytes{'n', 'o', 'n', 'e'};
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeepJpegCodingTest, BatchWritesTheKeptCodingAndNotesAFallback) {
  // Two identical sources: the first is written with the defaults, the second after a scale rule
  // forces the fallback.
  const std::string kept = Write("kept.jpg", MakeJpeg({"k", 160, 120, false, 2, 2, false, 0}));
  const std::string scaled = Write("scaled.jpg", MakeJpeg({"s", 160, 120, false, 2, 2, false, 0}));
  struct Host : RunHost {
    std::vector<FileOutcome> outcomes;
    void FileFinished(int, const FileOutcome& outcome) override { outcomes.push_back(outcome); }
  } host;
  BatchResult result = RunBatch({kept}, options_, host);
  ASSERT_EQ(result.written.size(), 1u);
  // An empty note means the kept coding was used. The written tables must then equal those of a
  // fresh encode, which MakeJpeg reproduces exactly.
  EXPECT_TRUE(host.outcomes[0].note.empty());
  std::ifstream written(result.written[0], std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
  EXPECT_EQ(ReadCoding(bytes).quant, ReadCoding(MakeJpeg({"k", 160, 120, false, 2, 2, false, 0})).quant);

  options_.SetItemIndex(Control::cb_cut, kScaleSize);
  host.outcomes.clear();
  result = RunBatch({scaled}, options_, host);
  ASSERT_EQ(result.written.size(), 1u);
  // The fallback still writes a file, and its note mentions scaling.
  EXPECT_NE(host.outcomes[0].note.find("scales"), std::string::npos) << host.outcomes[0].note;
}

// Every EXIF, XMP and IPTC tag exiftool finds, and the profile's name,
// keyed by group and name.
std::map<std::string, std::string> MetadataTags(const std::string& path) {
  // -G1 prefixes each tag with its family-1 group, giving keys such as "[IFD0] Artist".
  return test::ExiftoolTags("-G1 -EXIF:all -XMP:all -IPTC:all -ICC_Profile:ProfileDescription", path);
}

struct MetadataCase {
  const char* name;
  const char* metadata;  // output/metadata
  const char* orient;    // output/orient
};

class KeepJpegMetadataTest : public KeepJpegCodingTest, public ::testing::WithParamInterface<MetadataCase> {};

// A camera-style photo (EXIF with GPS and a thumbnail, XMP, IPTC, an Adobe
// RGB profile; made by exiftool and ImageMagick, see its make.sh): the kept
// coding carries exactly the tags the re-encode writes, read by exiftool.
TEST_P(KeepJpegMetadataTest, CarriesWhatTheReencodeWrites) {
  const std::string source = std::string(SIGILLORO_FIXTURES) + "/photos/tagged.jpg";
  SetOption(options_, "output", "metadata", GetParam().metadata);
  SetOption(options_, "output", "orient", GetParam().orient);
  struct Host : RunHost {
    std::string note;
    // Overwritten on every file, so after both runs it holds only the kept run's note and error.
    void FileFinished(int, const FileOutcome& outcome) override { note = outcome.note + outcome.error; }
  } host;
  // Each run writes into its own folder, so the two outputs never collide.
  const auto run = [&](const char* mode, const std::string& folder) {
    SetOption(options_, "output", "jpeg_mode", mode);
    options_.SetText(Control::e_dir, folder);
    const BatchResult result = RunBatch({source}, options_, host);
    EXPECT_EQ(result.written.size(), 1u);
    return result.written.empty() ? std::string() : result.written[0];
  };
  std::map<std::string, std::string> reencoded = MetadataTags(run("0", dir_ + "/full"));
  std::map<std::string, std::string> kept = MetadataTags(run("1", dir_ + "/kept"));
  EXPECT_EQ(host.note, "") << "the kept coding did not apply";
  // IFD0 Artist must vanish only when metadata is "0"; the other choices keep it.
  ASSERT_EQ(kept.count("[IFD0] Artist"), std::string(GetParam().metadata) == "0" ? 0u : 1u);
  // Stripped, the re-encode turns the pixels into sRGB and drops the
  // profile; the kept coding cannot, so it keeps the profile with them.
  if (std::string(GetParam().metadata) == "0") {
    EXPECT_EQ(kept["[ICC_Profile] ProfileDescription"], "Artifex Software A98 ICC Profile");
    // Once checked, the profile name is removed, so the remaining tags must match the re-encode
    // exactly.
    kept.erase("[ICC_Profile] ProfileDescription");
  }
  EXPECT_EQ(kept, reencoded);
}

INSTANTIATE_TEST_SUITE_P(Choices, KeepJpegMetadataTest,
                         ::testing::Values(MetadataCase{"KeepAllAsStored", "1", "0"},
                                           MetadataCase{"WithoutGpsAsStored", "2", "0"},
                                           MetadataCase{"StrippedAsStored", "0", "0"},
                                           MetadataCase{"KeepAllTurnedUpright", "1", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged coded data: the kept coding either leaves the file to the
// re-encode or reads every block as libjpeg reads it, so the blocks it did
// not mark are libjpeg's reading of the damaged source.
TEST_F(KeepJpegCodingTest, DamagedDataIsReadAsLibjpegReadsItOrFallsBack) {
  // Text at index 4 and the picture at index 0 leave many blocks outside the marks to compare.
  options_.SetItemIndex(Control::rg_word, 4);
  options_.SetItemIndex(Control::rg_image, 0);
  int kept = 0, fellBack = 0;
  // With and without restart markers, 30 damaged copies each.
  for (const int restartRows : {0, 1}) {
    const Bytes good = MakeJpeg({"damaged", 200, 150, false, 2, 2, false, restartRows});
    std::size_t scan = 0;
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] == 0xDA) scan = i + 14;  // past a three-component scan header
    ASSERT_GT(scan, 0u);
    // A fixed seed with a linear congruential step makes the damage the same on every run.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 30; ++round) {
      Bytes bad = good;
      for (int hit = 0; hit < 1 + round % 3; ++hit) {
        seed = seed * 1664525u + 1013904223u;
        // Positions run from the scan data to two bytes before the end, so the end-of-image marker
        // is never hit. Each hit flips one bit, and the rounds cycle through one to three hits.
        const std::size_t at = scan + (seed >> 8) % (bad.size() - 2 - scan);
        bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1u << (seed % 8)));
      }
      std::string reason;
      const auto result = MarkKeepingJpegCoding(Write("damaged.jpg", bad), options_, reason);
      Coding source;
      // Declining is allowed; only the files that were kept are checked.
      if (!result) {
        ++fellBack;
        continue;
      }
      ++kept;
      // A kept file must come from a source that libjpeg can read at all.
      ASSERT_TRUE(TryReadCoding(bad, source)) << "kept a file libjpeg cannot read, round " << round;
      const Coding out = ReadCoding(*result);
      const Cover cover{WatermarkFootprint(200, 150, options_)};
      for (int ci = 0; ci < 3; ++ci) {
        // The defaults give 4:2:0, so luma blocks span 8 pixels and chroma blocks 16.
        const int bw = ci == 0 ? 8 : 16, bh = bw;
        for (std::size_t r = 0; r < source.blocks[ci].size(); ++r) {
          for (int b = 0; b < source.blockCols[ci]; ++b) {
            const int x = b * bw, y = static_cast<int>(r) * bh;
            if (cover.Holds(x, y, x + bw, y + bh)) continue;
            const auto first = static_cast<std::ptrdiff_t>(b) * 64;
            ASSERT_TRUE(std::equal(source.blocks[ci][r].begin() + first, source.blocks[ci][r].begin() + first + 64,
                                   out.blocks[ci][r].begin() + first))
                << "round " << round << " restarts " << restartRows << " component " << ci << " block " << b << ", "
                << r;
          }
        }
      }
    }
  }
  // Both outcomes must occur across the rounds, so the damage reaches the fallback as well as the
  // reading.
  EXPECT_GT(kept, 0);
  EXPECT_GT(fellBack, 0);
}

TEST_F(KeepJpegCodingTest, OffByDefault) {
  MemoryOptionSet defaults;
  // The mode is off in default options, so no file takes this path unless it is turned on.
  EXPECT_FALSE(defaults.ckb_jpeg_mode());
  EXPECT_FALSE(WantsKeptJpegCoding("/a/b.jpg", ".jpg", defaults));
  // With the mode on, a ".JPEG" source qualifies for ".jpg" output whatever its case, while a PNG
  // source or PNG output does not.
  EXPECT_TRUE(WantsKeptJpegCoding("/a/b.JPEG", ".jpg", options_));
  EXPECT_FALSE(WantsKeptJpegCoding("/a/b.png", ".jpg", options_));
  EXPECT_FALSE(WantsKeptJpegCoding("/a/b.jpg", ".png", options_));
}

}  // namespace
}  // namespace sg
