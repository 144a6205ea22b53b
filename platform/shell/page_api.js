// The page API: `window.__TOVEK_SHELL__`. It reaches the native side only through the
// bridge, which lives in an isolated script world of the top frame; the two talk through
// DOM events on this window, which child frames of other origins cannot dispatch.
(function () {
  'use strict';
  if (window.__TOVEK_SHELL__ || window.top !== window) return;
  var dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  var listen = EventTarget.prototype.addEventListener.bind(window);
  var NativeCustomEvent = CustomEvent;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var indexOf = Function.prototype.call.bind(String.prototype.indexOf);
  var exec = Function.prototype.call.bind(RegExp.prototype.exec);
  var call = Function.prototype.call.bind(Function.prototype.call);
  var loneSurrogateEscape = /\\ud[89a-f]/i;
  var NativePromise = Promise;
  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;

  function toBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  listen('__tovek_reply', function (event) {
    if (typeof event.detail !== 'string') return;
    var reply;
    try { reply = parse(event.detail); } catch (e) { return; }
    var waiter = pending.get(reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if (reply.ok) waiter.resolve(reply.value); else waiter.reject(reply.error);
  });

  listen('__tovek_event', function (event) {
    if (typeof event.detail !== 'string') return;
    var message;
    try { message = parse(event.detail); } catch (e) { return; }
    (message.handlers || []).forEach(function (id) {
      var handler = handlers.get(id);
      if (!handler) return;
      try {
        handler({ event: message.event, id: id, payload: message.payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  });

  var toWellFormed = String.prototype.toWellFormed;
  var isWellFormed = String.prototype.isWellFormed;
  var keysOf = Object.keys;
  var create = Object.create;
  var isArray = Array.isArray;
  function repaired(text) { return toWellFormed ? call(toWellFormed, text) : text; }
  // A replacer sees values only: an object with a key to repair is replaced by a copy of it
  // with repaired keys (whose values the replacer then sees in turn).
  function wellFormed(key, value) {
    if (typeof value === 'string') return repaired(value);
    if (value === null || typeof value !== 'object' || isArray(value) || !isWellFormed) return value;
    var keys = keysOf(value);
    for (var i = 0; i < keys.length; i++) {
      if (call(isWellFormed, keys[i])) continue;
      var copy = create(null);  // where `__proto__` is a key like any other
      for (var j = 0; j < keys.length; j++) copy[repaired(keys[j])] = value[keys[j]];
      return copy;
    }
    return value;
  }

  function invoke(command, args) {
    return new NativePromise(function (resolve, reject) {
      var id = nextId++;
      var message = { id: id, cmd: String(command) };
      if (args instanceof ArrayBuffer) {
        message.bytes = toBase64(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        message.args = args === undefined ? {} : args;
      }
      var text;
      // A lone surrogate (say, text cut inside an emoji) would make the JSON unreadable
      // natively; in a value or a key it becomes U+FFFD instead. JSON writes one only as a
      // \udXXX escape, so the slower pass over every value runs only when the text may hold one.
      try {
        text = stringify(message);
        if (indexOf(text, '\\ud') !== -1 && exec(loneSurrogateEscape, text) !== null)
          text = stringify(message, wellFormed);
      } catch (e) { reject(String(e)); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      dispatch(new NativeCustomEvent('__tovek_call', { detail: text }));
    });
  }

  function listenTo(event, handler) {
    var id = nextId++;
    handlers.set(id, handler);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function (eventId) {
      return function unlisten() {
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
      };
    }, function (error) {
      handlers.delete(id);
      throw error;
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  Object.defineProperty(window, '__TOVEK_SHELL__', {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke }),
      event: Object.freeze({ listen: listenTo, emit: emit }),
      listen: listenTo,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
