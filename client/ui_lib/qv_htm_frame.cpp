/*
 * Runs a dialog whose inner frame changes page while the edits made on earlier pages are held. A
 * load_page command reaches UpdateTaskBar, which saves element states, validates, moves the bound
 * values into pending_items and requests the new page; once that page is in, RefreshElement
 * restores its states. LoadRwValues prefers a pending value to the stored one, so a page opened
 * again shows the earlier edits. contents_page_ is part of the keys for element states, so the old
 * page's states must be saved before it changes.
 */
#include "client/ui_lib/qv_htm_frame.h"

#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/element_states.h"
#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"

namespace {

using platform::htmlkit::Element;
namespace event = platform::htmlkit::event;
namespace state = platform::htmlkit::state;

}  // namespace

QvHtm_Frame::QvHtm_Frame(std::uint32_t options, WndBase* parent) : QvHtm_Dialog(options, parent) {}

// Empty when there is no contents frame or it holds no document yet; the state methods take an
// empty root and do nothing.
Element QvHtm_Frame::ContentsRoot() const {
  const Element contents = FindById("contents");
  const platform::htmlkit::Document* document = contents ? contents.FrameDocument() : nullptr;
  return document != nullptr ? document->Root() : Element();
}

bool QvHtm_Frame::CallScriptMethod(platform::htmlkit::ScriptCall& call) {
  if (call.name == "GetContentsPageURL") {
    call.result = platform::htmlkit::Value(platform::os::Utf8FromWide(L"res:" + contents_page_));
    return true;
  }
  return QvHtm_Dialog::CallScriptMethod(call);
}

bool QvHtm_Frame::OnQvCommand(QvHtm_Command& command) {
  const auto verb = command.Verb();
  if (verb && *verb == L"load_page") {
    UpdateTaskBar(command);
    return true;
  }
  if (verb && *verb == L"reload_page") {
    OnReloadPageCommand(command);
    return true;
  }
  return QvHtm_Dialog::OnQvCommand(command);
}

void QvHtm_Frame::UpdateTaskBar(QvHtm_Command& command) {
  platform::ui::Window* window = GetWindow();
  // A visible window that is disabled takes no page change; one not yet visible still does.
  if (window != nullptr && window->IsVisible() && !window->IsEnabled()) return;
  const std::wstring old = contents_page_;
  // Saved while contents_page_ still names the old page, because the state keys are built from it.
  if (window != nullptr) SavePageStates(ContentsRoot());
  if (command.words.size() < 3) return;
  contents_page_ = command.words[2];
  const Element contents = FindById("contents");
  if (ValidateValues(contents)) {
    // The old page's values go to pending before context_id changes: SaveRwElement falls back to
    // context_id, so the other order would file them under the new page's context.
    SaveRwValues(contents, 1);
    if (command.words.size() > 3) context_type = command.words[3];
    if (command.words.size() > 4) context_id = command.words[4];
    LoadContents(contents_page_);
    return;
  }
  // The page keeps its invalid value: the task bar stays on it.
  const Element root = GetRootElement();
  // The "cur" mark is taken from the item that has it and given to the one whose command is
  // "load_page:" with the old page.
  if (const Element current = root.SelectFirst(".sub[cur]")) current.RemoveAttribute("cur");
  if (const Element item = FindByAttribute(root, "qv_command", platform::os::Utf8FromWide(L"load_page:" + old))) {
    item.SetAttribute("cur", "");
  }
  GetDocument().Update();
  // Put back so that state keys, a reload and GetContentsPageURL go on naming the page on screen.
  contents_page_ = old;
}

void QvHtm_Frame::LoadContents(const std::wstring& page) {
  // Stays false until RefreshElement meets the new page's root inside the contents frame.
  contents_loaded_ = false;
  if (const Element contents = FindById("contents")) {
    GetDocument().RequestData(contents, platform::os::Utf8FromWide(L"res:" + page), platform::htmlkit::DataKind::kHtml);
  }
}

std::wstring QvHtm_Frame::GetDialogName(const Element& element) const {
  const Element frame = FindAncestor(element, "frame", SIZE_MAX);
  if (frame && frame == FindById("contents")) return contents_page_;
  return PageName();
}

// The context is part of the key, so one setting edited for two contexts waits as two items: key
// "a" with contexts "1" and "2" gives "a1" and "a2".
std::wstring QvHtm_Frame::PendingKey(const QvCfg_Item& item) const { return item.GetKey() + item.Context(); }

