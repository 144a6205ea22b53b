/*
 * Turns the pattern text into tokens first, then cuts the token list into components from left to
 * right: protocol, authority, path, search, hash. Cutting tokens rather than characters keeps
 * escaped delimiters and modifiers from ending a component. One position moves forward through the
 * list, and each component begins where the previous one stopped. Errors come back as text, either
 * from the tokenizer or from a missing protocol.
 */
#include "platform/url/detail/constructor_string.hpp"

#include "platform/url/detail/utf8.hpp"

namespace tovek::url::detail {
namespace {

using Kind = PatternToken::Kind;

bool starts_name(unsigned char c) {
  // Name groups start with an identifier character; anything non-ASCII is treated as one
  // too, so that such a pattern is refused rather than read another way.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

// Groups and named groups are refused here, so the splitter only meets the four token kinds. The
// UTF-8 check comes first because the loop then steps by whole code points.
std::expected<TokenList, std::string> tokenize(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected("pattern is not valid UTF-8");
  TokenList tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    next_code_point(text, pos);
    const std::string_view cp = text.substr(start, pos - start);
    switch (c) {
      case '\\': {
        if (pos >= text.size()) return std::unexpected("pattern ends in a backslash");
        const std::size_t escaped_start = pos;
        next_code_point(text, pos);
        tokens.push_back({Kind::escaped, std::string(text.substr(escaped_start, pos - escaped_start))});
        break;
      }
      case '*': tokens.push_back({Kind::wildcard, "*"}); break;
      case '{':
      case '}':
      case '(':
      case ')': return std::unexpected("groups are not supported in patterns");
      case ':':
        // Only a colon followed by a name start is refused: "h:80" and "h:*" keep a literal colon,
        // while "/:id" is an error.
        if (pos < text.size() && starts_name(static_cast<unsigned char>(text[pos]))) {
          return std::unexpected("named groups are not supported in patterns");
        }
        tokens.push_back({Kind::literal, ":"});
        break;
      case '+': tokens.push_back({Kind::modifier, "+"}); break;
      case '?':
        // After a wildcard "?" makes it optional; elsewhere it starts the search.
        if (!tokens.empty() && tokens.back().kind == Kind::wildcard) {
          tokens.push_back({Kind::modifier, "?"});
        } else {
          tokens.push_back({Kind::literal, "?"});
        }
        break;
      default: tokens.push_back({Kind::literal, std::string(cp)});
    }
  }
  return tokens;
}

TokenList slice(const TokenList& tokens, std::size_t begin, std::size_t end) {
  return TokenList(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                   tokens.begin() + static_cast<std::ptrdiff_t>(end));
}

// Finds the first unescaped literal among the given characters in [begin, end). Returning `end`
// when there is none lets callers use the result directly as the end of a slice.
std::size_t find_char(const TokenList& tokens, std::size_t begin, std::size_t end, std::string_view any_of) {
  for (std::size_t i = begin; i < end; ++i) {
    const auto& t = tokens[i];
    if (t.kind == Kind::literal && t.text.size() == 1 && any_of.find(t.text[0]) != std::string_view::npos)
      return i;
  }
  return end;
}

}  // namespace

std::expected<ConstructorParts, std::string> split_constructor_string(
    std::string_view text, bool (*protocol_is_special)(const TokenList&)) {
  auto tokenized = tokenize(text);
  if (!tokenized) return std::unexpected(std::move(tokenized.error()));
  const TokenList& tokens = *tokenized;
  const std::size_t n = tokens.size();

  // Only absolute patterns: without a base URL a pattern must start with its protocol.
  const std::size_t colon = find_char(tokens, 0, n, ":/?#@");
  // The other delimiters are searched for too, so that a later colon is not mistaken for the
  // protocol's: "/a:b" stops at "/" and is refused. A wildcard protocol such as "*://h" passes, as
  // its first delimiter is the colon.
  if (colon == n || !tokens[colon].is_char(':')) return std::unexpected("pattern has no protocol");
  if (colon == 0) return std::unexpected("pattern has an empty protocol");
  ConstructorParts parts;
  parts.protocol = slice(tokens, 0, colon);

  std::size_t pos = colon + 1;
  const bool slashes = pos + 1 < n && tokens[pos].is_char('/') && tokens[pos + 1].is_char('/');
  // The callback is consulted only when the slashes are missing.
  if (slashes || protocol_is_special(parts.protocol)) {
    if (slashes) pos += 2;
    parts.has_authority = true;
    const std::size_t authority_end = find_char(tokens, pos, n, "/?#");
    std::size_t host_begin = pos;
    const std::size_t at = find_char(tokens, pos, authority_end, "@");
    if (at != authority_end) {
      // Without a colon the search returns `at`, so the username takes everything before "@" and
      // the password stays absent. "u:@h" instead gives a password that is present but empty.
      const std::size_t password_colon = find_char(tokens, pos, at, ":");
      parts.username = slice(tokens, pos, password_colon);
      if (password_colon != at) parts.password = slice(tokens, password_colon + 1, at);
      host_begin = at + 1;
    }
    std::size_t host_end = authority_end;
    // Colons inside an IPv6 literal do not start a port: in "[::1]:80" only the colon after "]"
    // ends the hostname.
    bool in_brackets = false;
    for (std::size_t i = host_begin; i < authority_end; ++i) {
      if (tokens[i].is_char('[')) in_brackets = true;
      if (tokens[i].is_char(']')) in_brackets = false;
      if (tokens[i].is_char(':') && !in_brackets) {
        host_end = i;
        break;
      }
    }
    parts.hostname = slice(tokens, host_begin, host_end);
    // A host without a port pins the port to the empty text: only the default port matches.
    parts.port = host_end != authority_end ? slice(tokens, host_end + 1, authority_end) : TokenList();
    pos = authority_end;
  } else {
    // "scheme:path": the standard gives such a pattern an empty hostname and port.
    parts.hostname = TokenList();
    parts.port = TokenList();
  }

  const std::size_t path_end = find_char(tokens, pos, n, "?#");
  parts.pathname = slice(tokens, pos, path_end);
  pos = path_end;
  if (pos < n && tokens[pos].is_char('?')) {
    // Only "#" ends the search, so further "?" tokens belong to it. A "#" met before any "?"
    // leaves the search absent.
    const std::size_t search_end = find_char(tokens, pos + 1, n, "#");
    parts.search = slice(tokens, pos + 1, search_end);
    pos = search_end;
  }
  if (pos < n && tokens[pos].is_char('#')) parts.hash = slice(tokens, pos + 1, n);
  return parts;
}

}  // namespace tovek::url::detail
