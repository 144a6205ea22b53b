// Runs in the shell's isolated script world of each top frame: forwards the page API's
// calls to the native handler and hands replies and events back as DOM events. Each call goes
// out with the address of this world's own document, which no page script can change, so the
// native side judges the document that sent it, not the address a pending load shows.
(function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tovekCall;
  var location = window.location;
  var ownDocument = window.document;
  // Names this document to the native side, which keeps it with each listener and puts it in each
  // delivery: a delivery computed for the document before still arrives after the next one
  // commits, and runs in whatever world is current then.
  var token = (function () {
    var bytes = crypto.getRandomValues(new Uint8Array(16)), text = '';
    for (var i = 0; i < bytes.length; i++) text += (bytes[i] + 0x100).toString(16).slice(1);
    return text;
  })();
  // In UTF-16 code units, the page's own measure: several times the largest call a real page
  // makes (an installer chunk), small enough that reading it costs the shell little. The native
  // side (bridge.hpp, the same number) refuses a longer one again.
  var maxCallLength = 4194304;
  var tooLong = 'command call longer than ' + maxCallLength + ' characters';
  function send(type, detail) {
    // The answer to a call whose document has gone is dropped here: `window` then shows the next
    // document, whose own calls reuse the same ids.
    if (window.document !== ownDocument) return;
    window.dispatchEvent(new CustomEvent(type, { detail: detail }));
  }
  // Only failures that the native side could not answer need the id; the page API writes it first.
  function failure(text, error) {
    var id = /^\{"id":(\d+),/.exec(text.slice(0, 32));
    return JSON.stringify({ id: id ? Number(id[1]) : null, ok: false, error: error });
  }
  window.addEventListener('__tovek_call', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var message = location.href + '\n' + token + '\n' + text;
    if (message.length > maxCallLength) {
      send('__tovek_reply', failure(text, tooLong));
      return;
    }
    handler.postMessage(message).then(function (envelope) {
      send('__tovek_reply', typeof envelope === 'string' ? envelope : failure(text, 'malformed command call'));
    }, function (error) {
      send('__tovek_reply', failure(text, String(error)));
    });
  });
  globalThis.__tovekDeliver = function (to, text) {
    if (to === token) send('__tovek_event', text);
  };
})();
