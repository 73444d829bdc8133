#pragma once
// TPicture: a holder of one graphic, and the picture-format registry that
// picks a graphic class by a file's extension.
#include <functional>
#include <memory>
#include <string>

#include "gfx/Graphic.h"

namespace sg {

class TPicture {
 public:
  TPicture() = default;
  TPicture(const TPicture& other) { Assign(other); }
  TPicture& operator=(const TPicture& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  TGraphic* Graphic() { return graphic_.get(); }
  const TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> g) { graphic_ = std::move(g); }
  // Hands the graphic over, leaving the holder empty.
  std::unique_ptr<TGraphic> TakeGraphic() { return std::move(graphic_); }
  bool HasGraphic() const { return graphic_ != nullptr; }

  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // Owns a copy of `g`; nullptr empties the holder.
  void Assign(const TGraphic* g) { graphic_ = g ? g->Clone() : nullptr; }
  void Assign(const TPicture& p) { Assign(p.Graphic()); }

  // Picks the class by the extension (newest registration first, any case),
  // loads the file; on failure keeps the previous graphic and rethrows.
  // Unknown extension: EInvalidGraphic "Unknown picture file extension (.%s)".
  void LoadFromFile(const std::string& path);

  using Factory = std::function<std::unique_ptr<TGraphic>()>;
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const std::string& className, Factory factory);
  static void UnregisterGraphicClass(const std::string& className);
  // The class that would load `extension`, or empty text.
  static std::string ClassForExtension(const std::string& extension);

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace sg
