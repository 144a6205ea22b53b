// What reading one call text of the size the bridge admits costs the shell: for a table of
// shapes, the time to read it and the growth of the peak resident size, with the shell's count
// limit and without it (each in a fresh child process, so that one peak does not hide the next).
// One line a shape and reading: `call-text <shape> <limit> <characters> <outcome> <ms> <MB>`,
// then the targets and whether they are met.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/shell/page_json.hpp"

namespace {

constexpr std::size_t limit = 4194304;  // the bridge's limit of one call text, in characters

// `head`, then `item` repeated while the text stays within the limit, then `tail`.
std::string repeated(const std::string& head, const std::string& item, const std::string& tail) {
  std::string out = head;
  while (out.size() + item.size() + tail.size() <= limit) out += item;
  if (out.back() == ',') out.pop_back();
  return out + tail;
}

std::string nested_arrays() {
  const std::string one = std::string(126, '[') + std::string(126, ']') + ",";
  return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", one, "]}");
}

std::string keys() {
  std::string out = "{\"id\":1,\"cmd\":\"x\",\"args\":{";
  for (int k = 0; out.size() + 20 < limit; ++k) out += "\"" + std::to_string(k) + "\":0,";
  out.pop_back();
  return out + "}}";
}

std::string chunk() {
  return "{\"id\":1,\"cmd\":\"tovek_update_chunk\",\"args\":{\"data\":\"" + std::string(1398104, 'A') + "\"}}";
}

struct Shape {
  const char* name;
  std::function<std::string()> text;
  bool real = false;  // a call a real page makes, which must be read
};

const Shape shapes[] = {
    {"zeros", [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "0,", "]}"); }},
    {"empty-arrays", [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "[],", "]}"); }},
    {"empty-objects", [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "{},", "]}"); }},
    {"keys", keys},
    {"nested-arrays", nested_arrays},
    {"string", [] { return "{\"id\":1,\"cmd\":\"x\",\"args\":\"" + std::string(limit - 40, 'x') + "\"}"; }, true},
    {"objects",
     [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "{\"i\":123,\"v\":\"x123\"},", "]}"); }},
    {"update-chunk", chunk, true},
};

long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

const char* outcome(const std::expected<nlohmann::json, tovek::shell::PageJsonError>& read) {
  if (read) return "read";
  switch (read.error()) {
    case tovek::shell::PageJsonError::too_deep: return "too-deep";
    case tovek::shell::PageJsonError::too_many_values: return "too-many-values";
    default: return "malformed";
  }
}

struct Reading {
  double ms = 0;
  double mb = 0;
  char outcome[20] = {};
};

Reading measure(const Shape& shape, bool counted) {
  const std::string text = shape.text();
  tovek::shell::PageJsonLimits limits;
  if (!counted) limits.max_values = SIZE_MAX;
  Reading out;
  const long before = peak_kb();
  const auto start = std::chrono::steady_clock::now();
  {
    auto read = tovek::shell::read_page_json(text, limits);
    std::snprintf(out.outcome, sizeof out.outcome, "%s", outcome(read));
  }
  out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  out.mb = static_cast<double>(peak_kb() - before) / 1024.0;
  return out;
}

// The reading in a fresh child process, handed back through a pipe.
Reading measure_apart(const Shape& shape, bool counted) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const Reading reading = measure(shape, counted);
    const bool written = write(ends[1], &reading, sizeof reading) == static_cast<ssize_t>(sizeof reading);
    _exit(written ? 0 : 1);
  }
  close(ends[1]);
  Reading reading;
  if (read(ends[0], &reading, sizeof reading) != static_cast<ssize_t>(sizeof reading)) reading = {};
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return reading;
}

}  // namespace

int main() {
  // Targets, with the count limit: no text of the admitted length holds the main loop for more
  // than 100 ms or grows the peak size by more than 100 MB, and the largest real calls are read.
  constexpr double max_ms = 100;
  constexpr double max_mb = 100;
  double worst_ms = 0, worst_mb = 0;
  const char *slowest = "", *largest = "";
  bool real_calls_read = true;
  std::printf("call-text shape count-limit characters outcome ms peak-growth-MB\n");
  for (const auto& shape : shapes) {
    for (bool counted : {true, false}) {
      const Reading r = measure_apart(shape, counted);
      std::printf("call-text %-14s %-9s %8zu %-16s %7.1f %7.1f\n", shape.name, counted ? "counted" : "unbounded",
                  shape.text().size(), r.outcome, r.ms, r.mb);
      std::fflush(stdout);
      if (!counted) continue;
      if (r.ms > worst_ms) worst_ms = r.ms, slowest = shape.name;
      if (r.mb > worst_mb) worst_mb = r.mb, largest = shape.name;
      if (shape.real && std::strcmp(r.outcome, "read") != 0) real_calls_read = false;
    }
  }
  std::printf("target: reading any shape <= %.0f ms: %s (longest %.1f ms, %s)\n", max_ms,
              worst_ms <= max_ms ? "met" : "NOT met", worst_ms, slowest);
  std::printf("target: peak growth of any shape <= %.0f MB: %s (largest %.1f MB, %s)\n", max_mb,
              worst_mb <= max_mb ? "met" : "NOT met", worst_mb, largest);
  std::printf("target: the real calls (a string, an installer chunk) are read: %s\n",
              real_calls_read ? "met" : "NOT met");
  return 0;
}
