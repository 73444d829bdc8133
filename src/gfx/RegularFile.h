#pragma once
// Opening input files without ever blocking: a FIFO, a device or a folder
// given where a picture or settings file belongs is refused with a clear
// error instead of hanging the program or reading without end.
#include <string>

namespace sg {

// Opens `path` for reading (close-on-exec) when it is a regular file or a
// symbolic link to one; returns the descriptor, in blocking mode. Throws
// EFileError "Cannot open file "<path>". <reason>" otherwise.
int OpenRegularFile(const std::string& path);

// Throws as OpenRegularFile does when `path` cannot be read as a regular file.
void CheckRegularFile(const std::string& path);

// Empty when `path` opens as a regular file, else the reason it does not
// ("No such file or directory", "Is a pipe (FIFO), not a regular file", ...).
std::string WhyNotRegularFile(const std::string& path);

}  // namespace sg
