// Runs at the start of every document of a window's top frame, after the page globals and
// before the document's own scripts. Two independent parts:
//  - the desktop bridge answers the panel's speech messages with the shell's speech commands;
//  - the launcher guard sends a window that strayed onto the platform's launcher page back to
//    the address it was opened for, without bouncing for ever.
// Nothing but the documented globals is left on the page.
(function () {
  'use strict';

  var win = window;
  // Taken now: the page's own scripts run later and may replace it, while the bridge and
  // __tvScopeTarget keep parsing addresses.
  var URLCtor = win.URL;

  var PLATFORM_DOMAIN = "@TOVEK_PLATFORM_DOMAIN@";

  function parseUrl(text) {
    try {
      return new URLCtor(String(text));
    } catch (e) {
      return null;
    }
  }

  function endsWith(text, suffix) {
    return text.length >= suffix.length && text.slice(text.length - suffix.length) === suffix;
  }

  // ---- Desktop bridge -------------------------------------------------------------------

  var TTS_PREFIX = 'tovek.tts.';
  var MAX_TEXT = 400; // UTF-16 code units of one speak request
  var DEFAULT_LANG = 'fa-IR';

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function noop() {}

  function isTrustedOrigin(origin) {
    try {
      if (origin === win.location.origin) return true;
    } catch (e) {
      // no readable own origin: fall through to the host test
    }
    var url = parseUrl(origin);
    if (!url) return false;
    var host = url.hostname;
    return host === PLATFORM_DOMAIN ||
      endsWith(host, '.' + PLATFORM_DOMAIN) ||
      host === 'localhost' ||
      host === '127.0.0.1';
  }

  // The shell's page API object is looked up at every call, so it does not matter whether the
  // shell's own script has run before this one.
  function invoke(command, args) {
    try {
      var shell = win.__TOVEK_SHELL__;
      var core = shell && shell.core;
      if (!core || typeof core.invoke !== 'function') return null;
      return core.invoke(command, args);
    } catch (e) {
      return null;
    }
  }

  function isThenable(value) {
    try {
      return value !== null && (typeof value === 'object' || typeof value === 'function') &&
        typeof value.then === 'function';
    } catch (e) {
      return false;
    }
  }

  // A reply nobody reads must not surface as an unhandled rejection.
  function ignoreReply(reply) {
    if (!isThenable(reply)) return;
    try {
      reply.then(noop, noop);
    } catch (e) {
      // nothing to do
    }
  }

  // At most one probe per document; while it is pending, callers get the cached false.
  function probeNativeTts(answer) {
    if (nativeTtsProbed) {
      answer(nativeTtsAvailable);
      return;
    }
    nativeTtsProbed = true;
    var pending = invoke('tts_available', {});
    if (!isThenable(pending)) {
      nativeTtsAvailable = false;
      answer(false);
      return;
    }
    var settled = false;
    function settle(value) {
      if (settled) return;
      settled = true;
      nativeTtsAvailable = value;
      answer(value);
    }
    try {
      pending.then(function (reply) { settle(!!reply); }, function () { settle(false); });
    } catch (e) {
      settle(false);
    }
  }

  function speak(data) {
    var text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT).trim() : '';
    if (text === '') return;
    var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    var rate = data.rate;
    if (!(typeof rate === 'number' && rate > 0 && rate <= 2)) rate = 1.0;
    probeNativeTts(function (available) {
      if (available) ignoreReply(invoke('tts_speak', { text: text, lang: lang, rate: rate }));
    });
  }

  function stop() {
    if (nativeTtsAvailable) ignoreReply(invoke('tts_stop', {}));
  }

  function ping(source, origin) {
    probeNativeTts(function (available) {
      if (!available) return; // the page keeps its own speech
      try {
        var target = source || win;
        target.postMessage({ type: 'tovek.tts.pong' }, origin === 'null' ? '*' : origin);
      } catch (e) {
        // a closed or foreign window: nobody to answer
      }
    });
  }

  function onMessage(event) {
    try {
      var data = event.data;
      if (!data || typeof data.type !== 'string' || data.type.indexOf(TTS_PREFIX) !== 0) return;
      var origin = event.origin;
      if (!isTrustedOrigin(origin)) return;
      switch (data.type) {
        case 'tovek.tts.speak':
          speak(data);
          break;
        case 'tovek.tts.stop':
          stop();
          break;
        case 'tovek.tts.ping':
          ping(event.source, origin);
          break;
        default:
          break;
      }
    } catch (e) {
      // a malformed message must not disturb the page
    }
  }

  function installBridge() {
    if (win.__TOVEK_DESKTOP_BRIDGE_INSTALLED__) return;
    win.__TOVEK_DESKTOP_BRIDGE_INSTALLED__ = true;
    win.__TOVEK_DESKTOP__ = true;
    win.addEventListener('message', onMessage);
  }

  // ---- Launcher guard -------------------------------------------------------------------

  // Sign-in and hand-off addresses carry these; such an address is never redirected.
  var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'tovek_sso', 'signin', 'login', 'ticket'];
  var LAUNCHER_ENTRIES = ['', '/', '/index.html', '/index.htm', '/home'];
  var OWN_PANEL = /^\/app\/[^\/]+/;
  var BROWSER_PANEL = '/app/browser';
  var BOUNCE_KEY = 'tovek.scope.bounce';
  var BOUNCE_WINDOW_MS = 15000;
  var BOUNCE_LIMIT = 3;
  var FALLBACK_SEEN = /[?&]tvb=(\d+)/;
  var FALLBACK_LIMIT = 2;

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRIES.indexOf(path) !== -1;
  }

  // Opaque origins ("null") are never the same as each other.
  function sameOrigin(a, b) {
    return a.origin !== 'null' && a.origin === b.origin;
  }

  // The address to send the window back to, or '' to leave it where it is.
  function scopeTarget(start, here, referrer) {
    try {
      var startUrl = parseUrl(start);
      var hereUrl = parseUrl(here);
      if (!startUrl || !hereUrl) return '';
      if (!sameOrigin(startUrl, hereUrl)) return '';
      var match = OWN_PANEL.exec(startUrl.pathname);
      if (!match) return '';
      var panel = match[0];
      if (panel === BROWSER_PANEL) return '';
      var path = hereUrl.pathname;
      if (path === panel || path.indexOf(panel + '/') === 0) return '';
      var params = hereUrl.searchParams;
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (params.has(KEEP_PARAMS[i])) return '';
      }
      if (isLauncherEntry(path)) return startUrl.href;
      if (referrer) {
        var refUrl = parseUrl(referrer);
        if (refUrl && sameOrigin(refUrl, startUrl) && isLauncherEntry(refUrl.pathname)) {
          return startUrl.href;
        }
      }
      return '';
    } catch (e) {
      return '';
    }
  }

  function readReferrer() {
    try {
      var referrer = win.document.referrer;
      return referrer ? String(referrer) : '';
    } catch (e) {
      return '';
    }
  }

  // Without session storage the count travels in the address itself.
  function fallbackRedirect(here, target) {
    var match = FALLBACK_SEEN.exec(here);
    var seen = match ? Number(match[1]) | 0 : 0;
    if (seen >= FALLBACK_LIMIT) return;
    var url = new URLCtor(target);
    url.searchParams.set('tvb', String(seen + 1));
    win.location.replace(url.href);
  }

  function runGuard() {
    try {
      if (win.top !== win) return;
      var start = win.__TV_PANEL_URL;
      if (typeof start !== 'string' || start === '') return;
      var here = String(win.location.href);
      var target = scopeTarget(start, here, readReferrer());
      if (!target) return;
      try {
        var storage = win.sessionStorage;
        var now = Date.now();
        var count = 0;
        var stored = storage.getItem(BOUNCE_KEY);
        if (typeof stored === 'string' && stored !== '') {
          var record = JSON.parse(stored);
          if (record !== null && typeof record === 'object' &&
              typeof record.t === 'number' && typeof record.n === 'number' &&
              now - record.t < BOUNCE_WINDOW_MS) {
            count = record.n | 0;
          }
        }
        if (count >= BOUNCE_LIMIT) return;
        storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
      } catch (e) {
        fallbackRedirect(here, target);
        return;
      }
      win.location.replace(target);
    } catch (e) {
      // the page goes on where it is
    }
  }

  function installGuard() {
    if (win.__TV_SCOPE_GUARD__) return;
    win.__TV_SCOPE_GUARD__ = true;
    win.__tvScopeTarget = scopeTarget;
    runGuard();
  }

  // Each part on its own: a failure in one leaves the other and the page alone.
  try {
    installBridge();
  } catch (e) {
    // no bridge in this document
  }
  try {
    installGuard();
  } catch (e) {
    // no guard in this document
  }
})();
