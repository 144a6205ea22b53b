// Splits a URL Pattern constructor string into its components, for the subset of pattern
// syntax we support: literal characters, "\"-escapes and the full wildcard "*".
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovek::url::detail {

struct PatternToken {
  enum class Kind {
    literal,   // one code point, as UTF-8
    escaped,   // one code point written after a backslash
    wildcard,  // "*"
    modifier,  // "?" or "+" where the pattern syntax reads it as a modifier
  };
  Kind kind;
  std::string text;

  bool is_char(char c) const { return kind == Kind::literal && text.size() == 1 && text[0] == c; }
};

using TokenList = std::vector<PatternToken>;

// Components as written; an absent one was not named by the string.
struct ConstructorParts {
  TokenList protocol;
  bool has_authority = false;
  std::optional<TokenList> username;
  std::optional<TokenList> password;
  std::optional<TokenList> hostname;
  std::optional<TokenList> port;
  std::optional<TokenList> pathname;
  std::optional<TokenList> search;
  std::optional<TokenList> hash;
};

// `protocol_is_special` decides, as in the standard, whether "scheme:" without slashes
// still starts an authority; it gets the protocol tokens.
std::expected<ConstructorParts, std::string> split_constructor_string(
    std::string_view text, bool (*protocol_is_special)(const TokenList&));

}  // namespace tovek::url::detail
