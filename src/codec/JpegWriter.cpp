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

struct RowSource {
  const std::uint8_t* base;  // top row
  std::ptrdiff_t stride;
  int width;
  int height;
  J_COLOR_SPACE space;
  int components;
  const std::vector<JpegSegment>* segments;  // metadata written after the header
};

// Returns true on success; on failure `err->message` holds libjpeg's text
// (or the write error is in dest->writeErrno) and the code is in *code.
bool CompressRows(const RowSource& src, int quality, ErrorManager* err, SinkDestination* dest, int* code) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = codec::InitJpegErrors(*err);
  err->pub.output_message = OutputMessage;
  if (setjmp(err->jump)) {
    *code = err->pub.msg_code;
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  cinfo.dest = &dest->pub;

  cinfo.image_width = static_cast<JDIMENSION>(src.width);
  cinfo.image_height = static_cast<JDIMENSION>(src.height);
  cinfo.input_components = src.components;
  cinfo.in_color_space = src.space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (const JpegSegment& segment : *src.segments)
    jpeg_write_marker(&cinfo, segment.marker, segment.data.data(), static_cast<unsigned>(segment.data.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(src.base + src.stride * static_cast<std::ptrdiff_t>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

void EncodeJpeg(const TBitmap& bmp, int quality, codec::ByteSink& sink) {
  if (!bmp.Empty()) {
    // 24 and 32 bits go to libjpeg as they are; other layouts as a 24-bit copy.
    TBitmap converted;
    const TBitmap* pixels = &bmp;
    RowSource src{};
    if (bmp.BitsPerPixel() == 24) {
      src.space = JCS_EXT_BGR;
      src.components = 3;
    } else if (bmp.BitsPerPixel() == 32) {
      src.space = JCS_EXT_BGRX;
      src.components = 4;
    } else {
      converted = bmp;
      converted.SetPixelFormat(TPixelFormat::pf24bit);
      pixels = &converted;
      src.space = JCS_EXT_BGR;
      src.components = 3;
    }
    const std::vector<JpegSegment> segments =
        bmp.Metadata() ? JpegMetadataSegments(*bmp.Metadata()) : std::vector<JpegSegment>{};
    src.segments = &segments;
    src.base = pixels->ScanLine(0);
    src.stride = pixels->BytesPerLine();
    src.width = pixels->Width();
    src.height = pixels->Height();

    auto err = std::make_unique<ErrorManager>();
    auto dest = std::make_unique<SinkDestination>();
    dest->sink = &sink;
    dest->writeErrno = 0;
    int code = 0;
    if (!CompressRows(src, quality, err.get(), dest.get(), &code)) {
      if (dest->writeErrno != 0) codec::ThrowWriteError(sink.Name(), std::strerror(dest->writeErrno));
      codec::ThrowWriteError(sink.Name(), "JPEG error #" + std::to_string(code) + " (" + err->message + ")");
    }
  }
}

void WriteJpegFile(const TBitmap& bmp, const std::string& path, int quality) {
  codec::FileSink sink(path);
  EncodeJpeg(bmp, quality, sink);
  codec::CommitEncodedFile(sink);
}

void SaveBitmapAsJpeg(const TBitmap& bmp, const std::string& path) { WriteJpegFile(bmp, path, 100); }

}  // namespace sg
