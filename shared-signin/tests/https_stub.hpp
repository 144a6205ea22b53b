// Runs https_stub.py for one test: a scripted HTTPS server on a free loopback port that keeps
// every request's bytes.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace tovek::signin::testing {

// The sandbox's server certificate and key, or none outside the sandbox.
bool in_sandbox();

struct RawRequest {
  std::string request_line;                                  // "POST /path HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order
  std::string body;
  std::string bytes;  // the whole request
};

class HttpsStub {
 public:
  struct Options {
    std::string bind = "127.0.0.1";
    std::optional<std::filesystem::path> cert, key;  // default: the sandbox's
  };
  explicit HttpsStub(const nlohmann::json& script) : HttpsStub(script, Options{}) {}
  HttpsStub(const nlohmann::json& script, const Options& options);

  int port() const { return port_; }
  // "https://app.tovek.io:<port>"
  std::string origin(const std::string& host = "app.tovek.io") const;
  std::size_t request_count() const;
  RawRequest request(std::size_t n) const;

 private:
  TempDir dir_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

}  // namespace tovek::signin::testing
