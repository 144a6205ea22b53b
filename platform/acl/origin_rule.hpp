// Where a calling page must be for a grant to apply: one of the application's own local pages,
// or a remote page whose address matches a URL pattern.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace tovek::acl {

// The calling page as the window shell classified it. Borrows the address; keep the Url
// alive while the origin is in use.
class PageOrigin {
 public:
  static PageOrigin local() { return PageOrigin(nullptr); }
  static PageOrigin remote(const url::Url& address) { return PageOrigin(&address); }

  bool is_local() const { return address_ == nullptr; }
  const url::Url* address() const { return address_; }  // null for a local page

 private:
  explicit PageOrigin(const url::Url* address) : address_(address) {}
  const url::Url* address_;
};

class OriginRule {
 public:
  struct Local {};
  struct Remote {
    url::UrlPattern pattern;  // keeps the text it was compiled from: pattern.text()
  };

  static OriginRule local() { return OriginRule(Local{}); }
  // Compiles `pattern_text` as a URL Pattern constructor string.
  static std::expected<OriginRule, std::string> remote(std::string_view pattern_text);

  bool is_local() const { return std::holds_alternative<Local>(rule_); }
  const Remote* remote_rule() const { return std::get_if<Remote>(&rule_); }

  // A Local rule admits only a local page; a Remote rule only a remote page whose address
  // passes its pattern.
  bool admits(const PageOrigin& page) const;

 private:
  explicit OriginRule(std::variant<Local, Remote> rule) : rule_(std::move(rule)) {}
  std::variant<Local, Remote> rule_;
};

}  // namespace tovek::acl
