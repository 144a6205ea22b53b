// Which addresses are the application's own remote pages: those the access table trusts.
#pragma once
#include <string>
#include <string_view>

#include "platform/acl/access_table.hpp"

namespace tovek::shell {

// True for an https address that a remote grant of the access table admits (any command).
bool is_trusted_https_address(const acl::AccessTable& table, std::string_view address);

// An address fit for a log line: scheme, host, port and path only (no user, query or
// fragment, which may hold a ticket); just the scheme for addresses without a host.
std::string address_for_log(std::string_view address);

}  // namespace tovek::shell
