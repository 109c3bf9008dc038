/*
 * Turns decimal string ids into localised text and writes that text into page elements.
 * ApplyLanguage walks the marked elements and asks UiString, which tries LookupString in the UI
 * language when one is set and then LoadStringFromModule. Both read through StringOfBlock, where a
 * missing string and an empty one count alike as not found, so the search moves on to another
 * language. Texts are cut to one character less than the given capacity.
 */
#include "client/ui_lib/localisation.h"

#include "client/browser/client_limits.h"
#include "client/browser/string_block.h"
#include "client/browser/wide_case.h"
#include "client/ui_lib/res_dll.h"
#include "client/ui_lib/text_conversion.h"
#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/os/utf8.h"

namespace {

using kzr::common_ui::ModuleHandle;

constexpr std::size_t kCapacity = client_limits::kMaxStringCharacters;

ModuleHandle StringModule() {
  const ModuleHandle module = ResourceModules().StringModule();
  return module != nullptr ? module : ProgramModuleHandle();
}

// The id a text names: decimal digits only (leading zeros included), up to
// the largest string id.
std::optional<std::uint32_t> DecimalId(std::wstring_view text) {
  return DecimalNumber(text, kzr::common_ui::kMaxStringId);
}

// Finds the block that holds the id, then the string's place inside it from the remainder of the
// division by the block size.
std::optional<std::wstring> StringOfBlock(ModuleHandle module, std::uint32_t id, std::uint16_t language,
                                          std::size_t capacity) {
  const auto* block = module->FindStringBlock(kzr::common_ui::StringBlockOf(id), language);
  if (block == nullptr) return std::nullopt;
  auto text = kzr::common_ui::ReadBlockString(block->data, id % kzr::common_ui::kStringsPerBlock);
  if (!text || text->empty()) return std::nullopt;
  // The string exists but there is no room for it: an empty result, not nullopt, so callers stop
  // searching other languages.
  if (capacity == 0) return std::wstring();
  // With capacity 5, a text of 8 characters keeps its first 4. The zero check above keeps capacity
  // - 1 from wrapping round to a huge number.
  if (text->size() > capacity - 1) text->resize(capacity - 1);
  return text;
}

// Swaps one character for one, so the length stays the same; 0x0386 becomes 0x0391, and a
// character without an entry passes through. It expects text that is already upper-cased, since
// small Greek letters have no entry.
wchar_t WithoutTonos(wchar_t c) {
  switch (c) {
    case 0x0386: return 0x0391;
    case 0x0388: return 0x0395;
    case 0x0389: return 0x0397;
    case 0x038A: return 0x0399;
    case 0x038C: return 0x039F;
    case 0x038E: return 0x03A5;
    case 0x038F: return 0x03A9;
    case 0x0219: return 0x0218;
    case 0x021B: return 0x021A;
    default: return c;
  }
}

void WriteMarkup(const platform::htmlkit::Element& element, const std::wstring& text) {
  if (text.empty()) {
    element.SetText("");
  } else {
    element.SetInnerHtml(platform::os::Utf8FromWide(text));
  }
}

}  // namespace

std::optional<std::wstring> LookupString(std::wstring_view id_text, std::size_t capacity, std::uint16_t language) {
  const auto id = DecimalId(id_text);
  if (!id) return std::nullopt;
  const ModuleHandle module = StringModule();
  const auto* block = module->FindStringBlock(kzr::common_ui::StringBlockOf(*id), language);
  if (block == nullptr) {
    // The parameter is overwritten on purpose: the check before the last lookup then sees that
    // English has already been read and does not read it again.
    language = kzr::common_ui::kEnglishLanguage;
    block = module->FindStringBlock(kzr::common_ui::StringBlockOf(*id), language);
  }
  if (block == nullptr) return std::nullopt;
  if (auto text = StringOfBlock(module, *id, language, capacity)) return text;
  if (language == kzr::common_ui::kEnglishLanguage) return std::nullopt;
  return StringOfBlock(module, *id, kzr::common_ui::kEnglishLanguage, capacity);
}

std::optional<std::wstring> LoadStringFromModule(ModuleHandle module, std::uint32_t id, std::size_t capacity) {
  if (module == nullptr || id > kzr::common_ui::kMaxStringId) return std::nullopt;
  if (auto text = StringOfBlock(module, id, kzr::common_ui::kEnglishLanguage, capacity)) return text;
  // Takes the first language, in the module's order, with a non-empty string for this id. The
  // English block may come up again here, and simply fails a second time.
  for (const auto& block : module->StringBlocks()) {
    if (block.block != kzr::common_ui::StringBlockOf(id)) continue;
    if (auto text = StringOfBlock(module, id, block.language, capacity)) return text;
  }
  return std::nullopt;
}

std::optional<std::wstring> UiString(std::wstring_view id_text, std::size_t capacity) {
  std::optional<std::wstring> text;
  if (UiLanguageSet) text = LookupString(id_text, capacity, UiLanguage);
  const auto id = DecimalId(id_text);
  // Reached with no text when no UI language is set or its lookup failed. An id text that is not a
  // number leaves the result nullopt.
  if (!text && id) text = LoadStringFromModule(StringModule(), *id, capacity);
  return text;
}

std::wstring ToUpper(std::wstring_view text, std::size_t capacity) {
  if (capacity == 0) return {};
  // Cuts before upper-casing; substr limits the count itself, so a shorter text is taken whole.
  std::wstring upper = kzr::common_ui::UpperCaseOf(text.substr(0, capacity - 1));
  for (wchar_t& c : upper) c = WithoutTonos(c);
  return upper;
}

void ApplyLanguage(const platform::htmlkit::Element& root) {
  // "2upper" is not part of the selector, so it has an effect only on elements that also carry
  // IDS.
  for (const auto& element : root.Select("[IDS],[to_upper]")) {
    const bool upper = element.HasAttribute("2upper") || element.HasAttribute("to_upper");
    const auto ids = element.GetAttribute("IDS");
    if (!ids) {
      // Only [to_upper]: the element's own text, kept as text.
      const std::wstring own = platform::os::WideFromUtf8(element.Text());
      element.SetText(platform::os::Utf8FromWide(ToUpper(own, kCapacity)));
      continue;
    }
    const std::wstring id_text = platform::os::WideFromUtf8(*ids);
    std::optional<std::wstring> text = UiString(id_text, kCapacity);
    const auto id = DecimalId(id_text);
    // An id without a string leaves the element's content as the page wrote it.
    if (!text) continue;
    if (upper) {
      std::wstring upper_text = ToUpper(*text, kCapacity);
      if (upper_text.empty() && id && *id != 0) {
        upper_text = LoadStringFromModule(StringModule(), *id, kCapacity).value_or(std::wstring());
      }
      text = std::move(upper_text);
    }
    WriteMarkup(element, *text);
  }
}
