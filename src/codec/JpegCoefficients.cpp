// libjpeg's error exit longjmps, so every sequence of libjpeg calls sits in a
// plain function whose frame owns nothing with a destructor; it reports
// failure by its result and the text travels out in the error manager.
#include "codec/JpegCoefficients.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "codec/Decoders.h"
#include "codec/JpegErrors.h"
#include "codec/JpegScan.h"

namespace sg {

namespace {

// As the decoder: a real progressive file has a few dozen scans.
constexpr int kMaxScans = 1000;

using ErrorManager = codec::JpegErrors;

// Compressed bytes into a growing vector.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<std::uint8_t>* out;
};

void InitVector(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(std::max<std::size_t>(d->out->capacity(), 1 << 16));
  d->pub.next_output_byte = d->out->data();
  d->pub.free_in_buffer = d->out->size();
}

boolean GrowVector(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = d->out->size();
  d->out->resize(used * 2);
  d->pub.next_output_byte = d->out->data() + used;
  d->pub.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void TermVector(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

void UseVector(jpeg_compress_struct& c, VectorDestination& dest, std::vector<std::uint8_t>* out) {
  dest.pub.init_destination = InitVector;
  dest.pub.empty_output_buffer = GrowVector;
  dest.pub.term_destination = TermVector;
  dest.out = out;
  c.dest = &dest.pub;
}

// Records each scan's components and spectral selection as libjpeg reads it,
// so a progressive picture is written with its own scan script.
struct ScanRecorder {
  jpeg_progress_mgr pub;
  std::vector<jpeg_scan_info>* scans;
  int lastScan;
  ErrorManager* err;
};

void RecordScan(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* r = reinterpret_cast<ScanRecorder*>(cinfo->progress);
  if (d->input_scan_number > kMaxScans) {
    std::snprintf(r->err->message, sizeof r->err->message, "JPEG file has more than %d scans", kMaxScans);
    std::longjmp(r->err->jump, 1);
  }
  if (d->input_scan_number == r->lastScan || d->comps_in_scan <= 0) return;
  r->lastScan = d->input_scan_number;
  jpeg_scan_info scan{};
  scan.comps_in_scan = d->comps_in_scan;
  for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
    scan.component_index[i] = d->cur_comp_info[i]->component_index;
  scan.Ss = d->Ss;
  scan.Se = d->Se;
  scan.Ah = d->Ah;
  scan.Al = d->Al;
  r->scans->push_back(scan);
}

}  // namespace

struct JpegCoefficients::State {
  std::vector<std::uint8_t> file;
  jpeg_decompress_struct d{};
  ErrorManager err{};
  ScanRecorder recorder{};
  std::vector<jpeg_scan_info> scans;
  jvirt_barray_ptr* coefs = nullptr;
  // Every block row of libjpeg's arrays, per component: they all stay in
  // memory, so the rows are fetched once, where libjpeg may report errors.
  std::vector<std::vector<JBLOCKROW>> rows;
  bool created = false;
  // Symbols the blocks coded again need from each Huffman table, by number;
  // DC differences of their neighbours change too, so any DC table in use
  // must hold every category.
  std::array<std::array<bool, 256>, NUM_HUFF_TBLS> acNeeded{};
  std::array<bool, NUM_HUFF_TBLS> dcUsed{};
  // The picture's size, after any turn; the output's, after any crop.
  int width = 0;
  int height = 0;
  int outWidth = 0;
  int outHeight = 0;
  // Turned upright: the coefficients live in `planes` (libjpeg's arrays keep
  // the stored ones), with rows and columns swapped when transposed.
  bool transposed = false;
  bool turned = false;
  struct Plane {
    JDIMENSION cols = 0, rows = 0;
    std::vector<JCOEF> coefs;  // DCTSIZE2 per block, row by row
    JBLOCKROW Row(JDIMENSION r) { return reinterpret_cast<JBLOCKROW>(coefs.data() + std::size_t{r} * cols * DCTSIZE2); }
  };
  std::vector<Plane> planes;
  // A sequential picture whose blocks are only marked: its scan walked, with
  // the coefficients of the marked MCU rows only, instead of libjpeg's arrays.
  std::unique_ptr<codec::SequentialScan> scan;
  std::size_t dataStart = 0;  // of the scan's entropy-coded data in `file`
  std::array<codec::HuffmanCodes, NUM_HUFF_TBLS> dcCodes{}, acCodes{};

  ~State() {
    if (created) jpeg_destroy_decompress(&d);
  }
};

namespace {

using State = JpegCoefficients::State;

bool ReadHeader(State* s) {
  s->d.err = &s->err.pub;
  codec::InitJpegErrors(s->err);
  if (setjmp(s->err.jump)) return false;
  jpeg_create_decompress(&s->d);
  s->created = true;
  s->d.mem->max_memory_to_use = 2000L * 1024 * 1024;
  s->recorder.pub.progress_monitor = RecordScan;
  s->recorder.scans = &s->scans;
  s->recorder.lastScan = 0;
  s->recorder.err = &s->err;
  s->d.progress = &s->recorder.pub;
  jpeg_mem_src(&s->d, s->file.data(), static_cast<unsigned long>(s->file.size()));
  jpeg_read_header(&s->d, TRUE);
  return true;
}

bool ReadCoefficients(State* s) {
  if (setjmp(s->err.jump)) return false;
  s->coefs = jpeg_read_coefficients(&s->d);
  if (s->coefs == nullptr) return false;
  s->rows.resize(static_cast<std::size_t>(s->d.num_components));
  for (int ci = 0; ci < s->d.num_components; ++ci) {
    const jpeg_component_info& comp = s->d.comp_info[ci];
    // As libjpeg sizes the arrays: whole MCUs of the component.
    const JDIMENSION count = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
    std::vector<JBLOCKROW>& rows = s->rows[static_cast<std::size_t>(ci)];
    rows.resize(count);
    for (JDIMENSION r = 0; r < count; ++r)
      rows[r] = (*s->d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s->d), s->coefs[ci], r, 1, TRUE)[0];
  }
  return true;
}

// Sampling factors as the picture now stands (swapped when transposed).
int HSamp(const State* s, int ci) {
  const jpeg_component_info& c = s->d.comp_info[ci];
  return s->transposed ? c.v_samp_factor : c.h_samp_factor;
}
int VSamp(const State* s, int ci) {
  const jpeg_component_info& c = s->d.comp_info[ci];
  return s->transposed ? c.h_samp_factor : c.v_samp_factor;
}
int HMax(const State* s) { return s->transposed ? s->d.max_v_samp_factor : s->d.max_h_samp_factor; }
int VMax(const State* s) { return s->transposed ? s->d.max_h_samp_factor : s->d.max_v_samp_factor; }

// Quantization step k (natural order) of table `t` as the picture now stands.
UINT16 QuantStep(const State* s, int t, int k) {
  return s->d.quant_tbl_ptrs[t]->quantval[s->transposed ? (k % 8) * 8 + k / 8 : k];
}

// A zero step decodes (to nothing) but cannot code a block again.
bool QuantStepsUsable(const State* s) {
  for (int ci = 0; ci < s->d.num_components; ++ci) {
    const int t = s->d.comp_info[ci].quant_tbl_no;
    if (t < 0 || t >= NUM_QUANT_TBLS || s->d.quant_tbl_ptrs[t] == nullptr) continue;  // libjpeg reports it
    for (int k = 0; k < DCTSIZE2; ++k)
      if (s->d.quant_tbl_ptrs[t]->quantval[k] == 0) return false;
  }
  return true;
}

struct Geometry {
  int hMax, vMax;  // largest sampling factors
  int mcuW, mcuH;  // pixels per MCU
};

Geometry GeometryOf(const State* s) {
  const int h = s->d.num_components == 1 ? 1 : HMax(s);
  const int v = s->d.num_components == 1 ? 1 : VMax(s);
  return {h, v, 8 * h, 8 * v};
}

// Blocks of component `c` over `pixels` pixels of the picture, rounded up to
// whole blocks and to the component's share of an MCU.
JDIMENSION BlocksOver(int pixels, int samp, int sampMax) {
  const long blocks = (static_cast<long>(pixels) * samp + 8L * sampMax - 1) / (8L * sampMax);
  return static_cast<JDIMENSION>((blocks + samp - 1) / samp * samp);
}

// Blocks that hold picture, without the padding to the component's share of
// an MCU.
JDIMENSION BlocksHolding(int pixels, int samp, int sampMax) {
  return static_cast<JDIMENSION>((static_cast<long>(pixels) * samp + 8L * sampMax - 1) / (8L * sampMax));
}

// Block row `r` of component `ci`, wherever the coefficients now live.
JBLOCKROW RowOf(State* s, int ci, JDIMENSION r) {
  if (!s->planes.empty()) {
    State::Plane& p = s->planes[static_cast<std::size_t>(ci)];
    return p.Row(r);
  }
  if (s->scan) return reinterpret_cast<JBLOCKROW>(s->scan->Row(ci, static_cast<int>(r)));
  return s->rows[static_cast<std::size_t>(ci)][r];
}

// The source's frame parameters as the picture now stands: size, sampling
// and (transposed with the blocks) quantization tables.
void CopyFrame(State* s, jpeg_compress_struct& c, int width, int height) {
  jpeg_copy_critical_parameters(&s->d, &c);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  for (int ci = 0; ci < s->d.num_components; ++ci) {
    c.comp_info[ci].h_samp_factor = HSamp(s, ci);
    c.comp_info[ci].v_samp_factor = VSamp(s, ci);
  }
  for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
    if (s->d.quant_tbl_ptrs[t] == nullptr || c.quant_tbl_ptrs[t] == nullptr) continue;
    for (int k = 0; k < DCTSIZE2; ++k) c.quant_tbl_ptrs[t]->quantval[k] = QuantStep(s, t, k);
  }
}

// Per component. Frames that libjpeg may longjmp out of hold nothing with a
// destructor, so these are plain arrays.
using Dimensions = std::array<JDIMENSION, MAX_COMPONENTS>;

// Virtual arrays of `c` holding our blocks over `cols` x `rows` per
// component, filled by `fill(ci, row, to)`.
template <typename Fill>
jvirt_barray_ptr* ArraysFor(State* s, jpeg_compress_struct& c, const Dimensions& cols, const Dimensions& rows,
                            Fill fill) {
  auto* arrays = static_cast<jvirt_barray_ptr*>((*c.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                                                      sizeof(jvirt_barray_ptr) * MAX_COMPONENTS));
  for (int ci = 0; ci < s->d.num_components; ++ci)
    arrays[ci] = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE,
                                               cols[static_cast<std::size_t>(ci)], rows[static_cast<std::size_t>(ci)],
                                               static_cast<JDIMENSION>(VSamp(s, ci)));
  (*c.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&c));
  for (int ci = 0; ci < s->d.num_components; ++ci) {
    for (JDIMENSION r = 0; r < rows[static_cast<std::size_t>(ci)]; ++r)
      fill(ci, r, (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), arrays[ci], r, 1, TRUE)[0]);
  }
  return arrays;
}

