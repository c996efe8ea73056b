// SPDX-License-Identifier: Apache-2.0

// The page script of the brain's HUD page: window.pywebview.api.<method>(...args) becomes a message to the
// application, a JSON text {"method", "args"} posted to the "halvo" handler. It never calls the brain.
(function () {
  var api = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== 'string') return undefined;
      return function () {
        var args = Array.prototype.slice.call(arguments);
        try {
          window.webkit.messageHandlers.halvo.postMessage(JSON.stringify({ method: name, args: args }));
        } catch (e) {}
        return Promise.resolve(null);
      };
    }
  });
  window.pywebview = { api: api };
})();
