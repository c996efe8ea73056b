// SPDX-License-Identifier: Apache-2.0

// Page message handlers over the web channel: window.webkit.messageHandlers.<name>.postMessage(body).
// Runs after qwebchannel.js, in the same function scope, in documents of the brain's origin only.
var zorvikHandlerNames = __ZORVIK_HANDLERS__;
var zorvikRelays = null;
var zorvikWaiting = [];

function zorvikDeliver(name, body) {
  var relay = zorvikRelays && zorvikRelays[name];
  if (relay) {
    try { relay.postMessage(body); } catch (e) {}
  }
}

var zorvikHandlers = {};
zorvikHandlerNames.forEach(function (name) {
  zorvikHandlers[name] = Object.freeze({
    postMessage: function (body) {
      var copy;
      // The message is what the body was at the moment of posting; a body that cannot be sent is dropped.
      try { copy = JSON.parse(JSON.stringify(body)); } catch (e) { return; }
      if (copy === undefined) return;
      if (zorvikRelays) zorvikDeliver(name, copy);
      else zorvikWaiting.push([name, copy]);
    }
  });
});
window.webkit = window.webkit || {};
window.webkit.messageHandlers = Object.freeze(zorvikHandlers);

try {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    zorvikRelays = channel.objects;
    var waiting = zorvikWaiting;
    zorvikWaiting = [];
    waiting.forEach(function (message) { zorvikDeliver(message[0], message[1]); });
  });
} catch (e) {}