// The coefficients of `area` as a small sequential JPEG of their own.
bool WriteAreaFile(State* s, const TRect* area, ErrorManager* err, VectorDestination* dest,
                   std::vector<std::uint8_t>* out) {
  jpeg_compress_struct c;
  std::memset(&c, 0, sizeof c);
  c.err = &err->pub;
  codec::InitJpegErrors(*err);
  if (setjmp(err->jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  UseVector(c, *dest, out);
  CopyFrame(s, c, area->Width(), area->Height());
  c.optimize_coding = FALSE;
  const Geometry g = GeometryOf(s);
  // Arrays are sized as libjpeg sizes them: by the file's own sampling
  // factors, which a grey picture may give as other than 1 x 1.
  const int n = s->d.num_components;
  Dimensions cols{}, rows{}, bx0{}, by0{}, used{}, usedRows{};
  for (int ci = 0; ci < n; ++ci) {
    const auto i = static_cast<std::size_t>(ci);
    const int hs = HSamp(s, ci), vs = VSamp(s, ci);
    cols[i] = BlocksOver(area->Width(), hs, HMax(s));
    rows[i] = BlocksOver(area->Height(), vs, VMax(s));
    bx0[i] = static_cast<JDIMENSION>(area->left / g.mcuW * (n == 1 ? 1 : hs));
    by0[i] = static_cast<JDIMENSION>(area->top / g.mcuH * (n == 1 ? 1 : vs));
    used[i] = std::min(cols[i], BlocksOver(s->width, hs, HMax(s)) - bx0[i]);
    usedRows[i] = std::min(rows[i], BlocksOver(s->height, vs, VMax(s)) - by0[i]);
  }
  jvirt_barray_ptr* arrays = ArraysFor(s, c, cols, rows, [&](int ci, JDIMENSION r, JBLOCKROW to) {
    const auto i = static_cast<std::size_t>(ci);
    if (r < usedRows[i]) std::memcpy(to, RowOf(s, ci, by0[i] + r) + bx0[i], used[i] * sizeof(JBLOCK));
  });
  jpeg_write_coefficients(&c, arrays);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// `marked` (24-bit rows) as a small JPEG coded with the picture's own
// colour space, sampling and quantization tables.
bool WritePixelsFile(State* s, const TBitmap* marked, ErrorManager* err, VectorDestination* dest,
                     std::vector<std::uint8_t>* out) {
  jpeg_compress_struct c;
  std::memset(&c, 0, sizeof c);
  c.err = &err->pub;
  codec::InitJpegErrors(*err);
  if (setjmp(err->jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  UseVector(c, *dest, out);
  c.image_width = static_cast<JDIMENSION>(marked->Width());
  c.image_height = static_cast<JDIMENSION>(marked->Height());
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, s->d.jpeg_color_space);
  for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
    if (s->d.quant_tbl_ptrs[i] == nullptr) continue;
    if (c.quant_tbl_ptrs[i] == nullptr)
      c.quant_tbl_ptrs[i] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&c));
    for (int k = 0; k < DCTSIZE2; ++k) c.quant_tbl_ptrs[i]->quantval[k] = QuantStep(s, i, k);
    c.quant_tbl_ptrs[i]->sent_table = FALSE;
  }
  for (int ci = 0; ci < s->d.num_components; ++ci) {
    c.comp_info[ci].component_id = s->d.comp_info[ci].component_id;
    c.comp_info[ci].h_samp_factor = HSamp(s, ci);
    c.comp_info[ci].v_samp_factor = VSamp(s, ci);
    c.comp_info[ci].quant_tbl_no = s->d.comp_info[ci].quant_tbl_no;
  }
  c.dct_method = JDCT_ISLOW;
  c.optimize_coding = FALSE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(marked->ScanLine(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// Zigzag position k to natural (row-major) index.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int BitCount(int v) {
  unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
  int n = 0;
  while (a != 0) {
    ++n;
    a >>= 1;
  }
  return n;
}

// Marks the AC symbols a sequential scan codes for `block`.
void NoteAcSymbols(const JCOEF* block, std::array<bool, 256>& needed) {
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = block[kZigzag[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) needed[0xF0] = true;
    needed[static_cast<std::size_t>((run << 4) | BitCount(v))] = true;
    run = 0;
  }
  if (run > 0) needed[0x00] = true;
}

bool TableHas(const JHUFF_TBL* table, const std::array<bool, 256>& needed) {
  if (table == nullptr) return false;
  std::array<bool, 256> has{};
  int count = 0;
  for (int len = 1; len <= 16; ++len) count += table->bits[len];
  for (int i = 0; i < count && i < 256; ++i) has[table->huffval[i]] = true;
  for (std::size_t sym = 0; sym < 256; ++sym)
    if (needed[sym] && !has[sym]) return false;
  return true;
}

// Reads the coefficients of `data` (a file WritePixelsFile made) and copies
// the blocks that `wanted` marks into the picture at block offsets per
// component.
struct BlockCopy {
  const std::vector<std::vector<std::uint8_t>>* wanted;  // per component, row by row
  const std::vector<JDIMENSION>* cols;
  const std::vector<JDIMENSION>* rows;
  std::vector<JDIMENSION> bx0, by0;
};

bool CopyRecodedBlocks(State* s, const std::vector<std::uint8_t>* data, const BlockCopy* copy, ErrorManager* err) {
  jpeg_decompress_struct d;
  std::memset(&d, 0, sizeof d);
  d.err = &err->pub;
  codec::InitJpegErrors(*err);
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data->data(), static_cast<unsigned long>(data->size()));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* recoded = jpeg_read_coefficients(&d);
  for (int ci = 0; ci < s->d.num_components; ++ci) {
    const std::vector<std::uint8_t>& wanted = (*copy->wanted)[static_cast<std::size_t>(ci)];
    const JDIMENSION cols = (*copy->cols)[static_cast<std::size_t>(ci)];
    const JDIMENSION rows = (*copy->rows)[static_cast<std::size_t>(ci)];
    for (JDIMENSION r = 0; r < rows; ++r) {
      const std::uint8_t* flags = wanted.data() + static_cast<std::size_t>(r) * cols;
      if (std::find(flags, flags + cols, 1) == flags + cols) continue;
      JBLOCKARRAY from = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), recoded[ci], r, 1, FALSE);
      JBLOCKROW to = RowOf(s, ci, copy->by0[static_cast<std::size_t>(ci)] + r);
      const jpeg_component_info& comp = s->d.comp_info[ci];
      for (JDIMENSION b = 0; b < cols; ++b) {
        if (!flags[b]) continue;
        std::memcpy(to[copy->bx0[static_cast<std::size_t>(ci)] + b], from[0][b], sizeof(JBLOCK));
        if (s->scan)
          s->scan->MarkRecoded(ci, static_cast<int>(copy->bx0[static_cast<std::size_t>(ci)] + b),
                               static_cast<int>(copy->by0[static_cast<std::size_t>(ci)] + r));
        if (comp.ac_tbl_no >= 0 && comp.ac_tbl_no < NUM_HUFF_TBLS)
          NoteAcSymbols(from[0][b], s->acNeeded[static_cast<std::size_t>(comp.ac_tbl_no)]);
        if (comp.dc_tbl_no >= 0 && comp.dc_tbl_no < NUM_HUFF_TBLS)
          s->dcUsed[static_cast<std::size_t>(comp.dc_tbl_no)] = true;
      }
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

void CopyHuffmanTables(const jpeg_decompress_struct& d, jpeg_compress_struct& c) {
  const auto copy = [&c](JHUFF_TBL* from, JHUFF_TBL*& to) {
    if (from == nullptr) return;
    if (to == nullptr) to = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&c));
    std::memcpy(to->bits, from->bits, sizeof to->bits);
    std::memcpy(to->huffval, from->huffval, sizeof to->huffval);
    to->sent_table = FALSE;
  };
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    copy(d.dc_huff_tbl_ptrs[i], c.dc_huff_tbl_ptrs[i]);
    copy(d.ac_huff_tbl_ptrs[i], c.ac_huff_tbl_ptrs[i]);
  }
  for (int ci = 0; ci < d.num_components; ++ci) {
    c.comp_info[ci].dc_tbl_no = d.comp_info[ci].dc_tbl_no;
    c.comp_info[ci].ac_tbl_no = d.comp_info[ci].ac_tbl_no;
  }
}

