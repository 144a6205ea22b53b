// What one access check costs: the URL of the calling page is parsed once per navigation,
// and each page command runs up to three label matches and one pattern test per entry.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "platform/url/label_glob.hpp"
#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

using tovek::url::LabelGlob;
using tovek::url::UrlPattern;

template <typename T>
T must(std::expected<T, std::string> value) {
  if (!value) std::abort();
  return std::move(*value);
}

tovek::url::Url must_parse(std::string_view text) {
  auto url = tovek::url::parse(text);
  if (!url) std::abort();
  return std::move(*url);
}

void BM_ParsePanelAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto url = tovek::url::parse("https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParsePanelAddress);

void BM_ParseInternationalAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto url = tovek::url::parse("https://b\xc3\xbc" "cher.example/%2e%2E/a/./b?q#f");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseInternationalAddress);

void BM_PatternTestExactHost(benchmark::State& state) {
  const UrlPattern pattern = must(UrlPattern::compile("https://app.tovek.io"));
  const auto url = must_parse("https://app.tovek.io/app/automation?standalone=1");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(url));
}
BENCHMARK(BM_PatternTestExactHost);

void BM_PatternTestWildcardHost(benchmark::State& state) {
  const UrlPattern pattern = must(UrlPattern::compile("https://*.tovek.io"));
  const auto url = must_parse("https://a.b.tovek.io/x");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(url));
}
BENCHMARK(BM_PatternTestWildcardHost);

void BM_GlobMatch(benchmark::State& state) {
  const std::array globs = {must(LabelGlob::compile("main")), must(LabelGlob::compile("tovek-battle-*")),
                            must(LabelGlob::compile("private-*")), must(LabelGlob::compile("*-battle-?"))};
  const auto& glob = globs[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches("tovek-battle-7"));
}
BENCHMARK(BM_GlobMatch)->DenseRange(0, 3);

// The worst case of one check: the last of four entries grants, after three label matches
// and one pattern test for each remote entry.
void BM_AccessCheckWorstCase(benchmark::State& state) {
  const std::array globs = {must(LabelGlob::compile("main")), must(LabelGlob::compile("tovek-battle-*")),
                            must(LabelGlob::compile("private-*"))};
  const std::array patterns = {must(UrlPattern::compile("https://app.tovek.io")),
                               must(UrlPattern::compile("https://www.tovek.io")),
                               must(UrlPattern::compile("https://*.tovek.io"))};
  const auto url = must_parse("https://deep.sub.tovek.io/page");
  for (auto _ : state) {
    bool granted = false;
    for (const auto& pattern : patterns) {
      bool label = false;
      for (const auto& glob : globs) label = label || glob.matches("private-x");
      granted = label && pattern.test(url);
    }
    benchmark::DoNotOptimize(granted);
  }
}
BENCHMARK(BM_AccessCheckWorstCase);

}  // namespace

BENCHMARK_MAIN();
