/*
 * Matches https addresses against the access table's non-local grants, and shortens addresses for
 * logging. Text that fails to parse is neither admitted nor copied to the log.
 */
#include "platform/shell/trusted_pages.hpp"

#include "platform/url/url.hpp"

namespace tovek::shell {

bool is_trusted_https_address(const acl::AccessTable& table, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || parsed->scheme != "https") return false;
  const auto page = acl::PageOrigin::remote(*parsed);
  for (const auto& [key, grants] : table.allowed)
    for (const auto& grant : grants)
      if (!grant.origin.is_local() && grant.origin.admits(page)) return true;
  return false;
}

std::string address_for_log(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return "(unreadable address)";
  // Without a host the rest may be content: data:text/plain,x is logged as data: alone.
  if (!parsed->host) return parsed->protocol();
  return parsed->protocol() + "//" + parsed->host_and_port() + parsed->pathname();
}

}  // namespace tovek::shell