struct EncodeJob {
  const std::vector<JpegSegment>* segments;
  bool jfif;
  bool ownTables;  // the picture's Huffman tables, else optimal ones
  int code;        // libjpeg's message code on failure
};

bool WriteFile(State* s, EncodeJob* job, ErrorManager* err, VectorDestination* dest, std::vector<std::uint8_t>* out) {
  jpeg_compress_struct c;
  std::memset(&c, 0, sizeof c);
  c.err = &err->pub;
  codec::InitJpegErrors(*err);
  if (setjmp(err->jump)) {
    job->code = err->pub.msg_code;
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  UseVector(c, *dest, out);
  CopyFrame(s, c, s->outWidth, s->outHeight);
  c.restart_interval = s->d.restart_interval;
  c.write_JFIF_header = job->jfif ? TRUE : FALSE;
  c.write_Adobe_marker = FALSE;
  const bool ownScript = s->scans.size() > 1 && static_cast<int>(s->scans.size()) == s->d.input_scan_number;
  if (ownScript) {
    c.scan_info = s->scans.data();
    c.num_scans = static_cast<int>(s->scans.size());
    c.optimize_coding = TRUE;
  } else if (s->d.progressive_mode) {
    jpeg_simple_progression(&c);
    c.optimize_coding = TRUE;
  } else if (job->ownTables) {
    CopyHuffmanTables(s->d, c);
    c.optimize_coding = FALSE;
  } else {
    c.optimize_coding = TRUE;
  }
  jvirt_barray_ptr* arrays = s->coefs;
  if (!s->planes.empty()) {
    Dimensions cols{}, rows{};
    for (std::size_t i = 0; i < s->planes.size() && i < cols.size(); ++i) {
      cols[i] = s->planes[i].cols;
      rows[i] = s->planes[i].rows;
    }
    arrays = ArraysFor(s, c, cols, rows, [&](int ci, JDIMENSION r, JBLOCKROW to) {
      std::memcpy(to, RowOf(s, ci, r), cols[static_cast<std::size_t>(ci)] * sizeof(JBLOCK));
    });
  }
  jpeg_write_coefficients(&c, arrays);
  for (const JpegSegment& segment : *job->segments)
    jpeg_write_marker(&c, segment.marker, segment.data.data(), static_cast<unsigned>(segment.data.size()));
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

[[noreturn]] void Fail(const ErrorManager& err, const char* otherwise) {
  throw EInvalidGraphic(err.message[0] ? err.message : otherwise);
}

}  // namespace

JpegCoefficients::JpegCoefficients(std::vector<std::uint8_t> file) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file = std::move(file);
  if (!ReadHeader(&s)) Fail(s.err, "JPEG image is not valid");
  codec::CheckSize(s.d.image_width, s.d.image_height);
  if (s.d.arith_code) {
    unsupported_ = "it is arithmetic-coded";
  } else if (s.d.data_precision != 8) {
    unsupported_ = "it has " + std::to_string(s.d.data_precision) + "-bit samples";
  } else if (!((s.d.jpeg_color_space == JCS_YCbCr && s.d.num_components == 3) ||
               (s.d.jpeg_color_space == JCS_GRAYSCALE && s.d.num_components == 1))) {
    unsupported_ = "its colour space is neither YCbCr nor grey";
  } else if (!QuantStepsUsable(&s)) {
    unsupported_ = "a quantization table has a zero step";
  }
  if (!unsupported_.empty()) return;
  s.width = s.outWidth = static_cast<int>(s.d.image_width);
  s.height = s.outHeight = static_cast<int>(s.d.image_height);
}

