// URL Pattern subset: components made of literal text and "*" only. Everything is
// canonicalised here, so a test is a handful of prefix, suffix and substring comparisons.
#include "platform/url/url_pattern.hpp"

#include <charconv>
#include <optional>

#include "platform/url/detail/constructor_string.hpp"
#include "platform/url/detail/pattern_canonical.hpp"
#include "platform/url/detail/scheme.hpp"
#include "platform/url/detail/wildcard_text.hpp"

namespace tovek::url {
namespace {

using detail::Canonical;
using detail::PatternToken;
using detail::TokenList;
using detail::WildcardText;

// Turns a constructor string into eight matchers, one for each URL component, and tests parsed Url
// records against them. compile() splits the string into token lists, derives a CompileContext
// from the protocol tokens, then passes each component through compile_component(), which
// canonicalises its literal runs through canonicalise(). The context has to exist first, because
// hostname, port, pathname and search are canonicalised differently depending on the protocol.
// Errors travel back as strings in std::expected. test() only reads the finished matchers and
// requires all eight to match.
enum class Part { protocol, username, password, hostname, port, pathname, search, hash };

struct CompileContext {
  bool special = false;                  // the protocol matches a special scheme
  std::optional<unsigned> default_port;  // of the protocol, when it is one literal scheme
};

// `whole` is true when value is the component's entire text, with no wildcard beside it. Only then
// is the default port passed on, since a fragment such as the "44" of "44*" is not a port number
// to compare with it.
Canonical canonicalise(Part part, std::string_view value, bool whole, const CompileContext& ctx) {
  switch (part) {
    case Part::protocol: return detail::canonical_protocol(value);
    case Part::username:
    case Part::password: return detail::canonical_userinfo(value);
    case Part::hostname: return detail::canonical_hostname(value, ctx.special, whole);
    case Part::port: return detail::canonical_port(value, whole ? ctx.default_port : std::nullopt);
    case Part::pathname:
      return ctx.special ? detail::canonical_pathname(value) : detail::canonical_opaque_pathname(value);
    case Part::search: return detail::canonical_search(value, ctx.special);
    case Part::hash: return detail::canonical_hash(value);
  }
  return std::unexpected("unknown component");
}

std::expected<WildcardText, std::string> compile_component(Part part, const TokenList& tokens,
                                                           const CompileContext& ctx) {
  // This scan has to finish before the first flush(): a wildcard at the end already decides that
  // the literal before it is canonicalised as a fragment.
  bool has_wildcard = false;
  for (const auto& token : tokens) {
    if (token.kind == PatternToken::Kind::modifier || token.is_char('?') || token.is_char('+')) {
      return std::unexpected("modifiers are not supported in patterns");
    }
    if (token.kind == PatternToken::Kind::wildcard) has_wildcard = true;
  }
  WildcardText text;
  std::string pending;
  // Canonicalises the collected run as one piece, not token by token, and leaves pending empty on
  // success. An empty run adds nothing, so two adjacent wildcards get no literal between them.
  auto flush = [&]() -> std::expected<void, std::string> {
    if (pending.empty()) return {};
    auto canonical = canonicalise(part, pending, !has_wildcard, ctx);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    text.add_literal(*canonical);
    pending.clear();
    return {};
  };
  // An empty list is not the same as an absent component: it still becomes a literal, made from
  // the empty text. It is handled here because flush() skips empty text.
  if (tokens.empty()) {
    auto canonical = canonicalise(part, "", true, ctx);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    text.add_literal(*canonical);
    return text;
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& token = tokens[i];
    if (token.kind == PatternToken::Kind::wildcard) {
      // In a pathname a "/" right before "*" is the wildcard's prefix and is canonicalised
      // on its own, as the pattern syntax does.
      const bool slash_prefix = part == Part::pathname && ctx.special && i > 0 && tokens[i - 1].is_char('/');
      if (slash_prefix) pending.pop_back();
      if (auto r = flush(); !r) return std::unexpected(std::move(r.error()));
      if (slash_prefix) {
        pending.push_back('/');  // flush() left it empty
        if (auto r = flush(); !r) return std::unexpected(std::move(r.error()));
      }
      text.add_wildcard();
      continue;
    }
    pending += token.text;
  }
  if (auto r = flush(); !r) return std::unexpected(std::move(r.error()));
  return text;
}

// Whether the protocol tokens match a special scheme, with the literal parts lower-cased
// the way their canonical form will be.
bool matches_special_scheme(const TokenList& protocol) {
  WildcardText text;
  std::string pending;
  for (const auto& token : protocol) {
    if (token.kind == PatternToken::Kind::wildcard) {
      auto canonical = detail::canonical_protocol(pending);
      // Text that cannot be canonicalised is used as it stands, since a bool result has no room
      // for an error. compile_component() meets the same text later and reports it.
      text.add_literal(canonical ? *canonical : pending);
      pending.clear();
      text.add_wildcard();
    } else {
      pending += token.text;
    }
  }
  if (!pending.empty() || protocol.empty()) {
    auto canonical = detail::canonical_protocol(pending);
    text.add_literal(canonical ? *canonical : pending);
  }
  // One matching scheme is enough, so "http*" counts as special through "https" even though it
  // also matches schemes that are not.
  for (auto scheme : detail::special_schemes) {
    if (text.matches(scheme)) return true;
  }
  return false;
}

// A wildcard gives no port, because a protocol such as "http*" covers schemes with different
// defaults. An invalid literal gives none either; its error comes from compile_component().
std::optional<unsigned> literal_default_port(const TokenList& protocol) {
  std::string literal;
  for (const auto& token : protocol) {
    if (token.kind == PatternToken::Kind::wildcard) return std::nullopt;
    literal += token.text;
  }
  auto canonical = detail::canonical_protocol(literal);
  if (!canonical) return std::nullopt;
  if (auto port = default_port(*canonical)) return *port;
  return std::nullopt;
}

bool is_single_slash(const TokenList& tokens) { return tokens.size() == 1 && tokens[0].is_char('/'); }

}  // namespace

struct UrlPattern::Compiled {
  WildcardText protocol;
  WildcardText username;
  WildcardText password;
  WildcardText hostname;
  WildcardText port;
  WildcardText pathname;
  WildcardText search;
  WildcardText hash;
};

UrlPattern::UrlPattern(std::string text, std::unique_ptr<Compiled> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {}
// The moves and the destructor are defaulted here, not in the header, because unique_ptr needs the
// complete Compiled type to delete it.
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view constructor_string) {
  try {
    auto parts = detail::split_constructor_string(constructor_string, &matches_special_scheme);
    if (!parts) return std::unexpected(std::move(parts.error()));

    CompileContext ctx;
    ctx.special = matches_special_scheme(parts->protocol);
    ctx.default_port = literal_default_port(parts->protocol);

    auto compiled = std::make_unique<Compiled>();
    // A component left as nullopt matches anything.
    auto set = [&](WildcardText& out, Part part,
                   const std::optional<TokenList>& tokens) -> std::expected<void, std::string> {
      if (!tokens) return {};
      auto text = compile_component(part, *tokens, ctx);
      if (!text) return std::unexpected(std::move(text.error()));
      out = std::move(*text);
      return {};
    };
    std::optional<TokenList> pathname = parts->pathname;
    if (pathname && (pathname->empty() || is_single_slash(*pathname))) pathname.reset();
    std::optional<TokenList> search = parts->search;
    if (search && search->empty()) search.reset();
    std::optional<TokenList> hash = parts->hash;
    if (hash && hash->empty()) hash.reset();

    // All eight calls run, left to right, before the loop looks at a result. With several bad
    // components, the first in this order supplies the error.
    for (auto r : {set(compiled->protocol, Part::protocol, parts->protocol),
                   set(compiled->username, Part::username, parts->username),
                   set(compiled->password, Part::password, parts->password),
                   set(compiled->hostname, Part::hostname, parts->hostname),
                   set(compiled->port, Part::port, parts->port), set(compiled->pathname, Part::pathname, pathname),
                   set(compiled->search, Part::search, search), set(compiled->hash, Part::hash, hash)}) {
      if (!r) return std::unexpected(std::move(r.error()));
    }
    // The text is kept as given, so text() returns the caller's spelling and not the canonical
    // form.
    return UrlPattern(std::string(constructor_string), std::move(compiled));
  } catch (const std::exception&) {
    return std::unexpected("out of memory");
  }
}

bool UrlPattern::test(const Url& url) const {
  // A moved-from pattern has no matchers and matches nothing.
  if (!compiled_) return false;
  const Compiled& c = *compiled_;
  if (!c.protocol.matches(url.scheme)) return false;
  // A null host is compared as empty text, just like an empty one; query and fragment below are
  // treated the same way.
  if (!c.hostname.matches(url.host ? std::string_view(*url.host) : std::string_view())) return false;
  if (url.port) {
    // A 16-bit port has at most five digits (65535), so to_chars always fits and its error code
    // needs no check. An absent port is matched as empty text, which is also how a scheme's
    // default port appears in a Url.
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, *url.port).ptr;
    if (!c.port.matches(std::string_view(digits, static_cast<std::size_t>(end - digits)))) return false;
  } else if (!c.port.matches({})) {
    return false;
  }
  return c.username.matches(url.username) && c.password.matches(url.password) && c.pathname.matches(url.path) &&
         c.search.matches(url.query ? std::string_view(*url.query) : std::string_view()) &&
         c.hash.matches(url.fragment ? std::string_view(*url.fragment) : std::string_view());
}

}  // namespace tovek::url
