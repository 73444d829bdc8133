// gif2bmp and tif2bmp: every frame along one dimension to a numbered BMP file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "codec/Gdiplus.h"
#include "codec/GifFrames.h"
#include "codec/Writers.h"
#include "frames/ProgressScope.h"
#include "frames/Utilities.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"
#include "gfx/RegularFile.h"

namespace sg {

std::string FrameImageName(const std::string& folder, const std::string& source, int number) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  return name + GetFileBaseName(source) + "_" + std::to_string(number) + ".bmp";
}

namespace {

// Why a picture gave no frames: the file itself, or its content.
[[noreturn]] void ThrowUnreadable(const std::string& path, bool decoded, const char* what) {
  CheckRegularFile(path);
  if (!decoded) throw EInvalidGraphic("Cannot read the picture \"" + path + "\"");
  throw EInvalidGraphic(std::string("No ") + what + " in \"" + path + "\"");
}

bool FolderTakesFiles(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Runs the frames through the progress bar: one frame that cannot be written
// does not keep the others from being tried; the first failure is thrown at
// the end, in place of the message.
template <typename WriteFrame>
std::vector<std::string> WriteFrames(const std::string& source, const std::string& folder, unsigned n, RunHost& host,
                                     WriteFrame&& writeFrame) {
  frames::ProgressScope progress(host, static_cast<int>(n));
  std::vector<std::string> written;
  std::exception_ptr firstFailure;
  for (unsigned i = 0; i < n; ++i) {
    progress.Advance();
    try {
      const std::string name = FrameImageName(folder, source, static_cast<int>(i) + 1);
      writeFrame(i, name);
      written.push_back(name);
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
      // A folder that cannot take files fails every frame alike: no point
      // decoding the thousands that may follow.
      if (!FolderTakesFiles(folder)) break;
    }
  }
  progress.End();
  if (firstFailure) std::rethrow_exception(firstFailure);
  host.ShowMessage(kMsgSplitDone);
  return written;
}

}  // namespace

std::vector<std::string> Gif2Bmp(const std::string& source, const std::string& folder, RunHost& host) {
  TGifFrameReader gif(source);
  return WriteFrames(source, folder, static_cast<unsigned>(gif.FrameCount()), host,
                     [&](unsigned i, const std::string& name) {
                       TBitmap frame;
                       gif.Frame(static_cast<int>(i), frame);
                       SaveBitmapAsBmp(frame, name);
                     });
}

std::vector<std::string> Tif2Bmp(const std::string& source, const std::string& folder, RunHost& host) {
  TGPBitmap image(source);
  const unsigned n = image.GetFrameCount(FrameDimensionPage);
  if (n == 0) ThrowUnreadable(source, image.ActiveFrame() != nullptr, "TIFF pages");
  return WriteFrames(source, folder, n, host, [&](unsigned i, const std::string& name) {
    if (image.SelectActiveFrame(FrameDimensionPage, i) != TStatus::Ok || image.ActiveFrame() == nullptr)
      throw EInvalidGraphic("Cannot read page " + std::to_string(i + 1) + " of \"" + source + "\"");
    SaveBitmapAsBmp(*image.ActiveFrame(), name);  // in the page's own layout
  });
}

}  // namespace sg