// Every coefficient through libjpeg; blocks already coded again in walked
// rows go along.
void JpegCoefficients::ReadAll() const {
  State& s = *state_;
  if (s.coefs != nullptr) return;
  if (!ReadCoefficients(&s)) Fail(s.err, "JPEG image is not valid");
  if (!s.scan) return;
  for (int ci = 0; ci < s.d.num_components; ++ci) {
    std::vector<JBLOCKROW>& rows = s.rows[static_cast<std::size_t>(ci)];
    const JDIMENSION cols = BlocksOver(s.width, HSamp(&s, ci), HMax(&s));
    for (JDIMENSION r = 0; r < rows.size(); ++r)
      if (const std::int16_t* kept = s.scan->Row(ci, static_cast<int>(r)))
        std::memcpy(rows[r], kept, cols * sizeof(JBLOCK));
  }
  s.scan.reset();
}

void JpegCoefficients::Prepare(const std::vector<TRect>& areas) const {
  State& s = *state_;
  if (s.coefs != nullptr || s.scan) return;
  const jpeg_decompress_struct& d = s.d;
  const Geometry g = GeometryOf(&s);
  // One sequential scan with every component, and nothing turned or cropped.
  bool walk = !d.progressive_mode && d.comps_in_scan == d.num_components && s.planes.empty() && s.outWidth == s.width &&
              s.outHeight == s.height;
  if (d.num_components == 1) walk = walk && d.comp_info[0].h_samp_factor == 1 && d.comp_info[0].v_samp_factor == 1;
  codec::ScanLayout layout;
  if (walk) {
    layout.mcusPerRow = (s.width + g.mcuW - 1) / g.mcuW;
    layout.mcuRows = (s.height + g.mcuH - 1) / g.mcuH;
    layout.restartInterval = d.restart_interval;
    for (int i = 0; i < d.comps_in_scan; ++i) {
      const jpeg_component_info& comp = *d.cur_comp_info[i];
      layout.components.push_back(
          codec::ScanComponent{comp.component_index, d.num_components == 1 ? 1 : comp.h_samp_factor,
                               d.num_components == 1 ? 1 : comp.v_samp_factor, comp.dc_tbl_no, comp.ac_tbl_no});
    }
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
      const auto i = static_cast<std::size_t>(t);
      if (const JHUFF_TBL* table = d.dc_huff_tbl_ptrs[t]) {
        std::memcpy(s.dcCodes[i].bits.data(), table->bits, 17);
        std::memcpy(s.dcCodes[i].values.data(), table->huffval, 256);
        layout.dc[i] = &s.dcCodes[i];
      }
      if (const JHUFF_TBL* table = d.ac_huff_tbl_ptrs[t]) {
        std::memcpy(s.acCodes[i].bits.data(), table->bits, 17);
        std::memcpy(s.acCodes[i].values.data(), table->huffval, 256);
        layout.ac[i] = &s.acCodes[i];
      }
    }
  }
  if (walk) {
    std::vector<bool> wanted(static_cast<std::size_t>(layout.mcuRows), false);
    for (const TRect& a : areas) {
      for (int row = std::max(0, a.top / g.mcuH); row < std::min(layout.mcuRows, (a.bottom + g.mcuH - 1) / g.mcuH);
           ++row)
        wanted[static_cast<std::size_t>(row)] = true;
    }
    const std::size_t start = static_cast<std::size_t>(d.src->next_input_byte - s.file.data());
    auto scan = std::make_unique<codec::SequentialScan>();
    if (start <= s.file.size() && scan->Walk(s.file.data() + start, s.file.size() - start, layout, wanted)) {
      s.scan = std::move(scan);
      s.dataStart = start;
      return;
    }
  }
  ReadAll();
}

