/*
 * Builds remote origin rules from pattern text, passing a compile failure on as an error, and
 * tests calling pages against a rule.
 */
#include "platform/acl/origin_rule.hpp"

namespace tovek::acl {

std::expected<OriginRule, std::string> OriginRule::remote(std::string_view pattern_text) {
  auto pattern = url::UrlPattern::compile(pattern_text);
  if (!pattern) {
    return std::unexpected("origin pattern \"" + std::string(pattern_text) +
                           "\" does not compile: " + pattern.error());
  }
  return OriginRule(Remote{std::move(*pattern)});
}

bool OriginRule::admits(const PageOrigin& page) const {
  // The is_local() test must come first: a local page's address is null.
  if (const Remote* remote = remote_rule()) return !page.is_local() && remote->pattern.test(*page.address());
  return page.is_local();
}

}  // namespace tovek::acl
