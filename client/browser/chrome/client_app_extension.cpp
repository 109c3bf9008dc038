#include "client/browser/chrome/client_app.h"
#include "platform/browser/bridge_value.h"

namespace {

// The page's side of the bridge. Every native checks its arguments first
// ("Invalid method arguments", nothing sent) and returns nothing. Values go
// as the program reads them: arrays (as lists), texts, booleans and numbers;
// anything else as null. Conversion stops one step past the program's limits,
// so that a cyclic or huge array costs the page little and the program
// refuses the message.
constexpr const char* kExtensionHead = R"JS('use strict';
var invalid = 'Invalid method arguments';
var maxDepth = )JS";
constexpr const char* kExtensionBody = R"JS(;
// The context's own part of every call key: a page context, not one call.
var callKey = String(native.browserId) + String(Math.floor(Math.random() * 9007199254740991));
var callback = null;

function convertList(array, state, depth) {
  if (depth > maxDepth + 2) return null;
  var list = [];
  var length = array.length >>> 0;
  for (var i = 0; i < length && state.items <= maxItems; i++) {
    state.items++;
    var value = array[i];
    if (Array.isArray(value)) {
      list.push(convertList(value, state, depth + 1));
    } else if (typeof value === 'string' || typeof value === 'boolean' || typeof value === 'number') {
      list.push(value);
    } else {
      list.push(null);
    }
  }
  return list;
}
function toList(array) { return convertList(array, {items: 0}, 1); }

function qvCommand(cmd) {
  if (arguments.length < 1 || typeof cmd !== 'string') throw new Error(invalid);
  native.send('qvCommand', [cmd]);
}
function sendMessage(name, args) {
  if (arguments.length < 1 || arguments.length > 2 || typeof name !== 'string' || name.length === 0) {
    throw new Error(invalid);
  }
  native.send(name, arguments.length === 2 && Array.isArray(args) ? toList(args) : []);
}
function asyncCall(name, fn, args) {
  if (arguments.length < 2 || typeof name !== 'string' || typeof fn !== 'function') throw new Error(invalid);
  // The first callback of a context hears every reply to it.
  if (callback === null) callback = fn;
  native.send('asyncCall', [name, arguments.length > 2 && Array.isArray(args) ? toList(args) : null, callKey]);
}

native.onReply(function (name, list) {
  if (callback === null || name !== callKey) return;
  callback.call(undefined, Array.isArray(list) ? list : []);
});

window.QvCommand = function (cmd) { qvCommand(cmd); };
window.qvCommand = function (cmd) { qvCommand(cmd); };
if (typeof window.app === 'undefined') {
  window.app = {
    sendMessage: function (name, args) { sendMessage(name, args); },
    asyncCall: function (name, fn, args) { asyncCall(name, fn, args); }
  };
}
)JS";

}  // namespace

const std::string& ClientAppExtensionCode() {
  static const std::string code = std::string(kExtensionHead) + std::to_string(platform::browser::kBridgeLimits.depth) +
                                  ";\nvar maxItems = " + std::to_string(platform::browser::kBridgeLimits.items) +
                                  kExtensionBody;
  return code;
}