TBitmap DecodeJpegFile(const std::vector<std::uint8_t>& file) {
  TBitmap bmp;
  codec::DecodeJpeg(file, bmp);
  return bmp;
}

std::unique_ptr<JpegCoefficients> JpegCoefficients::ReadFile(const std::string& path) {
  return std::make_unique<JpegCoefficients>(codec::ReadWholeFile(path));
}

JpegCoefficients::~JpegCoefficients() = default;

int JpegCoefficients::Width() const { return state_->width; }
int JpegCoefficients::Height() const { return state_->height; }
int JpegCoefficients::McuWidth() const { return GeometryOf(state_.get()).mcuW; }
int JpegCoefficients::McuHeight() const { return GeometryOf(state_.get()).mcuH; }
bool JpegCoefficients::Grey() const { return state_->d.num_components == 1; }
bool JpegCoefficients::Progressive() const { return state_->d.progressive_mode != 0; }
int JpegCoefficients::RestartInterval() const { return static_cast<int>(state_->d.restart_interval); }
const std::vector<std::uint8_t>& JpegCoefficients::File() const { return state_->file; }

// Read, and holding the rows of `area`.
void JpegCoefficients::Need(const TRect& area) const {
  State& s = *state_;
  if (s.coefs == nullptr && !s.scan) ReadAll();
  if (!s.scan) return;
  const Geometry g = GeometryOf(&s);
  for (int ci = 0; ci < s.d.num_components; ++ci) {
    const int vs = s.d.num_components == 1 ? 1 : VSamp(&s, ci);
    for (int row = area.top / g.mcuH * vs; row < (area.bottom + g.mcuH - 1) / g.mcuH * vs; ++row)
      if (s.scan->Row(ci, row) == nullptr) return ReadAll();
  }
}

