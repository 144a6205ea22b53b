// Runs in the shell's isolated script world of each top frame: forwards the page API's
// calls to the native handler and hands replies and events back as DOM events.
(function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tovekCall;
  function send(type, detail) {
    window.dispatchEvent(new CustomEvent(type, { detail: detail }));
  }
  window.addEventListener('__tovek_call', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var id;
    try { id = JSON.parse(text).id; } catch (e) { return; }
    handler.postMessage(text).then(function (envelope) {
      send('__tovek_reply', typeof envelope === 'string' ? envelope
        : JSON.stringify({ id: id, ok: false, error: 'malformed command call' }));
    }, function (error) {
      send('__tovek_reply', JSON.stringify({ id: id, ok: false, error: String(error) }));
    });
  });
  globalThis.__tovekDeliver = function (text) { send('__tovek_event', text); };
})();
