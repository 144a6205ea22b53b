/*
 * Starts the Python server as a child process and talks to it through a temporary directory: the
 * script goes in as JSON, and each request comes back as a numbered file. The constructor returns
 * once the child has printed its port, so a test can connect straight away. Requests are read from
 * disk on demand, and the directory lives as long as the stub.
 */
#include "https_stub.hpp"

#include <cstdlib>
#include <stdexcept>

namespace tovek::signin::testing {

bool in_sandbox() { return std::getenv("SANDBOX_SERVER_CERT") != nullptr && std::getenv("SANDBOX_SERVER_KEY"); }

HttpsStub::HttpsStub(const nlohmann::json& script, const Options& options) {
  const auto script_file = dir_.path() / "script.json";
  write_file(script_file, script.dump());
  const auto record = dir_.path() / "requests";
  std::filesystem::create_directories(record);
  // Without an explicit path the sandbox variable must be set, as std::string cannot be built from
  // a null pointer.
  const std::string cert = options.cert ? options.cert->string() : std::getenv("SANDBOX_SERVER_CERT");
  const std::string key = options.key ? options.key->string() : std::getenv("SANDBOX_SERVER_KEY");
  child_ = std::make_unique<Child>(std::vector<std::string>{
      "python3", (binary_dir() / "https_stub.py").string(), "--cert", cert, "--key", key, "--script",
      script_file.string(), "--record", record.string(), "--bind", options.bind});
  const auto line = child_->read_line(std::chrono::seconds(10));
  if (!line) throw std::runtime_error("https_stub.py did not start");
  port_ = std::stoi(*line);
}

std::string HttpsStub::origin(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_);
}

std::size_t HttpsStub::request_count() const {
  std::size_t n = 0;
  while (std::filesystem::exists(dir_.path() / "requests" / ("request-" + std::to_string(n)))) ++n;
  return n;
}

RawRequest HttpsStub::request(std::size_t n) const {
  RawRequest r;
  r.bytes = read_file(dir_.path() / "requests" / ("request-" + std::to_string(n)));
  const auto head_end = r.bytes.find("\r\n\r\n");
  // Without a blank line after the head, only `bytes` is filled in.
  if (head_end == std::string::npos) return r;
  r.body = r.bytes.substr(head_end + 4);
  const std::string head = r.bytes.substr(0, head_end);
  std::size_t pos = head.find("\r\n");
  r.request_line = head.substr(0, pos);
  while (pos != std::string::npos) {
    const auto start = pos + 2;
    const auto next = head.find("\r\n", start);
    const auto line = head.substr(start, next == std::string::npos ? std::string::npos : next - start);
    const auto colon = line.find(':');
    std::string value = line.substr(colon + 1);
    // Removes a single space, so any further white space in the value stays visible to the tests.
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
    pos = next;
  }
  return r;
}

}  // namespace tovek::signin::testing
