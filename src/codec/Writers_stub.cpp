// Placeholder until the writers land; delete with them.
#include "codec/Writers.h"
#include "gfx/Exception.h"

namespace sg {
// Each output routine throws Exception at once and writes nothing, so a caller gets the message
// instead of a file.
void SaveBitmapAsJpeg(const TBitmap&, const std::string&) { throw Exception("JPEG output is not available"); }
void SaveBitmapWithGdiPlus(const TBitmap&, const std::string&) { throw Exception("output is not available"); }
void WritePngFile(const TBitmap&, const std::string&) { throw Exception("PNG output is not available"); }
void WriteTiffFile(const TBitmap&, const std::string&) { throw Exception("TIFF output is not available"); }
struct TiffPageWriter::Impl {};
// The constructor always throws, so no TiffPageWriter is ever fully built and the members below
// never run on a live object.
TiffPageWriter::TiffPageWriter(const std::string&) { throw Exception("TIFF output is not available"); }
TiffPageWriter::~TiffPageWriter() = default;
void TiffPageWriter::AddPage(const TBitmap&) {}
int TiffPageWriter::PageCount() const { return 0; }
void TiffPageWriter::Close() {}
}  // namespace sg
