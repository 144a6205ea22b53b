// The context of one sign-in operation, built afresh by each caller and dropped when it ends.
#pragma once
#include <chrono>
#include <string_view>

#include "shared-signin/src/device_lock.hpp"
#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::signin {

struct SigninContext {
  StoreSpec store;
  SigninDir dir;
  std::chrono::milliseconds lock_timeout;
  SigninHttpClient client;
};

// store_spec(), signin_dir(), 3 s and a client for the platform origin.
SigninContext make_signin_context();
// The same with a given directory and origin (a job that was handed its directory; tests).
SigninContext make_signin_context(SigninDir dir, std::string_view origin = build::platform_origin);

}  // namespace tovek::signin
