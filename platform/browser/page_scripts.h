#pragma once

#include "platform/browser/browser_engine.h"

#include <string>

// The scripts the engine puts into pages and the rules of its content filter.
//
// The bridge: a page's script calls the extensions' functions in the page's
// own world; they hand each message as a DOM event to a relay in a world of
// the program's own, which alone sees the message handler and passes the
// message on, and hands the reply back the same way. Both run in the top
// frame only: a frame of another origin can reach neither.
namespace platform::browser {

// The message handler's name and the worlds of the program's scripts.
inline constexpr const char* kBridgeHandler = "veilpath";
inline constexpr const char* kBridgeWorld = "veilpath-bridge";
inline constexpr const char* kKeysWorld = "veilpath-keys";

// An extension's code wrapped so that it runs with its `native` argument, for
// the view numbered `browser_id`.
std::string WrapExtension(const ScriptExtension& extension, int browser_id);

// The relay (bridge world, top frame).
const std::string& RelayScript();

// Swallows the space key outside editable fields (keys world, every frame).
const std::string& SpaceKeyScript();

// The content filter: sub-resources of every scheme but https, res, elem,
// data, blob and about are blocked.
const std::string& ContentFilterRules();

// Over this many characters the relay does not pass a message on: the program
// hears only that one was too large.
inline constexpr std::size_t kRelayMaxCharacters = 2 * 1024 * 1024;

}  // namespace platform::browser
