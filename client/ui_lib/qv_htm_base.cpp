/*
 * Sets up the document, loader and optional view behind an HTML window and carries a page from its
 * resource into them. AttachToWindow chooses the HTML, OnLoadData answers requests for further
 * resources, OnDocumentLoaded refreshes the new root, and OnDocumentComplete stamps the language
 * attributes and sets document_complete_, which NotifySubscribedElements waits for. The name
 * stored by a successful LoadPage also serves as the default context of the initial parameters, so
 * parameters set without a context belong to the page current at that moment.
 */
#include "client/ui_lib/qv_htm_base.h"

#include "client/browser/client_limits.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/accessible_peer.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/flash_host.h"
#include "client/ui_lib/host_notify_callback.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_htm_wnd.h"
#include "client/ui_lib/res_dll.h"
#include "client/ui_lib/res_loader.h"
#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/htmlkit/gtk/main_loop_dispatcher.h"
#include "platform/htmlkit/load/loader.h"
#include "platform/os/clock.h"
#include "platform/os/utf8.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

using platform::htmlkit::Element;

// Without an application, hosts share one kit that is made on first use and runs on the real
// clock.
std::shared_ptr<const platform::htmlkit::Kit> KitOfApplication() {
  if (QvApp* app = QvApp::Current()) return app->GetKit();
  static const auto kit = std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance());
  return kit;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches at each position and
