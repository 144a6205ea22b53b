/*
 * Lends a script context `URL` and `URLSearchParams` classes whose parsing and form coding run in
 * native code. Four native functions are set as globals; the shim script then captures them in its
 * closure and deletes the global names, so page code sees just the two classes. A `URL` keeps the
 * last native record in `_record`, and its getters read from that. `searchParams` holds a decoded
 * name and value list with a link back to its `URL`: `set` edits the list, encodes it and has
 * native code build a new record from the old href. Hence href follows each change.
 */
#include "tests/script/js_url_bridge.hpp"

#include <glib.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/url/detail/percent_encode.hpp"
#include "platform/url/detail/utf8.hpp"
#include "platform/url/url.hpp"

namespace tovek::test {
namespace {

// The caller owns the returned reference. The text passes as a C string, so it ends at the first
// NUL.
JSCValue* text_value(JSCContext* context, const std::string& text) {
  return jsc_value_new_string(context, text.c_str());
}

// Takes over the caller's reference to `value`: the object keeps its own once the property is set,
// so a freshly made value can be passed in directly, and the caller must not use it afterwards.
void set_member(JSCValue* object, const char* name, JSCValue* value) {
  jsc_value_object_set_property(object, name, value);
  g_object_unref(value);
}

// The parsed record as the shim reads it: href, origin, hostname, pathname and query (null
// when the URL has none).
JSCValue* record_value(JSCContext* context, const url::Url& parsed) {
  JSCValue* record = jsc_value_new_object(context, nullptr, nullptr);
  set_member(record, "href", text_value(context, parsed.href()));
  set_member(record, "origin", text_value(context, parsed.origin()));
  set_member(record, "hostname", text_value(context, parsed.hostname()));
  set_member(record, "pathname", text_value(context, parsed.pathname()));
  // A missing query has to stay distinguishable from a present one, so it becomes a script null.
  // The shim's `URL` constructor tests for that null before it builds the parameter list.
  set_member(record, "query", parsed.query ? text_value(context, *parsed.query) : jsc_value_new_null(context));
  return record;
}

JSCValue* native_parse(const char* input) {
  // The current context exists only while script is calling in, so this function and its siblings
  // work as script callbacks and not when called directly from C++.
  JSCContext* context = jsc_context_get_current();
  auto parsed = url::parse(input ? std::string_view(input) : std::string_view());
  // A null record is how failure travels: the shim's constructor turns it into `TypeError('Invalid
  // URL')`, as a real `URL` would throw.
  if (!parsed) return jsc_value_new_null(context);
  return record_value(context, *parsed);
}

// Replaces the query of an already serialised URL; the empty query becomes no query, as the
// URL Standard's update steps of URLSearchParams say.
JSCValue* native_set_query(const char* href, const char* query) {
  JSCContext* context = jsc_context_get_current();
  auto parsed = url::parse(href ? std::string_view(href) : std::string_view());
  if (!parsed) return jsc_value_new_null(context);
  std::string q = query ? query : "";
  if (q.empty()) {
    parsed->query.reset();
  } else {
    // Stored as given, without another encoding pass; the shim passes text that
    // `native_form_encode` has already reduced to ASCII, joined with '=' and '&'.
    parsed->query = std::move(q);
  }
  return record_value(context, *parsed);
}

// application/x-www-form-urlencoded decoding of one name or value: '+' is a space, then the
// parser's own percent-decoding and UTF-8 reading with replacement.
JSCValue* native_form_decode(const char* input) {
  std::string text = input ? input : "";
  // Must come before percent-decoding, or an encoded plus would turn into a space as well:
  // `a%2Bb+c` has to read as `a+b c`.
  std::replace(text.begin(), text.end(), '+', ' ');
  const std::string decoded = url::detail::sanitize_utf8(url::detail::percent_decode(text));
  return jsc_value_new_string(jsc_context_get_current(), decoded.c_str());
}

// The form serializer's encoding of one name or value: ASCII alphanumerics and "*-._" stay,
// a space becomes '+', every other byte of the UTF-8 form becomes "%XX".
JSCValue* native_form_encode(const char* input) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string_view in = input ? input : "";
  std::string out;
  for (const char ch : in) {
    // `char` may be signed; without the cast a byte such as 0xC3 could be negative and `b >> 4`
    // would index outside `digits`. With it, 0xC3 0xA9 gives `%C3%A9`.
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
        b == '.' || b == '_') {
      out += ch;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0xf];
    }
  }
  return jsc_value_new_string(jsc_context_get_current(), out.c_str());
}