TBitmap JpegCoefficients::DecodeArea(const TRect& area) const {
  Need(area);
  auto err = std::make_unique<ErrorManager>();
  VectorDestination dest{};
  std::vector<std::uint8_t> bytes;
  if (!WriteAreaFile(state_.get(), &area, err.get(), &dest, &bytes)) Fail(*err, "JPEG area cannot be written");
  TBitmap pixels;
  codec::DecodeJpeg(bytes, pixels);
  return pixels;
}

int JpegCoefficients::Recode(const TRect& area, const TBitmap& marked, const std::vector<std::uint8_t>& changed) {
  Need(area);
  State& s = *state_;
  const Geometry g = GeometryOf(&s);
  const int n = s.d.num_components;
  std::vector<std::vector<std::uint8_t>> wanted(static_cast<std::size_t>(n));
  std::vector<JDIMENSION> cols(static_cast<std::size_t>(n)), rows(static_cast<std::size_t>(n));
  BlockCopy copy{&wanted, &cols, &rows, std::vector<JDIMENSION>(static_cast<std::size_t>(n)),
                 std::vector<JDIMENSION>(static_cast<std::size_t>(n))};
  const int w = area.Width(), h = area.Height();
  int count = 0;
  for (int ci = 0; ci < n; ++ci) {
    const auto i = static_cast<std::size_t>(ci);
    const int hs = n == 1 ? 1 : HSamp(&s, ci);
    const int vs = n == 1 ? 1 : VSamp(&s, ci);
    const int bw = 8 * g.hMax / hs, bh = 8 * g.vMax / vs;  // pixels under one block
    cols[i] = static_cast<JDIMENSION>((w + bw - 1) / bw);
    rows[i] = static_cast<JDIMENSION>((h + bh - 1) / bh);
    copy.bx0[i] = static_cast<JDIMENSION>(area.left / g.mcuW * hs);
    copy.by0[i] = static_cast<JDIMENSION>(area.top / g.mcuH * vs);
    wanted[i].assign(static_cast<std::size_t>(cols[i]) * rows[i], 0);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* line = changed.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (!line[x]) continue;
        std::uint8_t& flag = wanted[i][static_cast<std::size_t>(y / bh) * cols[i] + static_cast<std::size_t>(x / bw)];
        count += flag == 0 ? 1 : 0;
        flag = 1;
      }
    }
  }
  if (count == 0) return 0;
  // Tables may change between the scans of a damaged file.
  if (!QuantStepsUsable(&s)) throw EInvalidGraphic("JPEG quantization table has a zero step");
  auto err = std::make_unique<ErrorManager>();
  VectorDestination dest{};
  std::vector<std::uint8_t> bytes;
  if (!WritePixelsFile(&s, &marked, err.get(), &dest, &bytes)) Fail(*err, "JPEG area cannot be coded");
  if (!CopyRecodedBlocks(&s, &bytes, &copy, err.get())) Fail(*err, "JPEG area cannot be coded");
  return count;
}

