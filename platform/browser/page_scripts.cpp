#include "platform/browser/page_scripts.h"

namespace platform::browser {

std::string WrapExtension(const ScriptExtension& extension, int browser_id) {
  // What the transport uses is taken before any script of the page runs.
  static const char* const kPrologue = R"JS((function () {
  'use strict';
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var native = Object.freeze({
    browserId: )JS";
  static const char* const kMiddle = R"JS(,
    send: function (name, args) {
      dispatch.call(doc, new Custom('veilpath-call', {detail: stringify({name: name, args: args})}));
    },
    onReply: function (callback) {
      listen.call(doc, 'veilpath-reply', function (event) {
        var reply;
        try { reply = parse(event.detail); } catch (e) { return; }
        callback(reply.name, reply.args);
      });
    }
  });
  (function (native) {
)JS";
  static const char* const kEpilogue = R"JS(
  })(native);
})();
)JS";
  return std::string("// ") + extension.name + "\n" + kPrologue + std::to_string(browser_id) + kMiddle +
         extension.code + kEpilogue;
}

const std::string& RelayScript() {
  // The program names each document a view shows, by the view and a number,
  // once it has seen it committed (`kDocumentHook`); the relay holds
  // messages until then and stamps every message with that name and its
  // document's URL, read in this world where the page's scripts cannot reach.
  static const std::string script = R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.veilpath;
  var view = 0;
  var generation = 0;
  var waiting = [];
  function post(message) {
    message.sender = {view: view, generation: generation, href: location.href};
    handler.postMessage(message).then(function (reply) {
      if (reply === null || typeof reply !== 'object' || typeof reply.name !== 'string') return;
      document.dispatchEvent(new CustomEvent('veilpath-reply', {detail: JSON.stringify(reply)}));
    }, function () {});
  }
  window.)JS" + std::string(kDocumentHook) +
                                    R"JS( = function (shownIn, shown) {
    if (typeof shownIn !== 'number' || typeof shown !== 'number' || !(shown > generation)) return;
    view = shownIn;
    generation = shown;
    var held = waiting;
    waiting = [];
    held.forEach(post);
  };
  document.addEventListener('veilpath-call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var message;
    if (detail.length > )JS" + std::to_string(kRelayMaxCharacters) +
                                    R"JS() {
      message = {oversized: detail.length};
    } else {
      var parsed;
      try { parsed = JSON.parse(detail); } catch (e) { return; }
      if (parsed === null || typeof parsed !== 'object') return;
      // A new object: nothing of the page's but its name and arguments.
      message = {name: parsed.name, args: parsed.args};
    }
    if (generation === 0) {
      if (waiting.length < )JS" + std::to_string(kRelayMaxWaiting) +
                                    R"JS() waiting.push(message);
      return;
    }
    post(message);
  });
})();
)JS";
  return script;
}

std::string DocumentHookCall(int view, std::uint64_t generation) {
  return std::string("if (typeof window.") + kDocumentHook + " === 'function') window." + kDocumentHook + "(" +
         std::to_string(view) + ", " + std::to_string(generation) + ");";
}

const std::string& SpaceKeyScript() {
  static const std::string script = R"JS((function () {
  'use strict';
  var kinds = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  function editable(node) {
    if (!node || node.nodeType !== 1) return false;
    if (node.isContentEditable) return true;
    var name = node.localName;
    if (name === 'textarea') return !node.readOnly && !node.disabled;
    if (name === 'input') return kinds.indexOf(node.type) < 0 && !node.readOnly && !node.disabled;
    return false;
  }
  function swallow(event) {
    if (event.key !== ' ' && event.keyCode !== 32) return;
    if (editable(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }
  window.addEventListener('keydown', swallow, true);
  window.addEventListener('keypress', swallow, true);
  window.addEventListener('keyup', swallow, true);
})();
)JS";
  return script;
}

const std::string& ContentFilterRules() {
  static const std::string rules = [] {
    std::string text = R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}})";
    for (const char* scheme : {"https", "res", "elem", "data", "blob", "about"}) {
      text +=
          std::string(R"(,{"trigger":{"url-filter":"^)") + scheme + R"(:"},"action":{"type":"ignore-previous-rules"}})";
    }
    return text + "]";
  }();
  return rules;
}

}  // namespace platform::browser
