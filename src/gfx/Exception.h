#pragma once
// The system's exceptions. Every message is the text a user sees, UTF-8.
#include <stdexcept>
#include <string>

namespace sg {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A picture that cannot be read or is of a kind we do not know.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be opened, created or written. The text names the file
// and the system's reason.
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// Text that should be a number and is not ("'%s' is not a valid integer value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Builds "<what> \"<path>\". <strerror(errnum)>" for file errors.
std::string FileErrorText(const std::string& what, const std::string& path, int errnum);

}  // namespace sg
