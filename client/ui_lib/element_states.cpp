/*
 * Saves an element's masked state bits as a binary value of the application and puts them back
 * later. Both directions apply the same mask and byte order, so a change to either has to be made
 * in both.
 */
#include "client/ui_lib/element_states.h"

#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/utf8.h"

#include <array>

void WriteStateWord(QvApp& app, const std::wstring& key, const platform::htmlkit::Element& element) {
  if (QvHtm_Base::IsRemote(element)) return;
  const std::uint32_t word = element.State() & kElementStateMask;
  // Shifting by hand keeps the stored order independent of the processor: 0x660 is written as 60
  // 06 00 00.
  const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                             static_cast<std::uint8_t>(word >> 16),
                                             static_cast<std::uint8_t>(word >> 24)};
  app.WriteBinaryValue(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool RestoreStateWord(QvApp& app, const std::wstring& key, const platform::htmlkit::Element& element,
                      bool clear_first) {
  if (QvHtm_Base::IsRemote(element)) return false;
  std::array<std::uint8_t, 4> bytes{};
  std::uint32_t read = 0;
  // A nonzero result is a failure; a short read is refused as well, since the missing bytes would
  // pass for cleared states.
  if (app.ReadBinaryValue(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &read) != 0 ||
      read != bytes.size()) {
    return false;
  }
  const std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  // With 0x40 stored and 0x220 set on the element, clearing first leaves 0x40; without clearing
  // the result is 0x260.
  element.SetState(word & kElementStateMask, clear_first ? kElementStateMask : 0);
  if (platform::htmlkit::Document* document = element.GetDocument()) document->Update();
  return true;
}

// Elements with the same name and the same REG text share one stored word.
std::wstring StateKey(const std::wstring& name, const platform::htmlkit::Element& element) {
  return name + L":" + platform::os::WideFromUtf8(element.AttributeOr("REG"));
}
