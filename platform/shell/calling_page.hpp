// Who made a page-command call: the address of the document that sent it, checked against the
// document its web view has committed, then against the access table. A call is never judged by
// the web view's address, which names a pending load while the old document still runs.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/access_check.hpp"
#include "platform/url/url.hpp"

namespace tovek::shell {

// A document's address as its own script reported it, parsed once.
struct PageAddress {
  std::string text;
  std::optional<url::Url> url;  // none when the text does not parse
  bool local = false;           // the shell's own local address (its scheme and host)

  static PageAddress of(std::string_view text);
};

// One web view's documents, as the command channel sees them; main thread only.
class DocumentTracker {
 public:
  // A new document has committed at `address` (none when the view could not name it).
  void committed(const char* address);
  // The calling document's address; parsed again only when its text changed since the last call.
  const PageAddress& caller(std::string_view reported);
  // The calling document is the committed one: same scheme, host and port. Same-document changes
  // (history entries, fragments) keep all three.
  bool is_committed(const PageAddress& caller) const;

 private:
  std::optional<url::Url> committed_;
  PageAddress last_;
};

// The access decision of one call: the grants that admit it, or none when it is refused. A caller
// that is not the committed document, or whose address does not parse, is refused.
std::optional<std::vector<const acl::GrantEntry*>> judge_call(const acl::AccessTable& table,
                                                              std::string_view command,
                                                              const DocumentTracker& documents,
                                                              const PageAddress& caller, std::string_view label);

}  // namespace tovek::shell
