#include "app/ui/ErrorReport.h"

namespace sg {
namespace {

// Kept apart from Qt's application display name: Qt appends that name to the
// caption of every window, and the program's own boxes have their own captions.
std::string& Title() {
  static std::string title;
  return title;
}

}  // namespace

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

std::string ApplicationTitle() { return Title(); }

void SetApplicationTitle(const std::string& title) { Title() = title; }

}  // namespace sg