// Publishes a native callback as a global function. An `n_params` of 1 declares one string
// parameter, and any other value declares two, so the count must match the callback's C signature.
// The callback's returned value is handed over to the engine, which is why the native functions do
// not unref it.
void define_function(JSCContext* context, const char* name, GCallback callback, guint n_params) {
  JSCValue* function = n_params == 1 ? jsc_value_new_function(context, name, callback, nullptr, nullptr,
                                                              JSC_TYPE_VALUE, 1, G_TYPE_STRING)
                                     : jsc_value_new_function(context, name, callback, nullptr, nullptr,
                                                              JSC_TYPE_VALUE, 2, G_TYPE_STRING, G_TYPE_STRING);
  jsc_context_set_value(context, name, function);
  // The global object holds its own reference by now; this drops the local one.
  g_object_unref(function);
}

// The object surface over the native record. Only what addresses of a page need: parsing,
// origin, hostname, pathname, href and a live searchParams (get, has, set).
constexpr const char* shim = R"js(
(function () {
  'use strict';
  var parse = globalThis.__nativeUrlParse;
  var setQuery = globalThis.__nativeUrlSetQuery;
  var decode = globalThis.__nativeFormDecode;
  var encode = globalThis.__nativeFormEncode;
  delete globalThis.__nativeUrlParse;
  delete globalThis.__nativeUrlSetQuery;
  delete globalThis.__nativeFormDecode;
  delete globalThis.__nativeFormEncode;

  function parseForm(query) {
    var list = [];
    query.split('&').forEach(function (sequence) {
      if (sequence === '') return;
      var at = sequence.indexOf('=');
      var name = at === -1 ? sequence : sequence.slice(0, at);
      var value = at === -1 ? '' : sequence.slice(at + 1);
      list.push([decode(name), decode(value)]);
    });
    return list;
  }

  class URLSearchParams {
    constructor(init) {
      var text = init === undefined || init === null ? '' : String(init);
      if (text.charAt(0) === '?') text = text.slice(1);
      this._list = parseForm(text);
      this._url = null;
    }
    get(name) {
      name = String(name);
      for (var i = 0; i < this._list.length; i++) {
        if (this._list[i][0] === name) return this._list[i][1];
      }
      return null;
    }
    has(name) {
      return this.get(name) !== null;
    }
    set(name, value) {
      name = String(name);
      value = String(value);
      var found = false;
      this._list = this._list.filter(function (entry) {
        if (entry[0] !== name) return true;
        if (found) return false;
        found = true;
        entry[1] = value;
        return true;
      });
      if (!found) this._list.push([name, value]);
      if (this._url) this._url._record = setQuery(this._url._record.href, this.toString());
    }
    toString() {
      return this._list.map(function (entry) {
        return encode(entry[0]) + '=' + encode(entry[1]);
      }).join('&');
    }
  }

  class URL {
    constructor(input) {
      var record = parse(String(input));
      if (record === null) throw new TypeError('Invalid URL');
      this._record = record;
      this._params = new URLSearchParams(record.query === null ? '' : record.query);
      this._params._url = this;
    }
    get href() { return this._record.href; }
    get origin() { return this._record.origin; }
    get hostname() { return this._record.hostname; }
    get pathname() { return this._record.pathname; }
    get search() { return this._record.query ? '?' + this._record.query : ''; }
    get searchParams() { return this._params; }
    toString() { return this.href; }
  }

  globalThis.URL = URL;
  globalThis.URLSearchParams = URLSearchParams;
})();
)js";

}  // namespace

void install_url_bridge(JSCContext* context) {
  // The four names must match those the shim reads, and they must be set before it runs, because
  // it copies them once and then deletes them.
  define_function(context, "__nativeUrlParse", G_CALLBACK(native_parse), 1);
  define_function(context, "__nativeUrlSetQuery", G_CALLBACK(native_set_query), 2);
  define_function(context, "__nativeFormDecode", G_CALLBACK(native_form_decode), 1);
  define_function(context, "__nativeFormEncode", G_CALLBACK(native_form_encode), 1);
  JSCValue* result = jsc_context_evaluate(context, shim, -1);
  g_clear_object(&result);
}

}  // namespace tovek::test
