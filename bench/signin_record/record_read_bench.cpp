// Reading a stored record of 2 MB: one in which 80,000 ignored keys each occur twice beside one
// of as many members, all distinct. Start-up reads the record under device.lock and the state
// command on the main loop, so both must cost about the same, linear in the text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/support/targets.hpp"
#include "shared-signin/src/shared_record.hpp"

namespace {

constexpr std::size_t record_size = std::size_t{2} * 1024 * 1024;
constexpr int members = 160000;

// A valid record, `members` ignored numbers keyed by `key(i)`, padded to `record_size` with
// one ignored string.
template <class Key>
std::string record_with(Key key) {
  std::string text = R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop")";
  for (int i = 0; i < members; ++i) text += ",\"" + key(i) + "\":0";
  text += R"(,"pad":")";
  text.append(record_size - text.size() - 2, 'p');
  text += "\"}";
  return text;
}

std::string numbered(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "k%06d", i);
  return buf;
}

void read(benchmark::State& state, const std::string& text) {
  if (!tovek::signin::read_shared_record(text)) {
    state.SkipWithError("the record does not read");
    return;
  }
  for (auto _ : state) {
    auto record = tovek::signin::read_shared_record(text);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainRecord(benchmark::State& state) {
  static const std::string text = record_with([](int i) { return numbered(i); });
  read(state, text);
}
void BM_RepeatedMembers(benchmark::State& state) {
  // Keys 0 to 79,999, then the same keys again.
  static const std::string text = record_with([](int i) { return numbered(i % (members / 2)); });
  read(state, text);
}

BENCHMARK(BM_PlainRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedMembers)->Unit(benchmark::kMillisecond);

// The plain record reads in about 90 ms here, 150 ms on a busy machine. Both at most 300 ms:
// repeated members cost about what distinct ones do (a quadratic read of the same took 6 s).
constexpr tovek::bench::Target targets[] = {
    {"BM_PlainRecord", 300e6, "2 MB of distinct members"},
    {"BM_RepeatedMembers", 300e6, "2 MB of repeated members, as for distinct ones"},
};

}  // namespace

int main(int argc, char** argv) { return tovek::bench::run_with_targets(argc, argv, targets); }
