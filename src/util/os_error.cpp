#include "src/util/os_error.hpp"

#include <cstring>

namespace tovek::app {

std::string os_error_text(int errnum) {
  // strerrordesc_np reads a constant table: no shared buffer, and no dependence on the
  // message locale that GTK switches on.
  const char* description = strerrordesc_np(errnum);
  std::string text = description ? std::string(description) : "Unknown error " + std::to_string(errnum);
  text += " (os error ";
  text += std::to_string(errnum);
  text += ')';
  return text;
}

}  // namespace tovek::app