// Reads one bound element into a configuration item. With defer set the item is kept in
// pending_items and nothing is stored; with defer 0 it is saved at once and a failure is reported
// to the application. The result is 0 on success.
std::uint32_t QvHtm_Frame::SaveRwElement(const Element& element, int defer) {
  QvApp* app = QvApp::Current();
  QvConfigFactory* factory = app != nullptr ? app->GetConfigFactory() : nullptr;
  if (factory == nullptr) return kErrorNoConfigFactory;
  if (IsRemote(element)) return kErrorNoConfigItem;
  const auto context_attribute = element.GetAttribute("rw_context");
  // The element's own rw_context wins over the dialog's context_id, even when it is present but
  // empty.
  const std::wstring context = context_attribute ? platform::os::WideFromUtf8(*context_attribute) : context_id;
  auto item = factory->CreateItem(element, 0, &context, nullptr);
  if (!item) return kErrorNoConfigItem;
  std::uint32_t status = item->ReadFromElement(element);
  if (defer != 0) {
    // A value that could not be read is not kept for saving.
    if (status != 0) return status;
    const std::wstring key = PendingKey(*item);
    // One item is kept for each key: a second visit to the page copies the new value into the
    // waiting item, so the latest edit wins.
    if (const auto found = pending_items.find(key); found != pending_items.end()) {
      found->second->CopyFrom(item.get());
    } else {
      pending_items.emplace(key, std::move(item));
    }
    return 0;
  }
  if (status == 0) status = item->Save();
  if (status != 0 && app != nullptr) app->Report(L"setting not saved: " + std::to_wstring(status));
  return status;
}

std::uint32_t QvHtm_Frame::LoadRwValues(const Element& root, bool walk) {
  if (!root) return 0;
  QvApp* app = QvApp::Current();
  QvConfigFactory* factory = app != nullptr ? app->GetConfigFactory() : nullptr;
  if (factory == nullptr) return kErrorNoConfigFactory;
  // One missing item does not stop the walk: the remaining elements are still filled and the error
  // is returned at the end. Refused remote elements and failed loads do not change the result.
  std::uint32_t result = 0;
  for (const Element& element : SelectElements(root, "*[RW]", walk)) {
    if (IsRemote(element)) {
      RefuseRemoteBinding(element, true);
      continue;
    }
    const auto context_attribute = element.GetAttribute("rw_context");
    const std::wstring context = context_attribute ? platform::os::WideFromUtf8(*context_attribute) : context_id;
    const auto item = factory->CreateItem(element, 0, &context, nullptr);
    if (!item) {
      result = kErrorNoConfigItem;
      continue;
    }
    // A pending value is newer than the stored one, so it is shown without calling Load.
    if (const auto pending = pending_items.find(PendingKey(*item)); pending != pending_items.end()) {
      pending->second->WriteToElement(element);
    } else if (item->Load() == 0) {
      item->WriteToElement(element);
    }
  }
  return result;
}

void QvHtm_Frame::SavePageStates(const Element& contents_root) {
  QvApp* app = QvApp::Current();
  if (app == nullptr || !contents_root) return;
  for (const Element& element : contents_root.Select("[REG]")) {
    WriteStateWord(*app, StateKey(contents_page_, element), element);
  }
}

void QvHtm_Frame::RestorePageStates(const Element& contents_root) {
  QvApp* app = QvApp::Current();
  if (app == nullptr || !contents_root) return;
  for (const Element& element : contents_root.Select("[REG]")) {
    if (!RestoreStateWord(*app, StateKey(contents_page_, element), element, true)) continue;
    // Past this point only a checked section caption goes on; other elements are done once their
    // state word is restored.
    if (!element.Matches("caption.sbox") || (element.State() & state::kChecked) == 0) continue;
    const Element next = element.NextSibling();
    platform::htmlkit::HtmlView* view = GetView();
    if (!next || view == nullptr) continue;
    // The element after the caption is the section it opens. Its height is measured for its
    // greatest width and fixed in pixels before kExpanded is set, so a measured 120 becomes
    // "120px". Without a view nothing can be measured and the section is left as it is.
    const int width = view->GetView().ElementMaxWidth(next);
    next.SetStyleAttribute("height", std::to_string(view->GetView().ElementHeightForWidth(next, width)) + "px");
    next.SetState(state::kExpanded, 0);
  }
  if (const Element body = FindFirst(contents_root, "body")) {
    if (platform::htmlkit::Document* document = body.GetDocument()) document->Update();
  }
}

