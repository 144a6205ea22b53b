#include "platform/url/detail/wildcard_text.hpp"

namespace tovek::url::detail {

void WildcardText::add_literal(std::string_view text) {
  if (text.empty()) {
    if (empty_) {
      // An empty literal alone is the exact empty text.
      leading_wildcard_ = false;
      trailing_wildcard_ = false;
      empty_ = false;
    }
    return;
  }
  if (empty_) leading_wildcard_ = false;
  if (!empty_ && !trailing_wildcard_ && !pieces_.empty()) {
    pieces_.back() += text;
  } else {
    pieces_.emplace_back(text);
  }
  trailing_wildcard_ = false;
  empty_ = false;
}

void WildcardText::add_wildcard() {
  if (pieces_.empty()) leading_wildcard_ = true;  // an empty literal before it adds nothing
  trailing_wildcard_ = true;
  empty_ = false;
}

bool WildcardText::matches(std::string_view s) const {
  if (empty_) return true;
  if (pieces_.empty()) return leading_wildcard_ || s.empty();
  if (is_exact()) return s == pieces_.front();

  std::size_t first = 0;
  std::size_t last = pieces_.size();
  std::size_t pos = 0;
  std::size_t limit = s.size();
  if (!leading_wildcard_) {
    if (!s.starts_with(pieces_.front())) return false;
    pos = pieces_.front().size();
    first = 1;
  }
  if (!trailing_wildcard_) {
    const std::string& tail = pieces_.back();
    if (s.size() - pos < tail.size() || !s.ends_with(tail)) return false;
    limit = s.size() - tail.size();
    last = pieces_.size() - 1;
  }
  // Pieces between wildcards: taking each at its leftmost place leaves the most room for
  // the rest, so the first fit found is as good as any.
  const std::string_view middle = s.substr(0, limit);
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t found = middle.find(pieces_[i], pos);
    if (found == std::string_view::npos) return false;
    pos = found + pieces_[i].size();
  }
  return true;
}

}  // namespace tovek::url::detail
