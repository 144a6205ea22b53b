/*
 * Fills a sign-in context from the given or environment-derived directory, with the default lock
 * timeout and a client of its own.
 */
#include "shared-signin/src/signin_context.hpp"

#include <utility>

namespace tovek::signin {

SigninContext make_signin_context() { return make_signin_context(signin_dir()); }

SigninContext make_signin_context(SigninDir dir, std::string_view origin) {
  return SigninContext{store_spec(), std::move(dir), default_lock_timeout, signin_http_client(origin)};
}

}  // namespace tovek::signin
