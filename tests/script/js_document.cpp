#include "tests/script/js_document.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/script/js_url_bridge.hpp"

namespace tovek::test {
namespace {

const char* storage_name(Storage storage) {
  switch (storage) {
    case Storage::Working: return "working";
    case Storage::Unavailable: return "unavailable";
    case Storage::Missing: return "missing";
    case Storage::RefusesWrites: return "refuses-writes";
  }
  return "working";
}

// "recording" is likewise not compared by name: it is what remains when no other branch applies,
// where a call is noted and gets a promise that stays pending. "none" leaves the shell object
// undefined, while "no-core" defines it empty.
const char* shell_name(Shell shell) {
  switch (shell) {
    case Shell::Recording: return "recording";
    case Shell::None: return "none";
    case Shell::NoCore: return "no-core";
    case Shell::Throwing: return "throwing";
    case Shell::NotAPromise: return "not-a-promise";
  }
  return "recording";
}

// The page around the script. Everything the test reads back is kept in `__page`.
constexpr const char* page_stand_ins = R"js(
(function (setup) {
  'use strict';
  var g = globalThis;
  var page = { listeners: [], posted: [], replaced: [], calls: [], storage: setup.storageItems };
  Object.defineProperty(g, '__page', { value: page });

  g.window = g;
  g.self = g;
  g.top = setup.childFrame ? { postMessage: function () {} } : g;

  g.addEventListener = function (type, listener) {
    if (type === 'message') page.listeners.push(listener);
  };
  g.postMessage = function (message, targetOrigin) {
    page.posted.push({ to: 'window', message: JSON.stringify(message), targetOrigin: String(targetOrigin) });
  };
  page.source = function (kind) {
    if (kind === 'none') return null;
    return {
      postMessage: function (message, targetOrigin) {
        if (kind === 'closed') throw new Error('the window is closed');
        page.posted.push({ to: 'frame', message: JSON.stringify(message), targetOrigin: String(targetOrigin) });
      }
    };
  };
  page.dispatch = function (data, origin, source) {
    var event = { type: 'message', data: data, origin: origin, source: source };
    page.listeners.slice().forEach(function (listener) { listener(event); });
  };

  g.location = {
    href: setup.href,
    origin: setup.origin !== null ? setup.origin : new URL(setup.href).origin,
    replace: function (address) { page.replaced.push(String(address)); }
  };

  if (setup.referrerThrows) {
    g.document = Object.defineProperty({}, 'referrer', {
      get: function () { throw new Error('no referrer for you'); }
    });
  } else {
    g.document = { referrer: setup.referrer };
  }

  var store = {
    getItem: function (key) {
      return Object.prototype.hasOwnProperty.call(page.storage, key) ? page.storage[key] : null;
    },
    setItem: function (key, value) {
      if (setup.storage === 'refuses-writes') throw new Error('QuotaExceededError');
      page.storage[key] = String(value);
    }
  };
  if (setup.storage === 'working' || setup.storage === 'refuses-writes') {
    g.sessionStorage = store;
  } else if (setup.storage === 'unavailable') {
    Object.defineProperty(g, 'sessionStorage', {
      get: function () { throw new Error('SecurityError'); }
    });
  }

  page.now = setup.now;
  Date.now = function () { return page.now; };

  if (setup.shell !== 'none') {
    var core = {
      invoke: function (command, args) {
        if (setup.shell === 'throwing') throw new Error('bridge down');
        var call = { command: command, args: JSON.stringify(args) };
        page.calls.push(call);
        if (setup.shell === 'not-a-promise') return true;
        return new Promise(function (resolve, reject) {
          call.resolve = resolve;
          call.reject = reject;
        });
      }
    };
    g.__TOVEK_SHELL__ = setup.shell === 'no-core' ? {} : { core: core };
  }
})
)js";

}  // namespace

// A JSON string is also a valid JavaScript literal, so a"b becomes "a\"b" and can be pasted into
// code. The text must be UTF-8, as dump throws on anything else.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