bool JpegCoefficients::TurnUpright(int orientation) {
  State& s = *state_;
  ReadAll();
  if (orientation < 2 || orientation > 8 || !s.planes.empty()) return orientation < 2 || orientation > 8;
  const bool transpose = orientation >= 5;
  const bool flipH = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  const bool flipV = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  const int storedW = s.width, storedH = s.height;
  s.transposed = transpose;
  const int W = transpose ? storedH : storedW, H = transpose ? storedW : storedH;
  const Geometry g = GeometryOf(&s);
  // A mirrored edge that is not a whole MCU would land inside the picture.
  if ((flipH && W % g.mcuW != 0) || (flipV && H % g.mcuH != 0)) {
    s.transposed = false;
    return false;
  }
  const int n = s.d.num_components;
  std::vector<State::Plane> planes(static_cast<std::size_t>(n));
  for (int ci = 0; ci < n; ++ci) {
    State::Plane& p = planes[static_cast<std::size_t>(ci)];
    const int hs = HSamp(&s, ci), vs = VSamp(&s, ci);
    p.cols = BlocksOver(W, hs, HMax(&s));
    p.rows = BlocksOver(H, vs, VMax(&s));
    p.coefs.resize(std::size_t{p.cols} * p.rows * DCTSIZE2);
    const JDIMENSION realCols = BlocksHolding(W, hs, HMax(&s)), realRows = BlocksHolding(H, vs, VMax(&s));
    // The stored rows, all in memory (libjpeg has no backing store here).
    const JDIMENSION storedRows = transpose ? p.cols : p.rows;
    std::vector<JBLOCKROW> stored(storedRows);
    for (JDIMENSION r = 0; r < storedRows; ++r) stored[r] = RowOf(&s, ci, r);
    for (JDIMENSION y = 0; y < p.rows; ++y) {
      const JDIMENSION fy = flipV && y < realRows ? realRows - 1 - y : y;
      for (JDIMENSION x = 0; x < p.cols; ++x) {
        const JDIMENSION fx = flipH && x < realCols ? realCols - 1 - x : x;
        const JCOEF* from = transpose ? stored[fx][fy] : stored[fy][fx];
        JCOEF* to = p.Row(y)[x];
        // Mirroring negates the odd frequencies along its axis.
        for (int k = 0; k < DCTSIZE2; ++k) {
          const int u = k % 8, v = k / 8;
          int value = from[transpose ? u * 8 + v : k];
          if ((flipH && (u & 1)) != (flipV && (v & 1))) value = -value;
          to[k] = static_cast<JCOEF>(value);
        }
      }
    }
  }
  s.planes = std::move(planes);
  s.width = s.outWidth = W;
  s.height = s.outHeight = H;
  s.turned = true;
  return true;
}

void JpegCoefficients::Crop(int width, int height) {
  ReadAll();
  state_->outWidth = std::clamp(width, 1, Width());
  state_->outHeight = std::clamp(height, 1, Height());
}

