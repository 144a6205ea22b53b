// One page-command call as the shell hands it to a command handler.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/acl/access_table.hpp"

namespace tovek::shell {

class App;
class Window;

// What the page passed: a JSON value, or a raw byte body.
using CallBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Answers the page's call exactly once; later answers are ignored. Safe from any thread:
// the answer itself is delivered on the main loop.
class Reply {
 public:
  struct Channel;
  Reply() = default;
  explicit Reply(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

  void resolve(nlohmann::json value) const;
  void reject(std::string message) const;

 private:
  std::shared_ptr<Channel> channel_;
};

struct Call {
  std::string command;
  CallBody body;
  std::shared_ptr<Window> window;  // the calling web view's window
  // The address of the document that sent the call, as that document reported it; the one
  // address a command may judge the caller by.
  std::string page_address;
  // The token by which the bridge world of that document knows what is pushed to it.
  std::string document;
  App* app = nullptr;
  Reply reply;
  std::vector<const acl::GrantEntry*> grants;

  // The JSON arguments, or null when the call carried a byte body.
  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&body); }
};

}  // namespace tovek::shell
