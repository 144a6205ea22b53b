// What reading one call text of the size the bridge admits costs the shell: for a table of
// shapes, the time to read it and the growth of the peak resident size, with the shell's count
// limit and without it (each in a fresh child process, so that one peak does not hide the next).
// One line a shape and reading: `call-text <shape> <limit> <characters> <outcome> <ms> <MB>`.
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
};

const Shape shapes[] = {
    {"zeros", [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "0,", "]}"); }},
    {"empty-arrays", [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "[],", "]}"); }},
    {"empty-objects", [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "{},", "]}"); }},
    {"keys", keys},
    {"nested-arrays", nested_arrays},
    {"string", [] { return "{\"id\":1,\"cmd\":\"x\",\"args\":\"" + std::string(limit - 40, 'x') + "\"}"; }},
    {"objects",
     [] { return repeated("{\"id\":1,\"cmd\":\"x\",\"args\":[", "{\"i\":123,\"v\":\"x123\"},", "]}"); }},
    {"update-chunk", chunk},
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

void measure(const Shape& shape, bool counted) {
  const std::string text = shape.text();
  tovek::shell::PageJsonLimits limits;
  if (!counted) limits.max_values = SIZE_MAX;
  const long before = peak_kb();
  const auto start = std::chrono::steady_clock::now();
  const char* result;
  {
    auto read = tovek::shell::read_page_json(text, limits);
    result = outcome(read);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("call-text %-14s %-9s %8zu %-16s %7.1f %7.1f\n", shape.name, counted ? "counted" : "unbounded",
              text.size(), result, ms, (peak_kb() - before) / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::printf("call-text shape count-limit characters outcome ms peak-growth-MB\n");
  std::fflush(stdout);
  for (const auto& shape : shapes) {
    for (bool counted : {true, false}) {
      const pid_t child = fork();
      if (child == 0) {
        measure(shape, counted);
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  return 0;
}
