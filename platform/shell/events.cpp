/*
 * Keeps the handlers that pages register for events, and groups them by document for delivery.
 * listen gives out an id, unlisten needs that id with the matching window and event, and
 * forget_window drops all of a window's entries. One mutex guards them, and targets returns
 * copies, so its result stays usable after the lock is released.
 */
#include "platform/shell/events.hpp"

#include <algorithm>

namespace tovek::shell {

std::uint64_t EventRegistry::listen(std::string_view window_label, std::string_view document, std::string event,
                                    std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  // Ids only rise, so the map's order is the order of registration.
  auto id = next_id_++;
  listeners_.emplace(id, Listener{std::string(window_label), std::string(document), std::move(event), handler});
  return id;
}

void EventRegistry::unlisten(std::string_view window_label, std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event_id);
  // A page may only remove its own window's registrations.
  if (it != listeners_.end() && it->second.window_label == window_label && it->second.event == event)
    listeners_.erase(it);
}

void EventRegistry::forget_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window_label == window_label; });
}

std::vector<EventRegistry::Target> EventRegistry::targets(std::string_view event,
                                                          std::string_view window_label) const {
  std::lock_guard lock(mutex_);
  std::vector<Target> out;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    if (!window_label.empty() && listener.window_label != window_label) continue;
    // One document gets one Target however many handlers it has: handlers 7 and 9, registered in
    // that order, arrive together as {7, 9}.
    auto target = std::find_if(out.begin(), out.end(), [&](const Target& t) {
      return t.window_label == listener.window_label && t.document == listener.document;
    });
    if (target == out.end()) {
      out.push_back(Target{listener.window_label, listener.document, {}});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      target = out.end() - 1;
    }
    target->handlers.push_back(listener.handler);
  }
  return out;
}

}  // namespace tovek::shell
