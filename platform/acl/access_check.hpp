// The access check of one page-command call against an AccessTable.
//
// The caller (the window shell's command bridge) classifies the calling page as local or
// remote, calls `resolve`, and then decides: a refused call is answered with
// `not_allowed_text(name)` and does not run; a granted one goes on with the kept entries.
// `resolve` only reads the table and compiles nothing, so concurrent calls on one table are
// safe.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/access_table.hpp"
#include "platform/acl/origin_rule.hpp"

namespace tovek::acl {

// The entries that admit the call, in the table's order. Empty is never returned: no match
// gives std::nullopt, as does a key that is denied or absent. Keys match exactly, byte for
// byte. The pointers refer into `table`.
std::optional<std::vector<const GrantEntry*>> resolve(const AccessTable& table, std::string_view key,
                                                      const PageOrigin& page, std::string_view webview_label,
                                                      std::string_view window_label);

// The reply to a refused call: "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view command_name);

}  // namespace tovek::acl
