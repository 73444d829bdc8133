/*
 * Marks one bitmap on its own pixels while keeping a copy of every area a mark may cover, so the
 * source can be rebuilt at any time. MarkedInPlace owns a State shared with the graphics it hands
 * out. Mark first puts back earlier kept areas, then copies each footprint area's rows aside, then
 * draws the marks; Unmark copies them back and forgets them. MarkedView and SourceView hold the
 * same State, so both follow later Mark and Unmark calls.
 */
#include "app/MarkedInPlace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "compose/Compositor.h"
#include "gfx/PictureMetadata.h"

namespace sg {

struct MarkedInPlace::State {
  std::unique_ptr<TBitmap> pixels;
  // The source's own pixels of each area a mark may cover, taken before any
  // mark was drawn: put back in any order, they give the source again.
  struct Kept {
    TRect area;
    std::vector<std::uint8_t> rows;
  };
  std::vector<Kept> kept;

  // Copies each kept area back as area.Width() * 3 bytes per row, starting at byte area.left * 3
  // of row area.top + y; `kept` is left as it is, so a caller that ends the marking clears it.
  void PutBack() {
    for (const Kept& k : kept) {
      const std::size_t bytes = static_cast<std::size_t>(k.area.Width()) * 3;
      for (int y = 0; y < k.area.Height(); ++y)
        std::memcpy(pixels->ScanLine(k.area.top + y) + static_cast<std::size_t>(k.area.left) * 3,
                    k.rows.data() + static_cast<std::size_t>(y) * bytes, bytes);
    }
  }
};

namespace {

using State = MarkedInPlace::State;

// Pixels as they are now, marked or not.
class MarkedView : public TGraphic {
 public:
  explicit MarkedView(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  // Reported as a plain bitmap, and its copies carry no metadata, whereas SourceView takes the
  // source's metadata.
  std::string ClassName() const override { return "TBitmap"; }
  int Width() const override { return state_->pixels->Width(); }
  int Height() const override { return state_->pixels->Height(); }
  void Draw(TCanvas& canvas, const TRect& dest) const override { state_->pixels->Draw(canvas, dest); }
  void AssignTo(TBitmap& dest) const override {
    dest = *state_->pixels;
    dest.SetMetadata(nullptr);
  }
  std::unique_ptr<TGraphic> Clone() const override {
    auto copy = std::make_unique<TBitmap>();
    AssignTo(*copy);
    return copy;
  }
  const TBitmap* PixelsAsShown() const override { return state_->pixels.get(); }

 private:
  std::shared_ptr<const State> state_;
};

// The source: the pixels with the kept parts put back.
class SourceView : public TGraphic {
 public:
  explicit SourceView(std::shared_ptr<const State> state) : state_(std::move(state)) {
    SetMetadata(state_->pixels->SharedMetadata());
  }
  std::string ClassName() const override { return state_->pixels->ClassName(); }
  int Width() const override { return state_->pixels->Width(); }
  int Height() const override { return state_->pixels->Height(); }
  void Draw(TCanvas& canvas, const TRect& dest) const override {
    // With nothing kept the pixels are the source's, so no copy is made; otherwise every draw
    // builds a whole copy with the kept areas put back.
    if (state_->kept.empty()) return state_->pixels->Draw(canvas, dest);
    Source()->Draw(canvas, dest);
  }
  void AssignTo(TBitmap& dest) const override { dest = *Source(); }
  std::unique_ptr<TGraphic> Clone() const override { return Source(); }
  // Only with nothing kept are the shared pixels the source's; otherwise there are none to lend,
  // so nullptr.
  const TBitmap* PixelsAsShown() const override { return state_->kept.empty() ? state_->pixels.get() : nullptr; }

 private:
  // Puts back on a clone, leaving the shared pixels marked.
  std::unique_ptr<TBitmap> Source() const {
    State copy;
    copy.pixels.reset(static_cast<TBitmap*>(state_->pixels->Clone().release()));
    copy.kept = state_->kept;
    copy.PutBack();
    return std::move(copy.pixels);
  }

  std::shared_ptr<const State> state_;
};

}  // namespace

MarkedInPlace::MarkedInPlace(std::unique_ptr<TBitmap> source) : state_(std::make_shared<State>()) {
  // A null source becomes an empty bitmap, so Pixels() never dereferences null.
  state_->pixels = source ? std::move(source) : std::make_unique<TBitmap>();
}

const TBitmap& MarkedInPlace::Pixels() const { return *state_->pixels; }

void MarkedInPlace::Unmark() {
  state_->PutBack();
  state_->kept.clear();
}

bool MarkedInPlace::Mark(const IOptionSet& options, const LabelSource& label) {
  // Done first so the checks and the footprint see the source's pixels, not earlier marks.
  Unmark();
  TBitmap& pixels = *state_->pixels;
  if (!MarksSourceAsItIs(pixels, options)) return false;
  if (const PictureMetadata* m = pixels.Metadata(); m && !m->icc.empty()) return false;
  const std::vector<TRect> areas = WatermarkFootprint(pixels.Width(), pixels.Height(), options, label);
  std::int64_t covered = 0;
  for (const TRect& a : areas) covered += std::int64_t{a.Width()} * a.Height();
  // Overlapping areas count twice. For a 1000 x 800 picture (800000 pixels), areas totalling
  // 400001 pixels return false and 400000 go on.
  if (covered > std::int64_t{pixels.Width()} * pixels.Height() / 2) return false;
  std::vector<State::Kept> kept;
  kept.reserve(areas.size());
  for (const TRect& a : areas) {
    const std::size_t bytes = static_cast<std::size_t>(a.Width()) * 3;
    State::Kept& k = kept.emplace_back(State::Kept{a, std::vector<std::uint8_t>(bytes * a.Height())});
    for (int y = 0; y < a.Height(); ++y)
      std::memcpy(k.rows.data() + static_cast<std::size_t>(y) * bytes,
                  pixels.ScanLine(a.top + y) + static_cast<std::size_t>(a.left) * 3, bytes);
  }
  // Stored before drawing, so a throw from the stages can be undone by Unmark before it is
  // rethrown.
  state_->kept = std::move(kept);
  try {
    ApplyWatermarkStages(pixels, options, label);
  } catch (...) {
    Unmark();
    throw;
  }
  return true;
}

std::unique_ptr<TGraphic> MarkedInPlace::MarkedGraphic() const { return std::make_unique<MarkedView>(state_); }

std::unique_ptr<TGraphic> MarkedInPlace::SourceGraphic() const { return std::make_unique<SourceView>(state_); }

}  // namespace sg
