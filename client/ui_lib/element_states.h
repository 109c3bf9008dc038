#pragma once

#include "platform/htmlkit/dom/element.h"

#include <cstdint>
#include <string>

class QvApp;

// The states of [REG] elements kept across window sessions: current, checked,
// expanded and collapsed, as 4 bytes, little-endian.
inline constexpr std::uint32_t kElementStateMask = 0x660;

// A page from the network neither keeps its element states nor is given the
// program's: for its elements both calls do nothing (restoring gives false).

// Writes the element's state word under the key.
void WriteStateWord(QvApp& app, const std::wstring& key, const platform::htmlkit::Element& element);
// Sets the stored bits of the mask on the element (clearing the others of the
// mask first when asked); false when nothing was stored under the key (no
// answer, or fewer than 4 bytes came back) or the element is remote.
bool RestoreStateWord(QvApp& app, const std::wstring& key, const platform::htmlkit::Element& element, bool clear_first);
// "<name>:<REG text>".
std::wstring StateKey(const std::wstring& name, const platform::htmlkit::Element& element);
