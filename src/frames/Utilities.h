#pragma once
// The utilities: splitting an animated GIF or a multi-page TIFF into numbered
// BMP files, and joining the BMP entries of a list into a multi-page TIFF or
// a looping animated GIF. The window and sigilloro-cli both call these, each
// with its own host.
#include <string>
#include <vector>

#include "frames/RunHost.h"

namespace sg {

class IOptionSet;

// The system's messages (caption "提示").
inline constexpr const char* kMsgNoBmpInList = "列表中无bmp格式图片!";
inline constexpr const char* kMsgSplitDone = "分解完毕!";
inline constexpr const char* kMsgTifDone = "tif生成完毕!";
inline constexpr const char* kMsgGifDone = "gif生成完毕!";
// Heads the list of pages left out of a TIFF because they could not be read.
inline constexpr const char* kMsgPagesLeftOut = "以下文件无法读取, 未加入:";

// "<folder><base>_<number>.bmp", the number without leading zeros. A '/' is
// put between folder and base name when the folder text does not end in one.
std::string FrameImageName(const std::string& folder, const std::string& source, int number);

// gif2bmp: every frame of an animated GIF as the composed logical screen
// (disposal honoured), 24 bits, transparent areas white.
// tif2bmp: every page of a TIFF, each in its own layout.
// Both number from 1, replace files of the same name and show "分解完毕!"
// when every frame was written. A source that cannot be read (or has no
// frame along the command's dimension) throws before anything is written;
// frames that cannot be written are tried one after the other and then the
// first failure is thrown (at once when the folder itself cannot take
// files). Returns the paths written, in order. gif2bmp refuses a GIF whose
// logical screen is empty.
std::vector<std::string> Gif2Bmp(const std::string& source, const std::string& folder, RunHost& host);
std::vector<std::string> Tif2Bmp(const std::string& source, const std::string& folder, RunHost& host);

// The entries whose extension is ".bmp" (any case), in list order.
std::vector<std::string> BmpEntries(const std::vector<std::string>& list);

struct Bmp2TifResult {
  int pages = 0;                     // pages written; 0 when no BMP entry
  std::vector<std::string> skipped;  // entries left out because they could not be read
};

// bmp2tif: one LZW page per ".bmp" entry, each in its own layout, into
// `target` (written whole or not at all). No BMP entry: "列表中无bmp格式图片!".
// Unreadable pages are left out and named after "tif生成完毕!"; when no page
// could be read, or the file cannot be written, the error is thrown instead.
Bmp2TifResult Bmp2Tif(const std::vector<std::string>& list, const std::string& target, RunHost& host);

struct Bmp2GifResult {
  int frames = 0;  // frames saved; 0 when no BMP entry
};

// bmp2gif: one frame per ".bmp" entry into a GIF that loops forever; the
// transparency switch (ckb_gif) and the delay (e_gif, milliseconds) are read
// again for every frame. No BMP entry: "列表中无bmp格式图片!". When an entry
// fails, the frames before it are saved, "gif生成完毕!" is shown and the
// error is thrown; when the first fails, nothing is written and its error
// is thrown.
Bmp2GifResult Bmp2Gif(const std::vector<std::string>& list, const std::string& target, const IOptionSet& options,
                      RunHost& host);

}  // namespace sg
