// bmp2tif and bmp2gif: the ".bmp" entries of a list joined into one file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "codec/Gdiplus.h"
#include "codec/Writers.h"
#include "compose/Options.h"
#include "frames/ProgressScope.h"
#include "frames/Utilities.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"
#include "gfx/RegularFile.h"
#include "gif/GIFImage.h"

namespace sg {

std::vector<std::string> BmpEntries(const std::vector<std::string>& list) {
  std::vector<std::string> entries;
  for (const std::string& path : list)
    if (GetFileExt(path) == ".bmp") entries.push_back(path);
  return entries;
}

namespace {

// Why a page could not be read, for the message that names it.
std::string ReadFailure(const std::string& path) {
  const std::string reason = WhyNotRegularFile(path);
  return reason.empty() ? "not a picture that can be read" : reason;
}

}  // namespace

Bmp2TifResult Bmp2Tif(const std::vector<std::string>& list, const std::string& target, RunHost& host) {
  const std::vector<std::string> pages = BmpEntries(list);
  if (pages.empty()) {
    host.ShowMessage(kMsgNoBmpInList);
    return {};
  }
  frames::ProgressScope progress(host, static_cast<int>(pages.size()));
  TiffPageWriter writer(target);  // an unwritable folder fails here, before any page is read
  Bmp2TifResult result;
  std::string firstReason;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) progress.Advance();  // the first page does not advance the bar
    TGPImage page(pages[i]);
    const TBitmap* pixels = page.ActiveFrame();
    if (pixels == nullptr || pixels->Empty()) {
      if (firstReason.empty()) firstReason = pages[i] + ": " + ReadFailure(pages[i]);
      result.skipped.push_back(pages[i]);
      continue;
    }
    writer.AddPage(*pixels);
  }
  if (writer.PageCount() == 0)
    throw EFileError("Cannot write file \"" + target + "\": no page could be read (" + firstReason + ")");
  writer.Close();
  result.pages = writer.PageCount();
  progress.End();

  std::string message = kMsgTifDone;
  if (!result.skipped.empty()) {
    message += "\n";
    message += kMsgPagesLeftOut;
    for (const std::string& path : result.skipped) message += "\n" + path;
  }
  host.ShowMessage(message);
  return result;
}

namespace {
// Pumping events lets the window start another bmp2gif on the same thread;
// the working document allows one build at a time.
thread_local bool gifBuildRunning = false;

class GifBuildGuard {
 public:
  GifBuildGuard() {
    if (gifBuildRunning) throw Exception("bmp2gif is already running");
    gifBuildRunning = true;
  }
  ~GifBuildGuard() { gifBuildRunning = false; }
  GifBuildGuard(const GifBuildGuard&) = delete;
  GifBuildGuard& operator=(const GifBuildGuard&) = delete;
};
}  // namespace

Bmp2GifResult Bmp2Gif(const std::vector<std::string>& list, const std::string& target, const IOptionSet& options,
                      RunHost& host) {
  const std::vector<std::string> entries = BmpEntries(list);
  if (entries.empty()) {
    host.ShowMessage(kMsgNoBmpInList);
    return {};
  }
  GifBuildGuard guard;
  frames::ProgressScope progress(host, static_cast<int>(entries.size()));
  NewGif();
  TBitmap bmp;
  std::exception_ptr failure;
  for (const std::string& path : entries) {
    progress.Advance();
    try {
      bmp.LoadFromFile(path);
      AddGifFrame(bmp, options.ckb_gif(), options.e_gif());
    } catch (const EFileError&) {
      failure = std::current_exception();  // names the file already
      break;
    } catch (const Exception& e) {
      // The input that failed, as bmp2tif names it; not the GIF being written.
      failure = std::make_exception_ptr(EInvalidGraphic(path + ": " + e.what()));
      break;
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  progress.End();
  const std::unique_ptr<TPicture> picture = FinishGif();
  const auto* gif = dynamic_cast<const TGIFImage*>(picture->Graphic());
  const int frames = gif ? static_cast<int>(gif->Images().size()) : 0;
  // With no frame there is nothing to save: the first file's own error tells why.
  if (frames == 0 && failure) std::rethrow_exception(failure);
  picture->Graphic()->SaveToFile(target);  // through a temporary file renamed into place
  host.ShowMessage(kMsgGifDone);
  if (failure) std::rethrow_exception(failure);
  return Bmp2GifResult{frames};
}

}  // namespace sg
