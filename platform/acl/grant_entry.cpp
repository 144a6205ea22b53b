/*
 * Matches the caller's labels against a grant's globs; one match in either list suffices, and two
 * empty lists admit nobody.
 */
#include "platform/acl/grant_entry.hpp"

#include <algorithm>

namespace tovek::acl {

bool GrantEntry::admits_labels(std::string_view webview_label, std::string_view window_label) const {
  return std::ranges::any_of(webviews, [&](const url::LabelGlob& g) { return g.matches(webview_label); }) ||
         std::ranges::any_of(windows, [&](const url::LabelGlob& g) { return g.matches(window_label); });
}

}  // namespace tovek::acl
