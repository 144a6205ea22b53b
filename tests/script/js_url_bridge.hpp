// Gives a bare JavaScriptCore context the `URL` and `URLSearchParams` that the page script
// uses, backed by the project's own WHATWG URL parser.
#pragma once
#include <jsc/jsc.h>

namespace tovek::test {

void install_url_bridge(JSCContext* context);

}  // namespace tovek::test
