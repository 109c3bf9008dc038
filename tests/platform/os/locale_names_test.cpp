#include "platform/os/locale_names.h"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(LocaleNames, LanguageOfALocaleIdentifier) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {1033, "en"},
      {2057, "en"},
      {1031, "de"},
      {3079, "de"},
      {1028, "zh"},
      {2052, "zh"},
      {1046, "pt"},
      {1049, "ru"},
      {1037, "he"},
      {1065, "fa"},
      {1044, "nb"},
      {2068, "nn"},
      {1050, "hr"},
      {2074, "sr"},
      {5146, "bs"},
      {1056, "ur"},
      // Not a locale: an unknown language, no sub-language, a sort order.
      {0x0455, ""},
      {0x0007, ""},
      {0, ""},
      {0x10407, ""},
  };
  for (const auto& [lcid, name] : cases) EXPECT_EQ(Iso639LanguageName(lcid), name) << lcid;
}

}  // namespace
}  // namespace platform::os
