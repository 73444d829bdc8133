#pragma once
// The standard error report's text rule, kept apart from the widgets.
#include <string>

namespace sg {

// The message as the error box shows it: a "." is appended when the last
// character sorts after "." (so "Gdiplus Error!" stays as it is).
std::string ErrorBoxText(const std::string& message);

// The application's title: the caption of the error box.
std::string ApplicationTitle();
void SetApplicationTitle(const std::string& title);

}  // namespace sg