JsDocument::JsDocument(const DocumentSetup& setup) : context_(jsc_context_new()) {
  install_url_bridge(context_);
  // Starts as an empty object because a default json value would dump as null, and key lookups in
  // the page's storage would then throw.
  nlohmann::json items = nlohmann::json::object();
  for (const auto& [key, value] : setup.storage_items) items[key] = value;
  const nlohmann::json config = {
      {"href", setup.href},
      {"origin", setup.origin ? nlohmann::json(*setup.origin) : nlohmann::json(nullptr)},
      {"referrer", setup.referrer},
      {"referrerThrows", setup.referrer_throws},
      {"storage", storage_name(setup.storage)},
      {"storageItems", items},
      {"childFrame", setup.child_frame},
      {"shell", shell_name(setup.shell)},
      {"now", setup.now},
  };
  // The script is a function expression in parentheses; adding "(" + config + ");" calls it with
  // the config as its setup argument.
  eval(std::string(page_stand_ins) + "(" + config.dump() + ");", "page-stand-ins.js");
}

// Gives back the reference obtained from jsc_context_new.
JsDocument::~JsDocument() { g_clear_object(&context_); }

// Returns the result converted to a string, so a script without a value gives "undefined". The
// length is passed along, so code need not end in a NUL.
std::string JsDocument::eval(std::string_view code, const char* source_name) {
  JSCValue* result = jsc_context_evaluate_with_source_uri(context_, code.data(), static_cast<gssize>(code.size()),
                                                          source_name, 1);
  // The exception belongs to the context and is not freed here, but the report is. Clearing it
  // keeps the next eval from reporting the same exception again.
  if (JSCException* exception = jsc_context_get_exception(context_)) {
    char* report = jsc_exception_report(exception);
    ADD_FAILURE() << "script threw: " << report;
    g_free(report);
    jsc_context_clear_exception(context_);
  }
  std::string text;
  if (result) {
    // Both the text and the result value are owned by the caller, hence the two releases.
    char* raw = jsc_value_to_string(result);
    if (raw) text = raw;
    g_free(raw);
    g_object_unref(result);
  }
  return text;
}

// data goes in as JavaScript source, while origin is quoted. An object literal such as {a:1}
// therefore arrives as an object, and a text message has to go through js_string first. A source
// of null, one whose postMessage throws, or a working frame is chosen by kind.
void JsDocument::dispatch(std::string_view data, std::string_view origin, Source source) {
  const char* kind = source == Source::None ? "none" : source == Source::Closed ? "closed" : "frame";
  eval("__page.dispatch(" + std::string(data) + ", " + js_string(origin) + ", __page.source(" + js_string(kind) +
       "));");
}

// Stringifying drops the resolve and reject functions kept in each record. The args were turned
// into JSON text at the time of the call, so later changes by the script do not show. A call made
// without args has no such entry, and at throws.
std::vector<Call> JsDocument::calls() {
  const auto list = nlohmann::json::parse(eval("JSON.stringify(__page.calls)"));
  std::vector<Call> out;
  for (const auto& call : list) out.push_back({call.at("command"), call.at("args")});
  return out;
}

// n counts from 0 in the order of calls(), and value is JavaScript source. An n out of range, or a
// shell that returned no promise, makes the script throw, which eval reports as a failure.
void JsDocument::resolve(std::size_t n, std::string_view value) {
  eval("__page.calls[" + std::to_string(n) + "].resolve(" + std::string(value) + ");");
}

// Takes the same kind of arguments as resolve. A promise settles once, so rejecting a call that
// was already resolved has no effect.
void JsDocument::reject(std::size_t n, std::string_view reason) {
  eval("__page.calls[" + std::to_string(n) + "].reject(" + std::string(reason) + ");");
}

std::vector<Posted> JsDocument::posted() {
  const auto list = nlohmann::json::parse(eval("JSON.stringify(__page.posted)"));
  std::vector<Posted> out;
  for (const auto& p : list) out.push_back({p.at("to"), p.at("message"), p.at("targetOrigin")});
  return out;
}

std::vector<std::string> JsDocument::replaced() {
  return nlohmann::json::parse(eval("JSON.stringify(__page.replaced)")).get<std::vector<std::string>>();
}

// Reads the backing object directly, so it works even when the page's sessionStorage throws. Items
// from the setup are included.
std::map<std::string, std::string> JsDocument::storage_items() {
  return nlohmann::json::parse(eval("JSON.stringify(__page.storage)")).get<std::map<std::string, std::string>>();
}

// GoogleTest finds PrintTo by the argument's namespace, so these overloads have to stay in the
// same one as their types.
void PrintTo(const Call& call, std::ostream* os) { *os << call.command << ' ' << call.args; }

void PrintTo(const Posted& posted, std::ostream* os) {
  *os << posted.to << " <- " << posted.message << " @ " << posted.target_origin;
}

}  // namespace tovek::test
