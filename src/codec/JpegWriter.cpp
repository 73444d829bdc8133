// The JPEG writer over libjpeg-turbo. The setjmp that libjpeg's error exit
// needs lives in CompressRows alone, which owns nothing with a destructor.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "codec/ByteSink.h"
#include "codec/JpegErrors.h"
#include "codec/OutputMetadata.h"
#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "gfx/Exception.h"
#include "gfx/PictureMetadata.h"

namespace sg {
namespace {

constexpr std::size_t kOutBufferSize = 1 << 16;

using ErrorManager = codec::JpegErrors;

// Hands the compressed bytes to the sink in large blocks.
struct SinkDestination {
  jpeg_destination_mgr pub;
  codec::ByteSink* sink;
  int writeErrno;  // error number of a failed write, 0 otherwise
  JOCTET buffer[kOutBufferSize];
};

void OutputMessage(j_common_ptr) {}  // warnings are not shown

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kOutBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
  d->writeErrno = d->sink->Write(d->buffer, kOutBufferSize);
  if (d->writeErrno != 0) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kOutBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
  d->writeErrno = d->sink->Write(d->buffer, kOutBufferSize - d->pub.free_in_buffer);
  if (d->writeErrno != 0) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

// libjpeg's state lives here, on the heap, between the calls; the setjmp
// each call needs lives in a plain function that owns nothing with a
// destructor. The state frees libjpeg's memory itself, so a start libjpeg
// refuses, which throws from the writer's constructor, leaks nothing.
struct JpegRowWriter::State {
  ~State() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  jpeg_compress_struct cinfo;
  ErrorManager err;
  SinkDestination dest;
  bool created = false;
  int code = 0;  // libjpeg's message code of a failure
};

namespace {

bool StartCompress(JpegRowWriter::State* st, int width, int height, int components, int quality,
                   const std::vector<JpegSegment>& segments) {
  jpeg_compress_struct& cinfo = st->cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = codec::InitJpegErrors(st->err);
  st->err.pub.output_message = OutputMessage;
  if (setjmp(st->err.jump)) {
    st->code = st->err.pub.msg_code;
    return false;
  }
  jpeg_create_compress(&cinfo);
  st->created = true;
  st->dest.pub.init_destination = InitDestination;
  st->dest.pub.empty_output_buffer = EmptyOutputBuffer;
  st->dest.pub.term_destination = TermDestination;
  cinfo.dest = &st->dest.pub;

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (const JpegSegment& segment : segments)
    jpeg_write_marker(&cinfo, segment.marker, segment.data.data(), static_cast<unsigned>(segment.data.size()));
  return true;
}

bool CompressRows(JpegRowWriter::State* st, const std::uint8_t* const* rows, int count) {
  if (setjmp(st->err.jump)) {
    st->code = st->err.pub.msg_code;
    return false;
  }
  // libjpeg takes as many rows as it is given and buffers what a row group needs.
  int done = 0;
  while (done < count)
    done += static_cast<int>(jpeg_write_scanlines(&st->cinfo, const_cast<JSAMPARRAY>(rows + done),
                                                  static_cast<JDIMENSION>(count - done)));
  return true;
}

bool FinishCompress(JpegRowWriter::State* st) {
  if (setjmp(st->err.jump)) {
    st->code = st->err.pub.msg_code;
    return false;
  }
  jpeg_finish_compress(&st->cinfo);
  return true;
}

}  // namespace

JpegRowWriter::JpegRowWriter(codec::ByteSink& sink, int width, int height, int components, int quality,
                             const std::vector<JpegSegment>& segments)
    : state_(std::make_unique<State>()), sink_(sink) {
  state_->dest.sink = &sink;
  state_->dest.writeErrno = 0;
  if (!StartCompress(state_.get(), width, height, components, quality, segments)) Fail();
}

JpegRowWriter::~JpegRowWriter() = default;

void JpegRowWriter::Write(const std::uint8_t* const* rows, int count) {
  if (!CompressRows(state_.get(), rows, count)) Fail();
}

void JpegRowWriter::Finish() {
  if (!FinishCompress(state_.get())) Fail();
}

void JpegRowWriter::Fail() {
  if (state_->dest.writeErrno != 0) codec::ThrowWriteError(sink_.Name(), std::strerror(state_->dest.writeErrno));
  codec::ThrowWriteError(sink_.Name(),
                         "JPEG error #" + std::to_string(state_->code) + " (" + state_->err.message + ")");
}

void EncodeJpeg(const TBitmap& bmp, int quality, codec::ByteSink& sink) {
  if (bmp.Empty()) return;
  // 24 and 32 bits go to libjpeg as they are; other layouts as a 24-bit copy.
  TBitmap converted;
  const TBitmap* pixels = &bmp;
  if (bmp.BitsPerPixel() != 24 && bmp.BitsPerPixel() != 32) {
    converted = bmp;
    converted.SetPixelFormat(TPixelFormat::pf24bit);
    pixels = &converted;
  }
  const std::vector<JpegSegment> segments =
      bmp.Metadata() ? JpegMetadataSegments(*bmp.Metadata()) : std::vector<JpegSegment>{};
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(pixels->Height()));
  for (int y = 0; y < pixels->Height(); ++y) rows[static_cast<std::size_t>(y)] = pixels->ScanLine(y);
  JpegRowWriter writer(sink, pixels->Width(), pixels->Height(), pixels->BitsPerPixel() / 8, quality, segments);
  writer.Write(rows.data(), pixels->Height());
  writer.Finish();
}

void WriteJpegFile(const TBitmap& bmp, const std::string& path, int quality) {
  codec::FileSink sink(path);
  EncodeJpeg(bmp, quality, sink);
  codec::CommitEncodedFile(sink);
}

void SaveBitmapAsJpeg(const TBitmap& bmp, const std::string& path) { WriteJpegFile(bmp, path, 100); }

}  // namespace sg
