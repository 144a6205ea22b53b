// The panel host decides which pages are the application's own and which addresses it opens.
#pragma once
#include <optional>

#include "platform/url/url.hpp"

namespace tovek::app {

// The built-in panel address, parsed anew on each call; none only in a faulty build.
std::optional<url::Url> parse_panel_address();

// `address` is https and its host text equals the panel's byte for byte; port, user, path,
// query and fragment do not matter.
bool is_https_on_panel_host(const url::Url& address, const url::Url& panel);

}  // namespace tovek::app