// The encoder does not check that a table holds a symbol (a missing one
// would be coded in zero bits), so the picture's own tables are kept only
// when they hold every symbol the blocks coded again use. Tables that were
// fitted to the picture often lack some; optimal tables are made then.
bool JpegCoefficients::OwnTablesCodeEverything() const {
  const State& s = *state_;
  std::array<bool, 256> allCategories{};
  for (std::size_t c = 0; c <= 11; ++c) allCategories[c] = true;
  for (std::size_t t = 0; t < NUM_HUFF_TBLS; ++t) {
    if (s.dcUsed[t] && !TableHas(s.d.dc_huff_tbl_ptrs[t], allCategories)) return false;
    if (!TableHas(s.d.ac_huff_tbl_ptrs[t], s.acNeeded[t]) &&
        std::find(s.acNeeded[t].begin(), s.acNeeded[t].end(), true) != s.acNeeded[t].end())
      return false;
  }
  return true;
}

std::vector<std::uint8_t> JpegCoefficients::Encode(const std::vector<JpegSegment>& segments, bool jfif) const {
  if (state_->coefs == nullptr && !state_->scan && state_->planes.empty()) ReadAll();
  if (state_->scan) {
    if (auto bytes = EncodeWalked(segments, jfif)) return std::move(*bytes);
    ReadAll();  // the tables lack a symbol: libjpeg codes everything with fitted ones
  }
  auto err = std::make_unique<ErrorManager>();
  VectorDestination dest{};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(state_->file.size() + state_->file.size() / 8);
  // Turned blocks code other runs and DC differences: fitted tables then.
  EncodeJob job{&segments, jfif, !state_->turned && OwnTablesCodeEverything(), 0};
  if (!WriteFile(state_.get(), &job, err.get(), &dest, &bytes)) Fail(*err, "JPEG file cannot be written");
  return bytes;
}

// The walked scan written back behind the source's own frame segments:
// quantization and Huffman tables, frame, restart interval, scan header.
std::optional<std::vector<std::uint8_t>> JpegCoefficients::EncodeWalked(const std::vector<JpegSegment>& segments,
                                                                        bool jfif) const {
  const State& s = *state_;
  const std::vector<std::uint8_t>& f = s.file;
  std::vector<std::uint8_t> out;
  out.reserve(f.size() + f.size() / 16 + 4096);
  const auto segment = [&out](int marker, const std::uint8_t* body, std::size_t size) {
    out.push_back(0xFF);
    out.push_back(static_cast<std::uint8_t>(marker));
    out.push_back(static_cast<std::uint8_t>((size + 2) >> 8));
    out.push_back(static_cast<std::uint8_t>((size + 2) & 0xFF));
    out.insert(out.end(), body, body + size);
  };
  out.push_back(0xFF);
  out.push_back(0xD8);
  if (jfif) {
    // As libjpeg writes it for a copied picture: the source's version and density.
    const jpeg_decompress_struct& d = s.d;
    const bool own = d.saw_JFIF_marker && (d.JFIF_major_version == 1 || d.JFIF_major_version == 2);
    const std::uint8_t app0[] = {'J',
                                 'F',
                                 'I',
                                 'F',
                                 0,
                                 static_cast<std::uint8_t>(own ? d.JFIF_major_version : 1),
                                 static_cast<std::uint8_t>(own ? d.JFIF_minor_version : 1),
                                 static_cast<std::uint8_t>(d.saw_JFIF_marker ? d.density_unit : 0),
                                 static_cast<std::uint8_t>((d.saw_JFIF_marker ? d.X_density : 1) >> 8),
                                 static_cast<std::uint8_t>((d.saw_JFIF_marker ? d.X_density : 1) & 0xFF),
                                 static_cast<std::uint8_t>((d.saw_JFIF_marker ? d.Y_density : 1) >> 8),
                                 static_cast<std::uint8_t>((d.saw_JFIF_marker ? d.Y_density : 1) & 0xFF),
                                 0,
                                 0};
    segment(0xE0, app0, sizeof app0);
  }
  for (const JpegSegment& m : segments) segment(m.marker, m.data.data(), m.data.size());
  // libjpeg read these segments already, so they are whole; APPn and COM
  // give way to the segments above.
  std::size_t at = 2;
  for (;;) {
    while (at < f.size() && f[at] == 0xFF && at + 1 < f.size() && f[at + 1] == 0xFF) ++at;  // fill bytes
    if (at + 4 > f.size() || f[at] != 0xFF) return std::nullopt;
    const int marker = f[at + 1];
    const std::size_t length = (std::size_t{f[at + 2]} << 8) | f[at + 3];
    if (length < 2 || at + 2 + length > f.size()) return std::nullopt;
    if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) segment(marker, f.data() + at + 4, length - 2);
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  if (at != s.dataStart) return std::nullopt;
  if (!s.scan->Write(out)) return std::nullopt;
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace sg
