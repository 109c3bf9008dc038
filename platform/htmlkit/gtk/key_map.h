#pragma once

#include <cstdint>

typedef struct _GdkEventKey GdkEventKey;

namespace platform::htmlkit {

// The kit's key code (virtual-key number) for a GDK key; 0 for keys the kit
// has no number for.
std::uint32_t KeyCodeOfKeyval(unsigned keyval);
// key::k*Pressed bits of a GDK modifier state.
std::uint32_t KeyStateOfModifiers(unsigned modifiers);
// The character a key press types; 0 for none (control keys, Ctrl or Alt held).
char32_t CharacterOfKey(const GdkEventKey& event);

}  // namespace platform::htmlkit
