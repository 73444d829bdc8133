#include "app/Batch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "app/AnimatedGif.h"
#include "app/KeepJpegCoding.h"
#include "app/SourceList.h"
#include "codec/ByteSink.h"
#include "codec/Colour.h"
#include "codec/Exif.h"
#include "codec/Gdiplus.h"
#include "codec/JpegRowReader.h"
#include "codec/KvIcon.h"
#include "codec/Loaders.h"
#include "codec/Metafile.h"
#include "codec/OutputMetadata.h"
#include "codec/WriterSupport.h"
#include "codec/Writers.h"
#include "compose/Compositor.h"
#include "gfx/AsciiCase.h"
#include "gfx/AtomicFile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"
#include "gfx/Picture.h"
#include "gfx/PictureMetadata.h"
#include "gif/GIFImage.h"

namespace sg {

namespace {

// The folder text with exactly one '/' at its end (none for no folder text,
// which names the current folder, not the root).
std::string FolderPrefix(const std::string& folder) {
  if (folder.empty()) return {};
  std::string prefix = folder;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return prefix + '/';
}

void WriteGif(const TBitmap& bmp, const std::string& path, TColorReduction reduction) {
  std::unique_ptr<TPicture> gif = BitmapToGifPicture(bmp, true, clWhite, reduction);
  gif->Graphic()->SaveToFile(path);
}

}  // namespace

const std::vector<std::string_view>& FormatTable() {
  static const std::vector<std::string_view> table = {".bmp",  ".jpg", ".gif", ".png", ".ico",
                                                      ".exif", ".tif", ".emf", ".wmf"};
  return table;
}

int FormatRowFor(const std::string& typeText, int typeIndex, const std::string& sourcePath) {
  const std::string chosen = AsciiLower(TrimControl(typeText));
  const std::string sourceExt = GetFileExt(sourcePath);
  const auto& table = FormatTable();
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (chosen == table[row] || (typeIndex == 0 && sourceExt == table[row])) return static_cast<int>(row);
  }
  return -1;
}

std::string OutputPathFor(const std::string& folder, const std::string& sourcePath, std::string_view extension) {
  return FolderPrefix(folder) + GetFileBaseName(sourcePath) + std::string(extension);
}

TBitmap IconSizedCopy(const TBitmap& bmp) {
  const int w = SystemIconWidth();
  const int h = SystemIconHeight();
  TBitmap icon(w, h);
  icon.Canvas().StretchDraw(TRect{0, 0, w, h}, bmp);
  return icon;
}

TColorReduction GifReductionFor(const IOptionSet& options) {
  return options.ckb_gif_palette() ? TColorReduction::Fitted : TColorReduction::WindowsOptimized;
}

void WriteInFormat(const TBitmap& bmp, std::string_view extension, const std::string& path,
                   TColorReduction gifReduction) {
  if (extension == ".bmp") {
    SaveBitmapAsBmp(bmp, path);
  } else if (extension == ".jpg") {
    SaveBitmapAsJpeg(bmp, path);
  } else if (extension == ".gif") {
    WriteGif(bmp, path, gifReduction);
  } else if (extension == ".png" || extension == ".exif" || extension == ".tif") {
    SaveBitmapWithGdiPlus(bmp, path);
  } else if (extension == ".ico") {
    TkvIcon().SaveBitmapAsIcon(IconSizedCopy(bmp), path);
  } else if (extension == ".emf") {
    SaveBitmapAsEmf(bmp, path);
  } else if (extension == ".wmf") {
    SaveBitmapAsWmf(bmp, path);
  }
}

bool EnsureOutputFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  if (folder.empty()) throw EFileError("Unable to create directory");
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

LabelSource LabelSourceFor(const std::string& path, int index, const TGraphic* picture) {
  LabelSource label;
  label.path = path;
  label.number = index + 1;
  if (picture && picture->Metadata() && !picture->Metadata()->exif.empty()) {
    label.exifTag = [metadata = picture->SharedMetadata()](std::string_view name) -> std::optional<std::string> {
      const std::optional<codec::Exif> exif = codec::Exif::Parse(metadata->exif);
      return exif ? exif->Text(name) : std::nullopt;
    };
  }
  return label;
}

