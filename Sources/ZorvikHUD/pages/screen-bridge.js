// SPDX-License-Identifier: Apache-2.0

// The page script of the brain's screens: window.pywebview.api.<method>(...args) becomes a POST of
// {"method", "args"} to the brain's /rpc with the session's credential; effects in the answer go to the
// "halvo" message handler.
(function () {
  var authorization = __ZORVIK_AUTH__;
  var hostClose = __ZORVIK_HOST_CLOSE__;

  function post(body) {
    try { window.webkit.messageHandlers.halvo.postMessage(body); } catch (e) {}
  }

  function call(method, args) {
    return fetch('/rpc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Authorization': authorization },
      body: JSON.stringify({ method: method, args: args })
    }).then(function (response) {
      return response.json();
    }).then(function (answer) {
      if (answer && Array.isArray(answer.effects) && answer.effects.length > 0) post({ effects: answer.effects });
      if (answer && answer.ok === false && answer.error) console.warn('[halvo] ' + method + ': ' + answer.error);
      return answer === null || answer === undefined ? null : answer.result;
    }).catch(function (error) {
      console.warn('[halvo] rpc ' + method + ' failed: ' + error);
      return null;
    });
  }

  var api = new Proxy({}, {
    get: function (target, name) {
      // Never a promise: awaiting the api object must not send a call.
      if (typeof name !== 'string' || name === 'then') return undefined;
      return function () { return call(name, Array.prototype.slice.call(arguments)); };
    }
  });
  window.pywebview = { api: api, token: 'native' };

  function markHostClose() {
    if (hostClose && document.documentElement)
      document.documentElement.setAttribute('data-zorvik-host-close', hostClose);
  }
  if (hostClose) {
    markHostClose();
    // Set before the page's first script runs: the root element is marked as soon as the parser makes it.
    if (!document.documentElement) {
      var watch = new MutationObserver(function () {
        if (document.documentElement) { markHostClose(); watch.disconnect(); }
      });
      watch.observe(document, { childList: true });
    }
    document.addEventListener('readystatechange', markHostClose);
  }
  window.addEventListener('DOMContentLoaded', function () {
    markHostClose();
    window.dispatchEvent(new CustomEvent('pywebviewready'));
  });
})();
