// A compiled pattern component: literal pieces joined by full wildcards ("*", any run of
// characters, the empty run included). Matching is a scan for the pieces, no backtracking.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovek::url::detail {

class WildcardText {
 public:
  WildcardText() = default;  // matches anything

  // Builds from alternating chunks; adjacent wildcards and empty literals fold away.
  void add_literal(std::string_view text);
  void add_wildcard();

  bool matches(std::string_view s) const;
  bool matches_anything() const { return pieces_.empty() && leading_wildcard_; }
  bool is_exact() const { return !leading_wildcard_ && !trailing_wildcard_ && pieces_.size() <= 1; }

 private:
  std::vector<std::string> pieces_;
  bool leading_wildcard_ = true;   // false once a literal opens the text
  bool trailing_wildcard_ = true;  // whether the last chunk is a wildcard
  bool empty_ = true;              // nothing added yet
};

}  // namespace tovek::url::detail