MemoryOptionSet SnapshotOptions(const IOptionSet& options) {
  MemoryOptionSet copy;
  for (const ControlSpec& control : ControlTable()) {
    switch (control.kind) {
      case ControlKind::kCheckBox: copy.SetChecked(control.id, options.Checked(control.id)); break;
      case ControlKind::kSpinEdit:
      case ControlKind::kEdit: copy.SetText(control.id, options.Text(control.id)); break;
      case ControlKind::kRadioGroup:
      case ControlKind::kComboBox: copy.SetItemIndex(control.id, options.ItemIndex(control.id)); break;
      case ControlKind::kTag: copy.SetTag(control.id, options.Tag(control.id)); break;
      case ControlKind::kFont: copy.SetFont(control.id, options.Font(control.id)); break;
    }
  }
  copy.SetWatermarkPicture(options.WatermarkPicture());
  return copy;
}

namespace {

// The source into `holder`; a failure names the source and the reason.
void LoadNamingSource(const std::string& source, TPicture& holder) {
  try {
    LoadSourceInto(source, holder);
  } catch (const EGdiplusError&) {
    throw;  // names the file and the decoder's reason
  } catch (const EInvalidGraphic& e) {
    const std::string text = e.what();
    if (text.find(source) != std::string::npos) throw;
    throw EInvalidGraphic(source + ": " + text);
  }
  const TGraphic* graphic = holder.Graphic();
  if (graphic == nullptr || graphic->Empty())
    throw EInvalidGraphic("Cannot read picture \"" + source + "\". The picture is empty");
}

bool CarriesProfile(std::string_view extension) {
  return extension == ".jpg" || extension == ".png" || extension == ".tif" || extension == ".exif";
}

// What a W x H output of `source` keeps of its metadata, by the user's choice.
PictureMetadata KeptMetadata(const TGraphic& source, const IOptionSet& options, std::string_view extension, int W,
                             int H) {
  const PictureMetadata* metadata = source.Metadata();
  if (!CarriesProfile(extension)) return {};
  const bool upright = options.ckb_orient() && metadata && metadata->orientation != 1 &&
                       dynamic_cast<const TBitmap*>(&source) != nullptr;
  return MetadataForOutput(metadata, options.Metadata(), upright, W, H);
}

// Whether pixels in the source's profile must become sRGB, as the file will
// not carry that profile.
bool NeedsSrgb(const TGraphic& source, const PictureMetadata& kept) {
  const PictureMetadata* metadata = source.Metadata();
  return metadata && !metadata->icc.empty() && kept.icc.empty();
}

// The metadata the written file keeps; pixels in a profile it will not carry become sRGB.
void PrepareMetadata(TBitmap& working, const TGraphic& source, const IOptionSet& options, std::string_view extension) {
  PictureMetadata kept = KeptMetadata(source, options, extension, working.Width(), working.Height());
  if (NeedsSrgb(source, kept)) codec::ConvertToSrgb(working, source.Metadata()->icc);
  working.SetMetadata(kept.Empty() ? nullptr : std::make_shared<const PictureMetadata>(std::move(kept)));
}

// A JPEG photograph marked at its own size and written as ".jpg" to `target`,
// passed from the decoder to the encoder a band of rows at a time: only the
// rows under the watermarks are held whole, so no store of the whole picture
// is filled and read again. The file's bytes are those of the whole decode,
// ApplyWatermarkStages and EncodeJpeg. False, with nothing written, for any
// other case and on any failure: the usual path then runs and reports the
// error as it always has.
bool StreamJpegToJpeg(const std::string& source, int index, const IOptionSet& options, const std::string& target) {
  const std::string ext = GetFileExt(source);
  if (ext != ".jpg" && ext != ".jpeg") return false;  // the registry's own JPEG rows
  try {
    const std::unique_ptr<codec::JpegRowReader> file = codec::JpegRowReader::ReadFile(source);
    codec::JpegRowReader& reader = *file;
    if (!reader.Streams()) return false;
    const int W = reader.Width(), H = reader.Height();
    // The picture the full decode would hold, without its pixels, for the
    // same decisions.
    TBitmap stored;
    stored.SetPixelFormat(TPixelFormat::pf24bit);
    stored.SetMetadata(std::make_shared<const PictureMetadata>(codec::ReadMetadata(reader.File())));
    if (!MarksSourceAsItIs(stored, options)) return false;
    const PictureMetadata kept = KeptMetadata(stored, options, ".jpg", W, H);
    if (NeedsSrgb(stored, kept)) return false;
    const LabelSource label = LabelSourceFor(source, index, &stored);

    // Row spans under the watermarks, in order, overlapping ones joined.
    std::vector<std::pair<int, int>> spans;
    for (const TRect& r : WatermarkFootprint(W, H, options, label))
      if (r.left < r.right && r.top < r.bottom) spans.emplace_back(std::max(r.top, 0), std::min(r.bottom, H));
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> joined;
    for (const auto& span : spans) {
      if (span.first >= span.second) continue;
      if (!joined.empty() && span.first <= joined.back().second)
        joined.back().second = std::max(joined.back().second, span.second);
      else
        joined.push_back(span);
    }

    codec::FileSink sink(target);
    JpegRowWriter writer(sink, W, H, 3, 100, kept.Empty() ? std::vector<JpegSegment>{} : JpegMetadataSegments(kept));
    constexpr int kBand = 16;
    const std::size_t rowBytes = static_cast<std::size_t>(W) * 3;
    std::vector<std::uint8_t> band(rowBytes * kBand);
    std::vector<std::uint8_t*> bandRows(kBand);
    for (int i = 0; i < kBand; ++i) bandRows[static_cast<std::size_t>(i)] = band.data() + rowBytes * i;
    std::size_t next = 0;
    for (int y = 0; y < H;) {
      if (next < joined.size() && joined[next].first == y) {
        // Marked as those rows of the whole picture would be.
        const int n = joined[next].second - y;
        TBitmap region;
        region.SetPixelFormat(TPixelFormat::pf24bit);
        region.SetSizeUnfilled(W, n);
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          rows[static_cast<std::size_t>(i)] = region.ScanLine(i);
          std::fill(region.ScanLine(i) + rowBytes, region.ScanLine(i) + region.BytesPerLine(), std::uint8_t{0});
        }
        reader.Read(rows.data(), n);
        MarkRegion(region, TPoint{0, y}, W, H, options, label);
        for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)] = region.ScanLine(i);
        writer.Write(rows.data(), n);
        y += n;
        ++next;
        continue;
      }
      const int end = next < joined.size() ? joined[next].first : H;
      const int n = std::min(kBand, end - y);
      reader.Read(bandRows.data(), n);
      writer.Write(bandRows.data(), n);
      y += n;
    }
    reader.Finish();
    writer.Finish();
    codec::CommitEncodedFile(sink);
    return true;
  } catch (...) {
    return false;
  }
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One source loaded, marked and written to `path` (or to `stagedPath` when
// given); returns the output path, empty when no row matched. `note` receives
// a remark on how the file was written, if any. `index` is the source's place
// in the list.
std::string ProcessSource(const std::string& source, int index, const IOptionSet& options,
                          const std::string* stagedPath, std::string& note) {
  if (options.ckb_jpeg_mode()) {
    int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
    if (row >= 0 && WantsKeptJpegCoding(source, FormatTable()[static_cast<std::size_t>(row)], options)) {
      std::string reason;
      if (auto bytes = MarkKeepingJpegCoding(source, options, reason, LabelSourceFor(source, index))) {
        std::string path = OutputPathFor(options.e_dir(), source, FormatTable()[static_cast<std::size_t>(row)]);
        WriteFileAtomically(stagedPath != nullptr ? *stagedPath : path, bytes->data(), bytes->size());
        return path;
      }
      note = KeptJpegFallbackNote(reason);
    }
  }
  if (options.ckb_animation()) {
    const int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
    const std::string_view extension = row >= 0 ? FormatTable()[static_cast<std::size_t>(row)] : std::string_view();
    if (auto bytes = MarkAnimatedGif(source, extension, options, LabelSourceFor(source, index))) {
      std::string path = OutputPathFor(options.e_dir(), source, extension);
      WriteFileAtomically(stagedPath != nullptr ? *stagedPath : path, bytes->data(), bytes->size());
      return path;
    }
  }
  if (int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
      row >= 0 && FormatTable()[static_cast<std::size_t>(row)] == ".jpg") {
    std::string path = OutputPathFor(options.e_dir(), source, ".jpg");
    if (StreamJpegToJpeg(source, index, options, stagedPath != nullptr ? *stagedPath : path)) return path;
  }
  TPicture holder;
  LoadNamingSource(source, holder);
  // A fresh bitmap for every file: pixels one file leaves in a reused bitmap
  // would show through where the next one paints nothing.
  TBitmap working;
  // A bitmap source covers every pixel it is drawn on, so painting the new
  // bitmap white first would be wasted work.
  if (dynamic_cast<const TBitmap*>(holder.Graphic()) != nullptr) working.Canvas().Brush.Style = TBrushStyle::bsClear;
  const LabelSource label = LabelSourceFor(source, index, holder.Graphic());
  if (auto* decoded = dynamic_cast<TBitmap*>(holder.Graphic()); decoded && MarksSourceAsItIs(*decoded, options)) {
    working.SwapPixels(*decoded);  // the decoded pixels are needed no more; its metadata stays
    ApplyWatermarkStages(working, options, label);
  } else {
    ApplyWatermark(*holder.Graphic(), working, options, label);
  }
  int row = FormatRowFor(options.cb_type_Text(), options.cb_type(), source);
  if (row < 0) return {};
  std::string_view extension = FormatTable()[static_cast<std::size_t>(row)];
  std::string path = OutputPathFor(options.e_dir(), source, extension);
  PrepareMetadata(working, *holder.Graphic(), options, extension);
  WriteInFormat(working, extension, stagedPath != nullptr ? *stagedPath : path, GifReductionFor(options));
  return path;
}

class ResultList {
 public:
  ResultList(RunHost& host, BatchResult& result) : host_(host), result_(result) {}
  void Add(const std::string& path) {
    if (!listed_.insert(path).second) return;
    result_.written.push_back(path);
    host_.ResultAdded(path);
  }

 private:
  RunHost& host_;
  BatchResult& result_;
  std::unordered_set<std::string> listed_;  // a path is listed once, however many sources write it
};

void RunOnThisThread(const std::vector<std::string>& sources, const IOptionSet& options, RunHost& host,
                     BatchResult& result) {
  ResultList results(host, result);
  const int count = static_cast<int>(sources.size());
  for (int i = 0; i < count; ++i) {
    host.ProgressAdvanced(i + 1);
    host.PumpEvents();
    const std::string& source = sources[static_cast<std::size_t>(i)];
    FileOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    try {
      std::string path = ProcessSource(source, i, options, nullptr, outcome.note);
      outcome.output = path;
      outcome.milliseconds = MillisecondsSince(start);
      host.FileFinished(i, outcome);
      if (!path.empty()) results.Add(path);
    } catch (const std::exception& e) {
      outcome.error = e.what();
      outcome.milliseconds = MillisecondsSince(start);
      host.FileFinished(i, outcome);
      if (!host.FileFailed(i, source, e)) throw;
      ++result.failed;
    }
  }
}

// Parallel run: workers write each file under a hidden staging name in its
// output folder; the calling thread renames them into place in source order,
// so equal output names end as on one thread and a run ended by an error
// leaves exactly what one thread would have left.
class ParallelRun {
 public:
  ParallelRun(const std::vector<std::string>& sources, int threads) : sources_(sources), threads_(threads) {}

  ~ParallelRun() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
    for (auto& job : jobs_) {
      if (job && job->staged) std::remove(job->staged->Path().c_str());
    }
  }

  void Run(const IOptionSet& options, RunHost& host, BatchResult& result) {
    ResultList results(host, result);
    const int count = static_cast<int>(sources_.size());
    jobs_.resize(sources_.size());
    for (int t = 0; t < threads_; ++t) workers_.emplace_back([this] { Work(); });

    const int ahead = threads_ * 2;
    int handedOut = 0;
    for (int i = 0; i < count; ++i) {
      while (handedOut < count && handedOut < i + ahead) HandOut(handedOut++, options);
      host.ProgressAdvanced(i + 1);
      host.PumpEvents();
      Job& job = WaitFor(i);
      const std::string& source = sources_[static_cast<std::size_t>(i)];
      FileOutcome outcome{job.path, {}, job.note, job.milliseconds};
      try {
        if (job.error) std::rethrow_exception(job.error);
        if (!job.path.empty()) Commit(job);
        host.FileFinished(i, outcome);
        if (!job.path.empty()) results.Add(job.path);
      } catch (const std::exception& e) {
        outcome.error = e.what();
        host.FileFinished(i, outcome);
        if (!host.FileFailed(i, source, e)) throw;
        ++result.failed;
      }
      jobs_[static_cast<std::size_t>(i)].reset();
    }
  }

 private:
  struct Job {
    int index = 0;
    MemoryOptionSet options;
    std::unique_ptr<ProvisionalFile> staged;  // staging file while it may exist
    std::string path;                         // output path, empty when no row matched
    std::string note;
    double milliseconds = 0;
    std::exception_ptr error;
    bool done = false;
  };

  void HandOut(int index, const IOptionSet& options) {
    auto job = std::make_unique<Job>();
    job->index = index;
    job->options = SnapshotOptions(options);
    std::lock_guard lock(mutex_);
    queue_.push_back(job.get());
    jobs_[static_cast<std::size_t>(index)] = std::move(job);
    wake_.notify_all();
  }

  Job& WaitFor(int index) {
    std::unique_lock lock(mutex_);
    Job& job = *jobs_[static_cast<std::size_t>(index)];
    finished_.wait(lock, [&] { return job.done; });
    return job;
  }

  void Work() {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = queue_.front();
        queue_.pop_front();
      }
      Process(*job);
      {
        std::lock_guard lock(mutex_);
        job->done = true;
      }
      finished_.notify_all();
    }
  }

  void Process(Job& job) {
    const std::string& source = sources_[static_cast<std::size_t>(job.index)];
    std::string staged;
    const auto start = std::chrono::steady_clock::now();
    struct Timer {
      Job& job;
      std::chrono::steady_clock::time_point start;
      ~Timer() { job.milliseconds = MillisecondsSince(start); }
    } timer{job, start};
    try {
      int row = FormatRowFor(job.options.cb_type_Text(), job.options.cb_type(), source);
      if (row >= 0) {
        std::string_view extension = FormatTable()[static_cast<std::size_t>(row)];
        // The staging name keeps the row's extension, which some writers go by.
        staged = FolderPrefix(job.options.e_dir()) + ".sigilloro-" + std::to_string(::getpid()) + "-" +
                 std::to_string(job.index) + std::string(extension);
        job.staged = std::make_unique<ProvisionalFile>(staged);
      }
      job.path = ProcessSource(source, job.index, job.options, staged.empty() ? nullptr : &staged, job.note);
    } catch (const Exception& e) {
      job.error = NamingOutput(e, staged, job.path.empty() ? OutputOf(job, source) : job.path);
    } catch (...) {
      job.error = std::current_exception();
    }
  }

  static std::string OutputOf(const Job& job, const std::string& source) {
    int row = FormatRowFor(job.options.cb_type_Text(), job.options.cb_type(), source);
    if (row < 0) return {};
    return OutputPathFor(job.options.e_dir(), source, FormatTable()[static_cast<std::size_t>(row)]);
  }

  // A writer's message names the file it wrote: the output path, as on one thread.
  static std::exception_ptr NamingOutput(const Exception& e, const std::string& staged, const std::string& path) {
    std::string text = e.what();
    if (staged.empty() || text.find(staged) == std::string::npos) return std::current_exception();
    for (auto at = text.find(staged); at != std::string::npos; at = text.find(staged, at + path.size()))
      text.replace(at, staged.size(), path);
    return std::make_exception_ptr(EFileError(text));
  }

  static void Commit(Job& job) {
    std::error_code ec;
    if (!job.staged || !std::filesystem::exists(job.staged->Path(), ec)) {
      job.staged.reset();
      return;
    }
    job.staged->MoveTo(job.path);
    job.staged.reset();
  }

  const std::vector<std::string>& sources_;
  const int threads_;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::vector<std::thread> workers_;
  std::deque<Job*> queue_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  bool stopping_ = false;
};

class ProgressGuard {
 public:
  explicit ProgressGuard(RunHost& host) : host_(host) {}
  ~ProgressGuard() { host_.ProgressEnded(); }
  ProgressGuard(const ProgressGuard&) = delete;
  ProgressGuard& operator=(const ProgressGuard&) = delete;

 private:
  RunHost& host_;
};

}  // namespace

BatchResult RunBatch(const std::vector<std::string>& sources, const IOptionSet& options, RunHost& host, int threads) {
  BatchResult result;
  if (sources.empty()) return result;
  if (!EnsureOutputFolder(options.e_dir())) {
    host.ShowMessage("输出路径不存在!");
    return result;
  }
  result.started = true;
  host.ResultsCleared();
  host.PumpEvents();
  host.ProgressStarted(static_cast<int>(sources.size()));
  ProgressGuard guard(host);
  threads = std::min<int>(threads, static_cast<int>(sources.size()));
  if (threads <= 1) {
    RunOnThisThread(sources, options, host, result);
  } else {
    ParallelRun run(sources, threads);
    run.Run(options, host, result);
  }
  return result;
}

}  // namespace sg
