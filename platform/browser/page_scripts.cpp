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
  static const std::string script = R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.veilpath;
  document.addEventListener('veilpath-call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var message;
    if (detail.length > )JS" + std::to_string(kRelayMaxCharacters) +
                                    R"JS() {
      message = {oversized: detail.length};
    } else {
      try { message = JSON.parse(detail); } catch (e) { return; }
    }
    handler.postMessage(message).then(function (reply) {
      if (reply === null || typeof reply !== 'object' || typeof reply.name !== 'string') return;
      document.dispatchEvent(new CustomEvent('veilpath-reply', {detail: JSON.stringify(reply)}));
    }, function () {});
  });
})();
)JS";
  return script;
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
