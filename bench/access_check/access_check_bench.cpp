// The access decision of one call as the command bridge makes it: the calling document's address
// (parsed once per document), the check against the view's committed document, the table lookup.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/support/targets.hpp"
#include "context/access_table_contents.hpp"
#include "context/permission_catalog_contents.hpp"
#include "platform/shell/calling_page.hpp"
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

// Every call of one document: the address it reports is the same text each time.
void per_call(benchmark::State& state, std::string_view key, std::string_view page, std::string_view window,
              bool expect_granted) {
  const acl::AccessTable& t = table();
  shell::DocumentTracker documents;
  const std::string committed(page);
  documents.committed(committed.c_str());
  const std::string reported(page);
  if (shell::judge_call(t, key, documents, documents.caller(reported), window).has_value() != expect_granted) {
    state.SkipWithError("unexpected outcome");
    return;
  }
  for (auto _ : state) {
    auto grant = shell::judge_call(t, key, documents, documents.caller(reported), window);
    benchmark::DoNotOptimize(grant);
  }
}

void BM_Granted(benchmark::State& state) {
  per_call(state, "plugin:window|title", build::panel_address, "main", true);
}
void BM_RefusedUnknownKey(benchmark::State& state) {
  per_call(state, "plugin:window|close", build::panel_address, "main", false);
}
void BM_RefusedOrigin(benchmark::State& state) {
  per_call(state, "tts_speak", "https://evil.example/page", "main", false);
}
void BM_RefusedWindow(benchmark::State& state) {
  per_call(state, "tts_speak", build::panel_address, "tovek-game", false);
}

// The first call of each new document, which parses its address: alternating between two.
void BM_GrantedNewDocument(benchmark::State& state) {
  const acl::AccessTable& t = table();
  shell::DocumentTracker documents;
  const std::string committed(build::panel_address);
  documents.committed(committed.c_str());
  const std::string addresses[2] = {committed, committed + "#next"};
  int turn = 0;
  for (auto _ : state) {
    auto grant =
        shell::judge_call(t, "plugin:window|title", documents, documents.caller(addresses[turn ^= 1]), "main");
    benchmark::DoNotOptimize(grant);
  }
}

BENCHMARK(BM_Granted);
BENCHMARK(BM_RefusedUnknownKey);
BENCHMARK(BM_RefusedOrigin);
BENCHMARK(BM_RefusedWindow);
BENCHMARK(BM_GrantedNewDocument);

// A page command's call is checked before anything else is done for it; the first call of a
// document also parses the document's address, once.
constexpr bench::Target targets[] = {
    {"BM_Granted", 300, "a call of a known document"},
    {"BM_RefusedUnknownKey", 300, "a call of a known document"},
    {"BM_RefusedOrigin", 300, "a call of a known document"},
    {"BM_RefusedWindow", 300, "a call of a known document"},
    {"BM_GrantedNewDocument", 1000, "the first call of a document"},
};

}  // namespace

int main(int argc, char** argv) { return bench::run_with_targets(argc, argv, targets); }
