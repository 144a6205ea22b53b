// The own-page guard for a call; header-only so that every command library can use it.
#pragma once
#include <string_view>

#include "platform/shell/call.hpp"
#include "platform/shell/window.hpp"
#include "src/commands/own_page.hpp"

namespace tovek::app {

// The call comes from the window `main` and from a document that is an https page on the panel
// host. The document's own address decides, never the address of a load its view has pending.
inline bool is_own_page(const shell::Call& call) {
  return is_own_page_address(call.window->label(), std::string_view(call.page_address));
}

}  // namespace tovek::app