// the loop would not end.
std::wstring ReplaceAll(std::wstring text, std::wstring_view from, std::wstring_view to) {
  for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// The size test keeps substr from throwing on a name shorter than eight characters. "IDR_HTM_"
// itself has exactly eight, so it too gives an empty name.
std::wstring WithoutFirstEight(const std::wstring& name) { return name.size() > 8 ? name.substr(8) : std::wstring(); }

// The document keeps raw pointers to the callback and the loader. Both are declared before it in
// the class, so they are built earlier and destroyed later than the document.
QvHtm_Base::QvHtm_Base()
    : callback_(std::make_unique<HostNotifyCallback>(*this)),
      loader_(std::make_unique<platform::htmlkit::Loader>(
          platform::htmlkit::LoaderOptions{QvApp::Current() != nullptr ? QvApp::Current()->LoaderCaFile() : "",
                                           {},
                                           client_limits::kMaxHttpBodyBytes,
                                           client_limits::kHttpTimeout},
          platform::htmlkit::MainLoopDispatcher())),
      document_(std::make_unique<platform::htmlkit::Document>(
          KitOfApplication(),
          platform::htmlkit::DocumentOrigin{platform::htmlkit::DocumentOrigin::Kind::kProgram, {}})) {
  document_->SetHost(callback_.get());
  // The hooks go in before the document gets the loader, so no fetch of the document can start
  // without them.
  if (QvApp* app = QvApp::Current()) loader_->SetCookieHooks(app->LoaderCookieHooks());
  document_->SetFetcher(loader_.get());
  // The document belongs to this host: the handler it keeps does not own it.
  document_->AttachWindowHandler(std::shared_ptr<platform::htmlkit::EventHandler>(
      std::shared_ptr<platform::htmlkit::EventHandler>(), static_cast<platform::htmlkit::EventHandler*>(this)));
  // Registration comes last, when the host, fetcher and window handler are in place and the
  // application can use this object.
  if (QvApp* app = QvApp::Current()) app->RegisterHost(this);
}

// The order matters. The application forgets this host while its document still exists, and the
// handler is detached because the document holds it without owning it. The view goes last here but
// still before the document it was built on, which is destroyed with the members.
QvHtm_Base::~QvHtm_Base() {
  helper_.reset();
  if (QvApp* app = QvApp::Current()) app->UnregisterHost(this);
  document_->DetachWindowHandler(this);
  document_->SetHost(nullptr);
  view_.reset();
}

// These two groups are what OnEvent and OnScriptCall handle; a handler for another kind of event
// needs its group added here.
std::uint32_t QvHtm_Base::Subscription() const {
  return platform::htmlkit::group::kBehaviorEvent | platform::htmlkit::group::kMethodCall;
}

// Builds the view on the first call and returns the same one until DestroyView. The lambdas
// capture this object, which owns the view.
platform::htmlkit::HtmlView& QvHtm_Base::EnsureView() {
  if (!view_) {
    view_ = std::make_unique<platform::htmlkit::HtmlView>(*document_);
    view_->SetWidgetHost(callback_.get());
    // The caption is passed as a function, not as text, so that it can be read from the page as it
    // is when asked for.
    standard_accessible = WindowStandardAccessible(view_->Canvas(), [this] { return CaptionText(); });
    // A screen reader's request for the page's accessible is the window's
    // request for its object.
    view_->SetAccessibleProvider([this]() -> AtkObject* {
      // GTK asks on its own too (focus tracking): objects are made only for a screen reader.
      QvApp* app = QvApp::Current();
      const platform::ui::WindowHandle window = GetHwnd();
      if (window == 0 || app == nullptr || !app->IsScreenReaderActive()) return nullptr;
      // The message result is an integer that carries the object's pointer, hence the cast.
      return reinterpret_cast<AtkObject*>(platform::ui::SendMessage(window, WM_GETOBJECT, 0, OBJID_CLIENT));
    });
    view_->SetChangeObserver([this] { FollowPageChanges(*this); });
  }
  return *view_;
}

// The document and its page stay, so a later EnsureView can show them again.
void QvHtm_Base::DestroyView() { view_.reset(); }

std::wstring QvHtm_Base::CaptionText() const {
  // The element the page's root names by "title_id", else the one with id "title".
  const Element root = GetRootElement();
  // A title_id of "0" makes the root itself the caption, because FindById gives that id a special
  // meaning.
  const Element caption = root ? FindById(root.AttributeOr("title_id", "title")) : Element();
  return caption ? platform::os::WideFromUtf8(caption.ShownText()) : std::wstring();
}

void QvHtm_Base::SetHelper(std::unique_ptr<QvHtm_Wnd> helper) { helper_ = std::move(helper); }

QvHtm_Wnd* QvHtm_Base::GetHelperWnd() const { return helper_.get(); }

platform::ui::WindowHandle QvHtm_Base::GetHwnd() const { return helper_ ? helper_->GetSafeHwnd() : 0; }

// Without a view just the document is marked for repaint; with one, GTK must also be told to draw
// the canvas.
void QvHtm_Base::Redraw() {
  document_->RequestRepaint();
  if (view_) gtk_widget_queue_draw(view_->Canvas());
}

Element QvHtm_Base::GetRootElement() const { return document_->Root(); }

Element QvHtm_Base::FindById(std::string_view id) const {
  const Element root = GetRootElement();
  if (!root) return {};
  if (id == "0") return root;
  // The search begins at the root's children, so the root's own id attribute is not compared. With
  // duplicate ids, the match under the earliest child wins.
  for (const Element& child : root.Children()) {
    if (Element found = FindByAttribute(child, "id", id)) return found;
  }
  return {};
}

// An element that belongs to no document counts as local.
bool QvHtm_Base::IsRemote(const Element& element) {
  const platform::htmlkit::Document* document = element.GetDocument();
  return document != nullptr && document->Origin().kind == platform::htmlkit::DocumentOrigin::Kind::kRemote;
}

// This just reports. The caller has to stop the refused action itself.
void QvHtm_Base::RefuseRemote(const std::wstring& what) const {
  if (QvApp* app = QvApp::Current()) app->Report(L"refused for a remote document: " + what);
}

// ---- loading ----

bool QvHtm_Base::LoadHtml(std::string_view bytes) {
  document_->LoadHtml(bytes);
  return true;
}

bool QvHtm_Base::LoadPage(const std::wstring& name, kzr::common_ui::ModuleHandle) {
  // "IDR_HTM_DIALOG_ABOUT" is looked up as "res:DIALOG_ABOUT". The module argument is not used.
  const ResLoader loader(ReplaceAll(name, L"IDR_HTM_", L"res:"), static_cast<int>(platform::htmlkit::DataKind::kHtml));
  if (!loader.Found()) return false;
  page_short_name_ = name.find(L"IDR_HTM_") != std::wstring::npos ? WithoutFirstEight(name) : name;
  // Both names change after the resource is found and before the HTML is loaded. A missing page
  // thus leaves the old page with its old names, and code that asks for the name during the load
  // gets the new one.
  page_name_ = name;
  return LoadHtml(loader.Text());
}

bool QvHtm_Base::LoadCss(const std::wstring& name, kzr::common_ui::ModuleHandle module) {
  // A null module stands for the program's own.
  if (module == nullptr) module = ProgramModuleHandle();
  // Style sheets are looked up under the HTML resource type, so one stored under another type is
  // not found.
  const auto* entry = module->Find(name, kzr::common_ui::kRtHtml);
  if (entry == nullptr) return false;
  std::wstring base_url;
  if (QvApp* app = QvApp::Current()) base_url = app->GetCssBaseUrl();
  // The sheet's URL is the base, a backslash and the name. Without an application the base is
  // empty, and "main" becomes "\main".
  return document_->AddStyleSheet(
      std::string_view(reinterpret_cast<const char*>(entry->data.data()), entry->data.size()),
      platform::os::Utf8FromWide(base_url + L"\\" + name), "screen");
}

std::uint32_t QvHtm_Base::AttachToWindow(const std::wstring& page, const std::wstring* style_sheet, bool with_helper,
                                         WndBase* parent) {
  // Asking for no helper drops an existing one, after which GetHwnd answers 0. An existing helper
  // is kept when one is wanted.
  if (!with_helper) {
    helper_.reset();
  } else if (!helper_) {
    helper_ = std::make_unique<QvHtm_Wnd>();
  }
  if (helper_ && parent != nullptr) helper_->SetParent(parent->GetSafeHwnd());
  std::uint32_t result = 0;
  // HTML given from memory wins over the page argument. LoadPage is then not called, so the page
  // names stay as they were.
  if (!inline_html.empty()) {
    LoadHtml(inline_html);
  } else if (!LoadPage(page, ProgramModuleHandle())) {
    result = kErrorInvalidData;
  }
  // The style sheet is tried even when the page was missing; either failure gives the same code.
  if (style_sheet != nullptr && !LoadCss(*style_sheet, ProgramModuleHandle())) result = kErrorInvalidData;
  // The options reach a view that exists already; one made later by EnsureView does not get them
  // here.
  if (view_) {
    view_->SetOption(platform::htmlkit::ViewOption::kSmoothScroll, 0);
    view_->SetOption(platform::htmlkit::ViewOption::kFontSmoothing, 3);
  }
  return result;
}

bool QvHtm_Base::TranslateDataRequest(const platform::htmlkit::LoadRequest&, std::wstring&) { return false; }

platform::htmlkit::LoadResult QvHtm_Base::OnLoadData(platform::htmlkit::Document& document,
                                                     const platform::htmlkit::LoadRequest& request) {
  std::wstring url;
  // A window that overrides TranslateDataRequest can redirect the request; otherwise the requested
  // URL is looked up as it stands.
  if (!TranslateDataRequest(request, url)) url = platform::os::WideFromUtf8(request.url);
  const ResLoader loader(url, static_cast<int>(request.kind));
  // A resource that is not found here is no failure: the answer is kOk with no data delivered.
  if (!loader.Found()) return platform::htmlkit::LoadResult::kOk;
  // The data is delivered under the URL the document asked for, not the translated one, so the
  // document can match it to its request.
  return document.DataReady(request.url, loader.Text()) ? platform::htmlkit::LoadResult::kOk
                                                        : platform::htmlkit::LoadResult::kDiscard;
}

void QvHtm_Base::OnDataLoaded(platform::htmlkit::Document&, const platform::htmlkit::LoadRequest&) {}

void QvHtm_Base::OnDocumentLoaded(const Element& root) {
  // The refresh comes before the loaded event, so that handlers of the event find strings and
  // settings already in the page.
  RefreshElement(root.Uid());
  if (const Element body = FindFirst(root, "body")) body.SendEvent(QVHTM_LOADED_EVENT, body, 0);
}

void QvHtm_Base::OnDocumentComplete(const Element& root) {
  // A root that has a parent belongs to a document nested in another, which must not complete or
  // resize this window.
  if (!root || root.Parent()) return;
  root.SetAttribute("dir", IsRightToLeftLanguage(UiLanguage) ? "rtl" : "ltr");
  // The language is written as its decimal number, not as a tag such as "en".
  root.SetAttribute("lang", std::to_string(UiLanguage));
  if (QvApp* app = QvApp::Current(); app != nullptr && app->HasLocalizedLogo(0)) {
    if (const Element body = FindFirst(root, "body")) body.SetAttribute("localized_logo", "");
  }
  // The update applies the attributes set above before the size is measured below.
  document_->Update();
  document_complete_ = true;
  if (helper_ && view_) {
    const int width = view_->MinWidth();
    // The minimum height depends on the width, so the width is fixed first and the height asked
    // for that width.
    helper_->Resize(width, view_->MinHeight(width));
  }
}

// Settings are loaded before the conditions are evaluated, so that conditions depending on a value
// see the loaded one. A setting that fails to load does not change the result. The final event
// names the root, whichever element was refreshed.
std::uint32_t QvHtm_Base::RefreshElement(std::uint32_t uid) {
  const Element element = document_->FindByUid(uid);
  if (!element) return kErrorInvalidHandle;
  ApplyTheme(element);
  ApplyStringTable(element);
  LoadRwValues(element, false);
  EvaluateConditions(element, false);
  SetUpFlashMovies(*this, element);
  AccessibilityRefresh(*this);
  NotifyWinEvent(EVENT_OBJECT_CREATE, GetHwnd(), static_cast<std::int32_t>(GetRootElement().Uid()), 0);
  return 0;
}

// A null element stands for the whole page.
void QvHtm_Base::ApplyStringTable(const Element& element) { ApplyLanguage(element ? element : GetRootElement()); }

void QvHtm_Base::ApplyTheme(const Element&) {
  // No theme module is loaded in this program: the theme attribute stays as the page has it.
}

std::shared_ptr<platform::htmlkit::EventHandler> QvHtm_Base::OnAttachBehavior(const Element& element,
                                                                              std::string_view name) {
  QvApp* app = QvApp::Current();
  return app == nullptr ? nullptr : app->FindBehavior(name, element);
}

std::string QvHtm_Base::DefaultBehavior(const Element& element) {
  if (!element.HasAttribute("qv_command") || element.Matches("option, menu li, popup li")) return {};
  return "button";
}

// ---- notifications ----

void QvHtm_Base::SubscribeElement(std::size_t index, const Element& element) {
  // The id is stored, not the element, so an element without one cannot subscribe. Repeats are not
  // filtered: subscribing twice brings two events per notification.
  const auto id = element.GetAttribute("id");
  if (id && index < kNotificationLists) notification_lists_[index].push_back(*id);
}

void QvHtm_Base::UnsubscribeElement(const Element& element) {
  const auto id = element.GetAttribute("id");
  if (!id) return;
  for (auto& list : notification_lists_) {
    // One entry per list is removed, so an id subscribed twice to a list needs two calls.
    if (const auto found = std::find(list.begin(), list.end(), *id); found != list.end()) list.erase(found);
  }
}

void QvHtm_Base::NotifySubscribedElements(std::size_t index, std::intptr_t) {
  if (!document_complete_ || GetHwnd() == 0 || index >= kNotificationLists) return;
  // The copy lets an event handler subscribe or unsubscribe elements without disturbing this loop.
  // Ids are resolved at sending time, and one with no element in the page is skipped but stays
  // subscribed.
  const std::vector<std::string> ids = notification_lists_[index];
  for (const std::string& id : ids) {
    if (const Element element = FindById(id)) element.SendEvent(QVHTM_NOTIFY_EVENT, element, index);
  }
}

void QvHtm_Base::DispatchNotification(std::size_t index) { NotifySubscribedElements(index); }

// ---- initial parameters ----

std::wstring QvHtm_Base::GetInitParam(const wchar_t* name, const wchar_t* context) const {
  if (name == nullptr) return {};
  // A null context means the current page. A missing parameter and one stored as empty text give
  // the same empty result.
  const auto in_context = init_params.find(context != nullptr ? std::wstring(context) : page_name_);
  if (in_context == init_params.end()) return {};
  const auto found = in_context->second.find(name);
  return found == in_context->second.end() ? std::wstring() : found->second;
}

void QvHtm_Base::SetInitParam(const wchar_t* name, const std::wstring& value, const wchar_t* context) {
  if (name == nullptr) return;
  // Creates the context when it is new and overwrites an earlier value of the same name.
  init_params[context != nullptr ? std::wstring(context) : page_name_][name] = value;
}

std::wstring QvHtm_Base::GetDialogName(const Element&) const { return page_name_; }

bool QvHtm_Base::OnQvCommand(QvHtm_Command&) { return false; }

void QvHtm_Base::ReloadPage() {}
