#pragma once

#include <cstdint>

// The user-interface language, announced by the application before its first
// window and read by the whole library.
extern std::uint16_t UiLanguage;
extern bool UiLanguageSet;

// 1025 (Arabic), 1037 (Hebrew), 1056 (Urdu) and 1065 (Farsi) are written
// right to left: pages and style sheets are mirrored for them.
bool IsRightToLeftLanguage(std::uint16_t language) noexcept;
