#include "src/util/case_mapping.hpp"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>

namespace tovek::app {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string to_lower_full(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // The root locale ("") gives the language-neutral mapping, never Turkish or Lithuanian rules.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status) || !map) return std::string(text);
  const auto length = static_cast<std::int32_t>(text.size());
  // Lower-casing grows a text by at most a factor of three; start with some room.
  std::string out(text.size() + 16, '\0');
  std::int32_t written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                              text.data(), length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(written), '\0');
    written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                   length, &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace tovek::app
