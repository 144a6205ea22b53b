// One grant of one command: the page origin and the window or web-view labels it admits.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/acl/origin_rule.hpp"
#include "platform/url/label_glob.hpp"

namespace tovek::acl {

struct GrantEntry {
  OriginRule origin;
  std::vector<url::LabelGlob> windows;    // the calling web view's window label must match one
  std::vector<url::LabelGlob> webviews;   // or the web view's own label must match one
  std::optional<std::uint64_t> scope_id;  // key into AccessTable::command_scopes

  // Whether the labels of the caller match one of `webviews` or one of `windows`.
  bool admits_labels(std::string_view webview_label, std::string_view window_label) const;
};

}  // namespace tovek::acl
