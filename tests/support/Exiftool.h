#pragma once
// exiftool as the independent reader of written metadata: its short answers
// ("-S"), one per tag, keyed by the name it prints ("Artist" -> "...").
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace sg::test {

// `tags` is exiftool's own selection ("-Artist -GPS:all ..."); the path is
// quoted for the shell and must not hold a quote itself.
inline std::map<std::string, std::string> ExiftoolTags(const std::string& tags, const std::string& path) {
  const std::string command = "exiftool -q -q -S -a " + tags + " '" + path + "'";
  std::map<std::string, std::string> found;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return found;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto colon = text.find(": ");
    if (colon != std::string::npos) found[text.substr(0, colon)] = text.substr(colon + 2);
  }
  return found;
}

}  // namespace sg::test
