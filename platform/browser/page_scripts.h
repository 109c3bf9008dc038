#pragma once

#include "platform/browser/browser_engine.h"

#include <cstdint>
#include <string>

// The scripts the engine puts into pages and the rules of its content filter.
//
// The bridge: a page's script calls the extensions' functions in the page's
// own world; they hand each message as a DOM event to a relay in a world of
// the program's own, which alone sees the message handler and passes the
// message on, stamped with the document it came from, and hands the reply
// back the same way. Both run in the top frame only: a frame of another
// origin can reach neither.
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

// The relay's function, in the bridge world, through which the program tells
// a document the view it is shown in and the number it gave it; and the
// script that calls it.
inline constexpr const char* kDocumentHook = "veilpathDocument";
std::string DocumentHookCall(int view, std::uint64_t generation);

// Swallows the space key outside editable fields (keys world, every frame).
const std::string& SpaceKeyScript();

// The content filter: sub-resources of every scheme but https, res, elem,
// data, blob and about are blocked.
const std::string& ContentFilterRules();

// Over this many characters the relay does not pass a message on: the program
// hears only that one was too large.
inline constexpr std::size_t kRelayMaxCharacters = 2 * 1024 * 1024;
// Messages a document sends before the program has named it wait, up to
// this many; later ones are dropped.
inline constexpr std::size_t kRelayMaxWaiting = 64;

}  // namespace platform::browser
