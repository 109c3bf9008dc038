/*
 * Turns a Windows locale identifier into a language name by looking it up in two constant tables.
 * Identifiers with bits above the low 16, or with a sub-language of 0, are turned away first. The
 * short table of whole ids is tried next, and only then are the low ten bits searched for in the
 * sorted primary table. That order decides the result wherever several languages share one primary
 * id.
 */
#include "platform/os/locale_names.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace platform::os {
namespace {

using Entry = std::pair<std::uint16_t, std::string_view>;

// By primary language (the low ten bits of a language id), sorted.
constexpr std::array kPrimaryLanguages = {
    Entry{0x01, "ar"}, Entry{0x02, "bg"}, Entry{0x03, "ca"}, Entry{0x04, "zh"}, Entry{0x05, "cs"}, Entry{0x06, "da"},
    Entry{0x07, "de"}, Entry{0x08, "el"}, Entry{0x09, "en"}, Entry{0x0A, "es"}, Entry{0x0B, "fi"}, Entry{0x0C, "fr"},
    Entry{0x0D, "he"}, Entry{0x0E, "hu"}, Entry{0x0F, "is"}, Entry{0x10, "it"}, Entry{0x11, "ja"}, Entry{0x12, "ko"},
    Entry{0x13, "nl"}, Entry{0x14, "nb"}, Entry{0x15, "pl"}, Entry{0x16, "pt"}, Entry{0x17, "rm"}, Entry{0x18, "ro"},
    Entry{0x19, "ru"}, Entry{0x1A, "hr"}, Entry{0x1B, "sk"}, Entry{0x1C, "sq"}, Entry{0x1D, "sv"}, Entry{0x1E, "th"},
    Entry{0x1F, "tr"}, Entry{0x20, "ur"}, Entry{0x21, "id"}, Entry{0x22, "uk"}, Entry{0x23, "be"}, Entry{0x24, "sl"},
    Entry{0x25, "et"}, Entry{0x26, "lv"}, Entry{0x27, "lt"}, Entry{0x28, "tg"}, Entry{0x29, "fa"}, Entry{0x2A, "vi"},
    Entry{0x2B, "hy"}, Entry{0x2C, "az"}, Entry{0x2D, "eu"}, Entry{0x2F, "mk"}, Entry{0x32, "tn"}, Entry{0x34, "xh"},
    Entry{0x35, "zu"}, Entry{0x36, "af"}, Entry{0x37, "ka"}, Entry{0x38, "fo"}, Entry{0x39, "hi"}, Entry{0x3A, "mt"},
    Entry{0x3C, "ga"}, Entry{0x3E, "ms"}, Entry{0x3F, "kk"}, Entry{0x40, "ky"}, Entry{0x41, "sw"}, Entry{0x42, "tk"},
    Entry{0x43, "uz"}, Entry{0x44, "tt"}, Entry{0x45, "bn"}, Entry{0x46, "pa"}, Entry{0x47, "gu"}, Entry{0x48, "or"},
    Entry{0x49, "ta"}, Entry{0x4A, "te"}, Entry{0x4B, "kn"}, Entry{0x4C, "ml"}, Entry{0x4D, "as"}, Entry{0x4E, "mr"},
    Entry{0x4F, "sa"}, Entry{0x50, "mn"}, Entry{0x51, "bo"}, Entry{0x52, "cy"}, Entry{0x53, "km"}, Entry{0x54, "lo"},
    Entry{0x56, "gl"}, Entry{0x5B, "si"}, Entry{0x5E, "am"}, Entry{0x61, "ne"}, Entry{0x62, "fy"}, Entry{0x63, "ps"},
    Entry{0x6A, "yo"}, Entry{0x6E, "lb"}, Entry{0x6F, "kl"}, Entry{0x70, "ig"}, Entry{0x78, "ii"}, Entry{0x7E, "br"},
    Entry{0x80, "ug"}, Entry{0x81, "mi"}, Entry{0x82, "oc"}, Entry{0x83, "co"}, Entry{0x87, "rw"}, Entry{0x88, "wo"},
};

// Languages that share a primary id with another one, by whole language id.
constexpr std::array kSharedPrimaries = {
    Entry{0x0814, "nn"},                                                                 // Norwegian (Nynorsk)
    Entry{0x141A, "bs"}, Entry{0x201A, "bs"},                                            // Bosnian
    Entry{0x081A, "sr"}, Entry{0x0C1A, "sr"}, Entry{0x181A, "sr"}, Entry{0x1C1A, "sr"},  // Serbian
    Entry{0x241A, "sr"}, Entry{0x281A, "sr"}, Entry{0x2C1A, "sr"}, Entry{0x301A, "sr"},
};

// 0x10407 has a bit above this mask and is turned away, while 0x0407 passes.
constexpr std::uint32_t kLanguageIdMask = 0xFFFF;
// The six bits above these ten are the sub-language: 1046 is 0x0416, which splits into primary
// 0x16 ("pt") and sub-language 1.
constexpr std::uint32_t kPrimaryMask = 0x3FF;

}  // namespace

std::string Iso639LanguageName(std::uint32_t lcid) {
  // A sort order or a sub-language of 0 does not name a locale.
  if ((lcid & ~kLanguageIdMask) != 0 || (lcid >> 10) == 0) return {};
  // Has to come before the primary lookup: 0x081A masks to 0x1A, which would give "hr" instead of
  // "sr". This table is not sorted, so it is scanned from the front.
  for (const auto& [id, name] : kSharedPrimaries) {
    if (id == lcid) return std::string(name);
  }
  const auto primary = static_cast<std::uint16_t>(lcid & kPrimaryMask);
  // The binary search relies on kPrimaryLanguages staying in ascending order of id; an entry added
  // out of place could hide itself or others.
  const auto found = std::lower_bound(kPrimaryLanguages.begin(), kPrimaryLanguages.end(), primary,
                                      [](const Entry& entry, std::uint16_t id) { return entry.first < id; });
  // The search gives the first entry that is not smaller, so a gap such as 0x2E lands on 0x2F and
  // must be told apart. Past 0x88 it gives end(), which has to be tested before it is
  // dereferenced.
  if (found == kPrimaryLanguages.end() || found->first != primary) return {};
  return std::string(found->second);
}

}  // namespace platform::os
