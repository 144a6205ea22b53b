// Which pages listen to which page events. A page registers through the event commands;
// its registrations end when its window's top frame commits a new document. Each is kept with the
// token of the document that made it, so that its deliveries reach that document and no other.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovek::shell {

class EventRegistry {
 public:
  // Returns the event id that `unlisten` takes.
  std::uint64_t listen(std::string_view window_label, std::string_view document, std::string event,
                       std::uint64_t handler);
  void unlisten(std::string_view window_label, std::string_view event, std::uint64_t event_id);
  void forget_window(std::string_view window_label);

  struct Target {
    std::string window_label;
    std::string document;
    std::vector<std::uint64_t> handlers;
  };
  // The documents (and their page handlers) listening to `event`; in all windows when
  // `window_label` is empty, else only in that one.
  std::vector<Target> targets(std::string_view event, std::string_view window_label = {}) const;

 private:
  struct Listener {
    std::string window_label;
    std::string document;
    std::string event;
    std::uint64_t handler;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace tovek::shell
