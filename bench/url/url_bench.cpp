// URL parsing speed. With a file of addresses (one a line), parse + href of each, the same
// work as `new URL(a).href` in url_bench.mjs:
//   url_bench FILE [--min-time S] [--print]
// prints "ns-per-address <n>" after one untimed pass (or, with --print, each href).
// Without a file: Google Benchmarks of one access check, whose page address is parsed once per
// navigation and whose page commands each run up to three label matches and one pattern
// test per entry.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/targets.hpp"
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
    auto url = tovek::url::parse(
        "https://b\xc3\xbc"
        "cher.example/%2e%2E/a/./b?q#f");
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

std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::size_t parse_all(const std::vector<std::string>& addresses) {
  std::size_t bytes = 0;
  for (const auto& a : addresses) {
    auto url = tovek::url::parse(a);
    if (url) bytes += url->href().size();
  }
  return bytes;
}

int run_file(int argc, char** argv) {
  double min_time = 0.5;
  bool print = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--print") == 0) {
      print = true;
    } else if (std::strcmp(argv[i], "--min-time") == 0 && i + 1 < argc) {
      min_time = std::strtod(argv[++i], nullptr);
    } else {
      std::cerr << "usage: url_bench FILE [--min-time S] [--print]\n";
      return 2;
    }
  }
  const auto addresses = read_lines(argv[1]);
  if (addresses.empty()) {
    std::cerr << "no addresses in " << argv[1] << "\n";
    return 2;
  }
  if (print) {
    for (const auto& a : addresses) {
      auto url = tovek::url::parse(a);
      std::cout << (url ? url->href() : std::string("(failure)")) << "\n";
    }
    return 0;
  }
  using Clock = std::chrono::steady_clock;
  std::size_t sink = parse_all(addresses);
  std::size_t passes = 0;
  const auto start = Clock::now();
  std::chrono::duration<double, std::nano> elapsed{};
  do {
    sink += parse_all(addresses);
    ++passes;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < min_time * 1e9);
  if (sink == 0) std::cerr << "nothing parsed\n";
  std::printf("ns-per-address %.1f\n", elapsed.count() / static_cast<double>(passes * addresses.size()));
  return 0;
}

// One access check may take 300 ns (bench_access_check); its worst case runs 3 pattern tests and
// up to 9 label matches. An address is parsed once per document. "*-battle-?" is no label of
// the access table, and international hosts are rare: those two have no target.
constexpr tovek::bench::Target targets[] = {
    {"BM_AccessCheckWorstCase", 300, "one call's check"},
    {"BM_PatternTestExactHost", 50, "3 a check"},
    {"BM_PatternTestWildcardHost", 50, "3 a check"},
    {"BM_GlobMatch/0", 15, "9 a check"},
    {"BM_GlobMatch/1", 15, "9 a check"},
    {"BM_GlobMatch/2", 15, "9 a check"},
    {"BM_ParsePanelAddress", 500, "once a document"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-') return run_file(argc, argv);
  return tovek::bench::run_with_targets(argc, argv, targets);
}
