// What the fuzz targets share: the input as text, cut into parts, and a check that ends the run
// with the failing property named (libFuzzer then keeps the input as a crash).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tovek::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first `separator` and the text after it (all and nothing without one).
struct Split {
  std::string_view first;
  std::string_view rest;
};
inline Split split_at(std::string_view text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

[[noreturn]] inline void fail(const char* property, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s\n%.*s\n", property, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, const char* property, std::string_view detail = {}) {
  if (!holds) fail(property, detail);
}

}  // namespace tovek::fuzz
