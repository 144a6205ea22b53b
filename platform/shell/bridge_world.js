// Runs in the shell's isolated script world of each top frame: forwards the page API's
// calls to the native handler and hands replies and events back as DOM events. Each call goes
// out with the address of this world's own document, which no page script can change, so the
// native side judges the document that sent it, not the address a pending load shows.
(function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tovekCall;
  var location = window.location;
  var ownDocument = window.document;
  function send(type, detail) {
    // The answer to a call whose document has gone is dropped here: `window` then shows the next
    // document, whose own calls reuse the same ids.
    if (window.document !== ownDocument) return;
    window.dispatchEvent(new CustomEvent(type, { detail: detail }));
  }
  // Only failures that the native side could not answer need the id; the page API writes it first.
  function failure(text, error) {
    var id = /^\{"id":(\d+),/.exec(text);
    return JSON.stringify({ id: id ? Number(id[1]) : null, ok: false, error: error });
  }
  window.addEventListener('__tovek_call', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    handler.postMessage(location.href + '\n' + text).then(function (envelope) {
      send('__tovek_reply', typeof envelope === 'string' ? envelope : failure(text, 'malformed command call'));
    }, function (error) {
      send('__tovek_reply', failure(text, String(error)));
    });
  });
  globalThis.__tovekDeliver = function (text) { send('__tovek_event', text); };
})();
