// One page document without a window: a JavaScriptCore context whose global object stands in
// for `window`, with the parts of a page the page script touches (location, session storage,
// referrer, clock, message events, postMessage) and a recording stand-in for the shell's page
// API whose promises the test settles.
#pragma once
#include <jsc/jsc.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovek::test {

enum class Storage {
  Working,        // a plain in-memory store
  Unavailable,    // reading `sessionStorage` throws
  Missing,        // there is no `sessionStorage`
  RefusesWrites,  // getItem works, setItem throws
};

enum class Shell {
  Recording,    // core.invoke records the call and returns a pending promise
  None,         // no page API object
  NoCore,       // the object without `core`
  Throwing,     // core.invoke throws
  NotAPromise,  // core.invoke returns true
};

struct DocumentSetup {
  std::string href = "https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6";
  std::optional<std::string> origin;  // location.origin; the parser's origin of href when unset
  std::string referrer;
  bool referrer_throws = false;
  Storage storage = Storage::Working;
  std::map<std::string, std::string> storage_items;
  bool child_frame = false;
  Shell shell = Shell::Recording;
  double now = 1'000'000;
};

struct Call {
  std::string command;
  std::string args;  // JSON text
  bool operator==(const Call&) const = default;
};

struct Posted {
  std::string to;       // "window" or the name of the source stand-in
  std::string message;  // JSON text
  std::string target_origin;
  bool operator==(const Posted&) const = default;
};

enum class Source { Frame, None, Closed };

class JsDocument {
 public:
  explicit JsDocument(const DocumentSetup& setup = {});
  ~JsDocument();
  JsDocument(const JsDocument&) = delete;
  JsDocument& operator=(const JsDocument&) = delete;

  // Evaluates `code`; an exception fails the current test. Pending promise reactions have run
  // when this returns. The result as text.
  std::string eval(std::string_view code, const char* source_name = "test");

  // Runs a script the way the shell's top frame runs its initialization script.
  void run_script(std::string_view script) { eval(script, "init-script.js"); }

  // Posts a message event to the window: `data` is a script expression.
  void dispatch(std::string_view data, std::string_view origin, Source source = Source::Frame);

  std::vector<Call> calls();
  // Settles the n-th recorded call's promise; `value` is a script expression.
  void resolve(std::size_t n, std::string_view value);
  void reject(std::size_t n, std::string_view reason);

  std::vector<Posted> posted();
  std::vector<std::string> replaced();
  std::map<std::string, std::string> storage_items();

  JSCContext* context() const { return context_; }

 private:
  JSCContext* context_ = nullptr;
};

// JSON text of a string, for building script expressions.
std::string js_string(std::string_view text);

void PrintTo(const Call& call, std::ostream* os);
void PrintTo(const Posted& posted, std::ostream* os);

}  // namespace tovek::test
