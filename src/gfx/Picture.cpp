/*
 * Keeps one process-wide list of picture formats, each tying an extension to a graphic class name
 * and a factory, behind one mutex. Lookups walk the list from the newest registration back, so a
 * later registration of an extension hides earlier ones. LoadFromFile picks a factory that way,
 * then replaces the held graphic only after the new one has loaded.
 */
#include "gfx/Picture.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "gfx/AsciiCase.h"
#include "gfx/Exception.h"
#include "gfx/Paths.h"

namespace sg {

namespace {

struct Entry {
  std::string extension;  // lower case, no dot
  std::string description;
  std::string className;
  TPicture::Factory factory;
};

struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

// The text after the last '.' of the file-name part, as typed.
std::string ExtensionOf(const std::string& path) {
  const std::string_view ext = FileExtensionAsTyped(path);
  // Drops the leading dot; a name without a dot gives empty text.
  return std::string(ext.empty() ? ext : ext.substr(1));
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, Factory factory) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Duplicates are kept; the newest one wins in lookups.
  r.entries.push_back(Entry{AsciiLower(extension), description, className, std::move(factory)});
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Removes every entry of the class, whatever extensions it was registered under.
  std::erase_if(r.entries, [&](const Entry& e) { return e.className == className; });
}

std::string TPicture::ClassForExtension(const std::string& extension) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::string want = AsciiLower(extension);
  for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it)
    if (it->extension == want) return it->className;
  return {};
}

void TPicture::LoadFromFile(const std::string& path) {
  std::string ext = ExtensionOf(path);
  Factory factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    std::string want = AsciiLower(ext);
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it)
      if (it->extension == want) {
        // The factory is copied out so the lock is released before the graphic is created and the
        // file read.
        factory = it->factory;
        break;
      }
  }
  if (!factory) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TGraphic> g = factory();
  g->LoadFromFile(path);
  graphic_ = std::move(g);
}

}  // namespace sg
