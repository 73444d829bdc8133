// JPEG reading over libjpeg-turbo. libjpeg reports errors by longjmp, so the
// calls that may fail sit in plain functions without destructors; the error
// text is carried out and thrown as our exception right after.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "codec/Colour.h"
#include "codec/Decoders.h"
#include "codec/JpegErrors.h"
#include "codec/JpegRowReader.h"

namespace sg::codec {

namespace {

// Progressive files may carry any number of scans; a real one has a few dozen.
constexpr int kMaxScans = 1000;

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG file has more than %d scans", kMaxScans);
    longjmp(err->jump, 1);
  }
}

struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  jpeg_progress_mgr progress;
  bool created = false;
  bool adobe = false;
  J_COLOR_SPACE source = JCS_UNKNOWN;
};

// Phase one: header and start; chooses the output colour space.
bool StartJpeg(JpegJob* job, const unsigned char* data, unsigned long size) {
  job->cinfo.err = InitJpegErrors(job->err);
  if (setjmp(job->err.jump)) return false;
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  job->progress.progress_monitor = OnProgress;
  job->cinfo.progress = &job->progress;
  job->cinfo.mem->max_memory_to_use = 2000L * 1024 * 1024;
  jpeg_mem_src(&job->cinfo, data, size);
  jpeg_read_header(&job->cinfo, TRUE);
  job->source = job->cinfo.jpeg_color_space;
  job->adobe = job->cinfo.saw_Adobe_marker;
  switch (job->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: job->cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: job->cinfo.out_color_space = JCS_CMYK; break;
    default: job->cinfo.out_color_space = JCS_EXT_BGR; break;
  }
  return true;
}

bool StartOutput(JpegJob* job) {
  if (setjmp(job->err.jump)) return false;
  jpeg_start_decompress(&job->cinfo);
  return true;
}

// Phase two: rows into the prepared bitmap rows; CMYK rows go through `cmyk`,
// and through the file's own profile when there is one.
bool ReadRows(JpegJob* job, unsigned char** rows, unsigned char* cmyk, const CmykTransform* profile) {
  if (setjmp(job->err.jump)) return false;
  j_decompress_ptr c = &job->cinfo;
  const bool inverted = job->adobe;
  while (c->output_scanline < c->output_height) {
    unsigned char* row = rows[c->output_scanline];
    if (!cmyk) {
      // All remaining rows at once: libjpeg fills whole row groups in place.
      jpeg_read_scanlines(c, rows + c->output_scanline, c->output_height - c->output_scanline);
      continue;
    }
    JSAMPROW target = cmyk;
    jpeg_read_scanlines(c, &target, 1);
    if (profile) {
      profile->Row(cmyk, row, static_cast<int>(c->output_width));
      continue;
    }
    for (JDIMENSION x = 0; x < c->output_width; ++x) {
      unsigned cc = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
      if (!inverted) {
        cc = 255 - cc;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      // Stored inverted (as Adobe writes them), so ink 0 is 255 here.
      row[3 * x] = static_cast<unsigned char>((y * k + 127) / 255);
      row[3 * x + 1] = static_cast<unsigned char>((m * k + 127) / 255);
      row[3 * x + 2] = static_cast<unsigned char>((cc * k + 127) / 255);
    }
  }
  jpeg_finish_decompress(c);
  return true;
}

// Rows of a streamed picture, `count` of them from the current one on.
bool ReadSomeRows(JpegJob* job, unsigned char** rows, int count) {
  if (setjmp(job->err.jump)) return false;
  int done = 0;
  while (done < count)
    done += static_cast<int>(jpeg_read_scanlines(&job->cinfo, rows + done, static_cast<JDIMENSION>(count - done)));
  return true;
}

bool FinishJob(JpegJob* job) {
  if (setjmp(job->err.jump)) return false;
  jpeg_finish_decompress(&job->cinfo);
  return true;
}

struct JobHolder {
  JpegJob job{};
  ~JobHolder() {
    if (job.created) jpeg_destroy_decompress(&job.cinfo);
  }
};

[[noreturn]] void Fail(const JpegJob& job) {
  throw EInvalidGraphic(job.err.message[0] ? job.err.message : "JPEG image is not valid");
}

}  // namespace