std::uint32_t QvHtm_Frame::RefreshElement(std::uint32_t uid) {
  const Element element = GetDocument().FindByUid(uid);
  if (element) {
    element.SetAttribute("lang", std::to_string(UiLanguage));
    const Element parent = element.Parent();
    // The root of a page inside a frame has the frame element as its parent, which tells a content
    // page from the shell page.
    if (parent && parent.Matches("#contents")) {
      contents_loaded_ = true;
      // The layout is brought up to date first, since restoring the states measures section
      // heights.
      GetDocument().Update();
      RestorePageStates(element);
      Element tasks = FindById("tasks");
      if (!tasks) tasks = GetRootElement().SelectFirst(".task_bar");
      if (const Element current = tasks ? tasks.SelectFirst(".sub[cur]") : Element())
        current.SetState(state::kFocus, 0);
    }
  }
  // Counted for shell and content pages alike, and before the base class runs, so
  // IsPastFirstDocument answers false during the first call and true from the second.
  ++refresh_count_;
  return QvHtm_Dialog::RefreshElement(uid);
}

void QvHtm_Frame::NotifySubscribedElements(std::size_t index, std::intptr_t) {
  if (!IsDocumentComplete() || GetHwnd() == 0 || index >= kNotificationLists) return;
  // Only the content page is searched when there is a contents frame; the shell is searched when
  // there is none.
  Element root = FindById("contents");
  if (!root) root = GetRootElement();
  for (const std::string& id : SubscribedIds(index)) {
    for (const Element& target : SelectElements(root, "[id]", true)) {
      if (target.AttributeOr("id") == id) target.SendEvent(QVHTM_NOTIFY_EVENT, target, index);
    }
  }
}

// Validates a control as its value changes and marks the result on the element. The event still
// goes on to the base class, so an invalid value is flagged but not blocked here. Without an
// application the value counts as valid.
bool QvHtm_Frame::OnBehaviorEvent(platform::htmlkit::BehaviorEvent& behavior_event) {
  const std::uint32_t code = behavior_event.code;
  if (code == event::kButtonStateChanged || code == (event::kEditValueChanged | event::kSinking) ||
      code == (event::kSelectSelectionChanged | event::kSinking)) {
    const Element& target = behavior_event.target;
    std::wstring error;
    QvApp* app = QvApp::Current();
    const bool valid = app == nullptr ||
                       app->ValidateValue(target.GetValue(),
                                          platform::os::WideFromUtf8(target.AttributeOr("validation")), error, target);
    if (valid) {
      target.RemoveAttribute("invalid_value");
      target.RemoveAttribute("error_message");
    } else {
      // An element with a message_id of its own gets no error_message; invalid_value is set either
      // way.
      if (!target.HasAttribute("message_id")) target.SetAttribute("error_message", platform::os::Utf8FromWide(error));
      target.SetAttribute("invalid_value", "");
    }
    if (platform::htmlkit::Document* document = target.GetDocument()) document->Update();
  }
  return QvHtm_Dialog::OnBehaviorEvent(behavior_event);
}

// Tab with a task bar: the page's own handlers may take it first.
bool QvHtm_Frame::OnKey(const Element& self, platform::htmlkit::KeyEvent& key_event) {
  if ((key_event.code & event::kSinking) == 0 || event::Base(key_event.code) != platform::htmlkit::key::kDown ||
      key_event.key_code != platform::htmlkit::key::kTab || !FindById("tasks")) {
    return QvHtm_Dialog::OnKey(self, key_event);
  }
  const Element body = GetDocument().Body();
  // The body's answer is final: the base class does not see this Tab even when the event was not
  // handled.
  return body && body.SendEvent(kTaskBarTabEvent, body);
}

void QvHtm_Frame::ReloadPage() {
  SaveWindowRect();
  AttachToWindow(page_, nullptr, (Options() & kDialogFrameless) == 0, this);
}

// Unlike load_page, this neither validates nor saves first, so edits not yet pending are not
// carried over.
void QvHtm_Frame::OnReloadPageCommand(QvHtm_Command&) {
  GetDocument().Update();
  LoadContents(contents_page_);
}

bool QvHtm_Frame::ValuesAreValid() { return ValidateValues(FindById("contents")) && QvHtm_Dialog::ValuesAreValid(); }

void QvHtm_Frame::OnOK() {
  const Element contents = FindById("contents");
  if (!ValidateValues(contents)) return;
  if (contents) {
    // The page on screen has not been left, so its values are not pending yet; they join the
    // others before the base class handles OK. Without a contents frame the values are saved at
    // once instead.
    SaveRwValues(contents, 1);
    SavePageStates(ContentsRoot());
  } else {
    SaveRwValues(FindById("dlg_content"), 0);
  }
  QvHtm_Dialog::OnOK();
}
