/*
 * Turns the address a document reports into a parsed caller, compares its origin with the one its
 * web view last committed, and only then asks the access table for grants. DocumentTracker holds
 * both sides: committed() replaces one at each commit, caller() caches the other. judge_call joins
 * them and gives no grants when they differ.
 */
#include "platform/shell/calling_page.hpp"

#include "platform/shell/app.hpp"

namespace tovek::shell {

namespace {

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Only the shell's own local address is local; another host under the same scheme is not.
bool is_local_address(const url::Url& address) {
  static const url::Url own = *url::parse(local_origin);
  return same_origin(address, own);
}

}  // namespace

PageAddress PageAddress::of(std::string_view text) {
  PageAddress out;
  out.text = std::string(text);
  if (auto parsed = url::parse(text)) {
    out.local = is_local_address(*parsed);
    out.url = std::move(*parsed);
  }
  return out;
}

void DocumentTracker::committed(const char* address) {
  // Cleared first, so a null or unparsable address leaves nothing committed, and is_committed then
  // turns down every caller until a later commit parses.
  committed_.reset();
  if (!address) return;
  if (auto parsed = url::parse(address)) committed_ = std::move(*parsed);
}

const PageAddress& DocumentTracker::caller(std::string_view reported) {
  // The result refers to last_, so a later call with another text changes what an earlier
  // reference shows.
  if (reported != last_.text) last_ = PageAddress::of(reported);
  return last_;
}

bool DocumentTracker::is_committed(const PageAddress& caller) const {
  return caller.url && committed_ && same_origin(*caller.url, *committed_);
}

std::optional<std::vector<const acl::GrantEntry*>> judge_call(const acl::AccessTable& table,
                                                              std::string_view command,
                                                              const DocumentTracker& documents,
                                                              const PageAddress& caller, std::string_view label) {
  if (!documents.is_committed(caller)) return std::nullopt;
  const auto origin = caller.local ? acl::PageOrigin::local() : acl::PageOrigin::remote(*caller.url);
  return acl::resolve(table, command, origin, label, label);
}

}  // namespace tovek::shell