bool DecodeJpeg(Bytes data, TBitmap& bmp, Bytes icc) {
  JobHolder holder;
  JpegJob& job = holder.job;
  if (!StartJpeg(&job, data.data(), static_cast<unsigned long>(data.size()))) Fail(job);
  CheckSize(job.cinfo.image_width, job.cinfo.image_height);
  if (!StartOutput(&job)) Fail(job);
  const int w = static_cast<int>(job.cinfo.output_width);
  const int h = static_cast<int>(job.cinfo.output_height);
  const bool grey = job.cinfo.out_color_space == JCS_GRAYSCALE;
  const bool cmyk = job.cinfo.out_color_space == JCS_CMYK;
  // Straight into a store that may still hold an earlier picture: libjpeg
  // writes every pixel of the rows it delivers, the padding after them is
  // cleared here, and the rows it never delivered are cleared below.
  if (grey)
    PrepareUnfilledBitmap(bmp, w, h, TPixelFormat::pf8bit, GreyPalette(8));
  else
    PrepareUnfilledBitmap(bmp, w, h, TPixelFormat::pf24bit);
  const std::size_t used = static_cast<std::size_t>(w) * (grey ? 1 : 3);
  const std::size_t stride = static_cast<std::size_t>(bmp.BytesPerLine());
  std::vector<unsigned char*> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    rows[static_cast<std::size_t>(y)] = bmp.ScanLine(y);
    if (stride > used) std::memset(bmp.ScanLine(y) + used, 0, stride - used);
  }
  std::vector<unsigned char> cmykRow(cmyk ? static_cast<std::size_t>(w) * 4 : 0);
  const CmykTransform profile(cmyk ? icc : Bytes(), job.adobe);
  const bool read = ReadRows(&job, rows.data(), cmyk ? cmykRow.data() : nullptr, profile ? &profile : nullptr);
  // A failure may come in the middle of a group of rows, before libjpeg
  // counts them: every row from its count on is taken as unwritten.
  const auto delivered = static_cast<int>(std::min<JDIMENSION>(job.cinfo.output_scanline, job.cinfo.output_height));
  if (delivered < h)
    std::memset(bmp.ScanLine(delivered), 0, stride * static_cast<std::size_t>(h - delivered));
  if (!read) {
    bmp.SetSize(0, 0);
    Fail(job);
  }
  return static_cast<bool>(profile);
}

struct JpegRowReader::Job : JobHolder {};

JpegRowReader::JpegRowReader(std::vector<std::uint8_t> file) : file_(std::move(file)), job_(std::make_unique<Job>()) {
  JpegJob& job = job_->job;
  if (!StartJpeg(&job, file_.data(), static_cast<unsigned long>(file_.size()))) Fail(job);
  CheckSize(job.cinfo.image_width, job.cinfo.image_height);
  if (job.cinfo.out_color_space != JCS_EXT_BGR) return;  // grey and CMYK take the whole decode
  if (!StartOutput(&job)) Fail(job);
  streams_ = true;
}

std::unique_ptr<JpegRowReader> JpegRowReader::ReadFile(const std::string& path) {
  return std::make_unique<JpegRowReader>(ReadWholeFile(path));
}

JpegRowReader::~JpegRowReader() = default;

int JpegRowReader::Width() const { return static_cast<int>(job_->job.cinfo.output_width); }
int JpegRowReader::Height() const { return static_cast<int>(job_->job.cinfo.output_height); }

void JpegRowReader::Read(std::uint8_t** rows, int count) {
  const JpegJob& job = job_->job;
  if (!streams_ || count < 0 || job.cinfo.output_scanline + static_cast<JDIMENSION>(count) > job.cinfo.output_height)
    throw EInvalidGraphic("JPEG rows read past the picture");
  if (!ReadSomeRows(&job_->job, rows, count)) Fail(job);
}

void JpegRowReader::Finish() {
  if (!FinishJob(&job_->job)) Fail(job_->job);
}

}  // namespace sg::codec
