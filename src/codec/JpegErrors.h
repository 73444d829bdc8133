#pragma once
// libjpeg's error handling for every reader and writer of ours: the error
// exit formats the text and longjmps back to the plain function that made
// the calls, and warnings about damaged or missing data end the work, so a
// truncated file never passes as a picture with grey rows at the bottom.
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace sg::codec {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

inline void JpegDamageEndsWork(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: JpegErrorExit(cinfo); break;
    default: break;
  }
}

// Returns the manager for the struct's `err` field.
inline jpeg_error_mgr* InitJpegErrors(JpegErrors& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegDamageEndsWork;
  err.message[0] = 0;
  return &err.pub;
}

}  // namespace sg::codec
