/*
 * Moves settings between elements with an "RW" attribute and the configuration items that the
 * application's factory makes for them, and keeps the state of elements marked "REG" under a key
 * built from the dialog name. Loading goes from the item to the element, saving from the element
 * to the item, and a failed first step skips the second. Bindings of remote elements are refused
 * both ways.
 */
#include "client/ui_lib/config_item.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/element_states.h"
#include "client/ui_lib/qv_htm_base.h"
#include "platform/os/utf8.h"

namespace {

using platform::htmlkit::Element;

// The element's own rw_context wins over the host's context, even when it is empty.
std::wstring ContextOf(const Element& element, const std::wstring& host_context) {
  const auto context = element.GetAttribute("rw_context");
  return context ? platform::os::WideFromUtf8(*context) : host_context;
}

std::wstring BindingOf(const Element& element) { return platform::os::WideFromUtf8(element.AttributeOr("RW")); }

}  // namespace

std::uint32_t QvHtm_Base::SaveRwValues(const Element& root, int flag) {
  std::uint32_t result = 0;
  for (const Element& element : SelectElements(root, "*[RW]", true)) {
    // Disabled and read-only elements are skipped without counting as failures.
    if (!element.IsEnabled() || element.HasAttribute("read_only")) continue;
    if (IsRemote(element)) {
      RefuseRemoteBinding(element, false);
      continue;
    }
    // One failure does not stop the walk: the remaining elements are still saved, and the result
    // says that some were not.
    if (SaveRwElement(element, flag) != 0) result = kErrorSomeNotMapped;
  }
  return result;
}

std::uint32_t QvHtm_Base::SaveRwElement(const Element& element, int) {
  QvApp* app = QvApp::Current();
  QvConfigFactory* factory = app != nullptr ? app->GetConfigFactory() : nullptr;
  if (factory == nullptr) return kErrorNoConfigFactory;
  // The check is repeated because this method can be called directly, without the filter in
  // SaveRwValues.
  if (IsRemote(element)) return kErrorNoConfigItem;
  const std::wstring context = ContextOf(element, context_id);
  const auto item = factory->CreateItem(element, 0, &context, nullptr);
  if (!item) return kErrorNoConfigItem;
  std::uint32_t status = item->ReadFromElement(element);
  if (status == 0) status = item->Save();
  if (status != 0) app->Report(L"setting \"" + BindingOf(element) + L"\" not saved: " + std::to_wstring(status));
  return status;
}

std::uint32_t QvHtm_Base::LoadRwValues(const Element& root, bool walk) {
  std::uint32_t result = 0;
  for (const Element& element : SelectElements(root, "*[RW]", walk)) {
    // The last failure wins: statuses 0, 5, 7, 0 give 7.
    if (const std::uint32_t status = LoadRwElement(element); status != 0) result = status;
  }
  return result;
}

void QvHtm_Base::RefuseRemoteBinding(const Element& element, bool reading) const {
  RefuseRemote((reading ? L"reading setting \"" : L"setting \"") + BindingOf(element) + L"\"");
}

std::uint32_t QvHtm_Base::LoadRwElement(const Element& element) {
  if (!element.HasAttribute("RW")) return 0;
  // A value shown in a remote page is the page's to read (and to send on).
  if (IsRemote(element)) {
    RefuseRemoteBinding(element, true);
    return 0;
  }
  QvApp* app = QvApp::Current();
  QvConfigFactory* factory = app != nullptr ? app->GetConfigFactory() : nullptr;
  // Unlike saving, loading without a factory or an item is no error; the element keeps what the
  // page gave it.
  if (factory == nullptr) return 0;
  const std::wstring context = ContextOf(element, context_id);
  const auto item = factory->CreateItem(element, 0, &context, nullptr);
  if (!item) return 0;
  std::uint32_t status = item->Load();
  if (status == 0) status = item->WriteToElement(element);
  return status;
}

std::uint32_t QvHtm_Base::SaveElementStates(const Element& element) {
  QvApp* app = QvApp::Current();
  if (app != nullptr && element.HasAttribute("REG"))
    WriteStateWord(*app, StateKey(GetDialogName(element), element), element);
  return 0;
}

std::uint32_t QvHtm_Base::RestoreElementStates(const Element& element) {
  QvApp* app = QvApp::Current();
  if (app != nullptr && element.HasAttribute("REG")) {
    RestoreStateWord(*app, StateKey(GetDialogName(element), element), element, true);
  }
  return 0;
}
