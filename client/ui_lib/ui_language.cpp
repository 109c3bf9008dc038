/*
 * Holds the shared interface language and recognises right-to-left ones by exact identifier.
 */
#include "client/ui_lib/ui_language.h"

std::uint16_t UiLanguage = 0;
bool UiLanguageSet = false;

bool IsRightToLeftLanguage(std::uint16_t language) noexcept {
  return language == 1025 || language == 1037 || language == 1056 || language == 1065;
}
