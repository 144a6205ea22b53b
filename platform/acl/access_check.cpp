/*
 * Decides a command call by looking its key up in the table, denials first, and keeping the grants
 * whose labels and page origin both fit.
 */
#include "platform/acl/access_check.hpp"

namespace tovek::acl {

std::optional<std::vector<const GrantEntry*>> resolve(const AccessTable& table, std::string_view key,
                                                      const PageOrigin& page, std::string_view webview_label,
                                                      std::string_view window_label) {
  // Checked before `allowed`, so a key present in both maps is refused; the entries stored under
  // the denied key are not consulted.
  if (table.denied.contains(key)) return std::nullopt;
  const auto found = table.allowed.find(key);
  if (found == table.allowed.end()) return std::nullopt;
  std::vector<const GrantEntry*> kept;
  for (const GrantEntry& entry : found->second) {
    // Labels first: a glob is cheaper than a URL pattern, and both must hold.
    if (entry.admits_labels(webview_label, window_label) && entry.origin.admits(page)) kept.push_back(&entry);
  }
  // Turns "key known, but no grant fits" into the same refusal as an unknown key.
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string not_allowed_text(std::string_view command_name) {
  std::string text = "Command ";
  text += command_name;
  text += " not allowed by ACL";
  return text;
}

}  // namespace tovek::acl
