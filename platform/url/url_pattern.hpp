// The subset of the URL Pattern Standard needed to match page origins: a constructor string
// such as "https://host" or "https://*.example.com" compiled once, then tested against URLs.
#pragma once
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "url.hpp"

namespace tovek::url {

class UrlPattern {
 public:
  // Compiles a constructor string. Components it does not name follow the standard's
  // defaults for a string with a host and no port (username/password "*", port ""),
  // and search, hash and an empty or "/" pathname become "*".
  static std::expected<UrlPattern, std::string> compile(std::string_view constructor_string);

  bool test(const Url& url) const;
  const std::string& text() const { return text_; }

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

 private:
  struct Compiled;
  UrlPattern(std::string text, std::unique_ptr<Compiled> compiled);
  std::string text_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tovek::url
