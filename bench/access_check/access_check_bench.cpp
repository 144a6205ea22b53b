// The access check of one call against the application's table, from a remote page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "context/access_table_contents.hpp"
#include "context/permission_catalog_contents.hpp"
#include "platform/acl/access_check.hpp"
#include "platform/url/url.hpp"
#include "tovek/build_settings.hpp"

namespace {

using namespace tovek;

const acl::AccessTable& table() {
  static const acl::AccessTable built = [] {
    auto t = context::build_access_table(context::build_permission_catalog());
    if (!t) {
      std::cerr << t.error() << "\n";
      std::abort();
    }
    return std::move(*t);
  }();
  return built;
}

void check(benchmark::State& state, std::string_view key, std::string_view page, std::string_view window,
           bool expect_granted) {
  const url::Url address = *url::parse(page);
  const acl::PageOrigin origin = acl::PageOrigin::remote(address);
  const acl::AccessTable& t = table();
  if (acl::resolve(t, key, origin, window, window).has_value() != expect_granted) {
    state.SkipWithError("unexpected outcome");
    return;
  }
  for (auto _ : state) {
    auto grant = acl::resolve(t, key, origin, window, window);
    benchmark::DoNotOptimize(grant);
  }
}

void BM_Granted(benchmark::State& state) {
  check(state, "plugin:window|title", build::panel_address, "main", true);
}
void BM_RefusedUnknownKey(benchmark::State& state) {
  check(state, "plugin:window|close", build::panel_address, "main", false);
}
void BM_RefusedOrigin(benchmark::State& state) {
  check(state, "tts_speak", "https://evil.example/page", "main", false);
}
void BM_RefusedWindow(benchmark::State& state) {
  check(state, "tts_speak", build::panel_address, "tovek-game", false);
}

BENCHMARK(BM_Granted);
BENCHMARK(BM_RefusedUnknownKey);
BENCHMARK(BM_RefusedOrigin);
BENCHMARK(BM_RefusedWindow);

}  // namespace

BENCHMARK_MAIN();
