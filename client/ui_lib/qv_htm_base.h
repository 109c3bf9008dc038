#pragma once

#include "client/browser/resource_module.h"
#include "client/ui_lib/qv_app.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/events.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::htmlkit {
class HtmlView;
class Loader;
}  // namespace platform::htmlkit

class HostNotifyCallback;
class StandardAccessible;
class QvHtm_Command;
class QvHtm_Wnd;

// Application behavior events the library sends.
inline constexpr std::uint32_t QVHTM_NOTIFY_EVENT = 0x202;  // reason: the notification list
inline constexpr std::uint32_t QVHTM_NOTIFY_DATA_EVENT = 0x203;
inline constexpr std::uint32_t QVHTM_LOADED_EVENT = 0x20B;

inline constexpr std::size_t kNotificationLists = 47;
inline constexpr int kFirstControlId = 10000;

// Results of host operations.
inline constexpr std::uint32_t kErrorInvalidHandle = 6;     // no element with that UID
inline constexpr std::uint32_t kErrorNoConfigFactory = 10;  // the application has no configuration factory
inline constexpr std::uint32_t kErrorNoConfigItem = 11;     // the factory made no item
inline constexpr std::uint32_t kErrorInvalidData = 13;      // page or style sheet missing
inline constexpr std::uint32_t kErrorSomeNotMapped = 1301;  // some bound value not saved

// "IDR_HTM_DIALOG_ABOUT" -> "DIALOG_ABOUT": the name without its first eight
// characters (empty for a shorter name).
std::wstring WithoutFirstEight(const std::wstring& name);

// The part of every HTML window that talks to the kit: it holds the window's
// document, loads its page and resources, answers the kit's notifications,
// turns element clicks into commands, keeps the elements subscribed to
// application notifications and the window's initial parameters, and binds
// elements to settings. Windows (dialogs, frames, embedded children) combine
// it with a window. GTK thread only.
class QvHtm_Base : public platform::htmlkit::EventHandler {
 public:
  QvHtm_Base();
  ~QvHtm_Base() override;
  QvHtm_Base(const QvHtm_Base&) = delete;
  QvHtm_Base& operator=(const QvHtm_Base&) = delete;

  // ---- the kit's event-handler interface ----
  std::uint32_t Subscription() const override;
  bool OnEvent(const platform::htmlkit::Element& self, platform::htmlkit::BehaviorEvent& event) override;
  bool OnScriptCall(const platform::htmlkit::Element& self, platform::htmlkit::ScriptCall& call) override;

  virtual bool OnBehaviorEvent(platform::htmlkit::BehaviorEvent& event);
  // The script methods of every host; false for a method it does not know.
  virtual bool CallScriptMethod(platform::htmlkit::ScriptCall& call);

  // ---- host operations ----
  virtual bool LoadHtml(std::string_view bytes);
  virtual bool LoadPage(const std::wstring& name, kzr::common_ui::ModuleHandle module);
  virtual bool TranslateDataRequest(const platform::htmlkit::LoadRequest& request, std::wstring& url);
  virtual void NotifySubscribedElements(std::size_t index, std::intptr_t ignored = 0);
  virtual void DispatchNotification(std::size_t index);
  // 0, or 13 when the page or the style sheet is missing.
  virtual std::uint32_t AttachToWindow(const std::wstring& page, const std::wstring* style_sheet, bool with_helper,
                                       WndBase* parent);
  virtual void ApplyStringTable(const platform::htmlkit::Element& element);
  virtual void ApplyTheme(const platform::htmlkit::Element& element);
  virtual ChildWindow OnCreateControl(const platform::htmlkit::Element& element);
  virtual void OnControlCreated(const platform::htmlkit::Element& element, GtkWidget* control);
  virtual void OnDestroyControl(const platform::htmlkit::Element& element, GtkWidget* control);
  virtual platform::htmlkit::LoadResult OnLoadData(platform::htmlkit::Document& document,
                                                   const platform::htmlkit::LoadRequest& request);
  virtual void OnDataLoaded(platform::htmlkit::Document& document, const platform::htmlkit::LoadRequest& request);
  virtual void OnDocumentLoaded(const platform::htmlkit::Element& root);
  virtual void OnDocumentComplete(const platform::htmlkit::Element& root);
  // 0, or 6 when no element has that UID.
  virtual std::uint32_t RefreshElement(std::uint32_t uid);
  virtual std::shared_ptr<platform::htmlkit::EventHandler> OnAttachBehavior(const platform::htmlkit::Element& element,
                                                                            std::string_view name);
  // An element its page gives no behavior: one that carries a command is
  // clicked like a button (a link styled as one); items of menus and lists
  // stay their container's.
  static std::string DefaultBehavior(const platform::htmlkit::Element& element);
  virtual bool OnQvCommand(QvHtm_Command& command);
  // A remote document's command the policy refused (reported already); it
  // runs nothing, but the window may still follow the click (a dialog closes).
  virtual void OnRefusedCommand(QvHtm_Command& /*command*/) {}
  virtual void ReloadPage();
  virtual void SubscribeElement(std::size_t index, const platform::htmlkit::Element& element);
  virtual void UnsubscribeElement(const platform::htmlkit::Element& element);
  virtual QvHtm_Wnd* GetHelperWnd() const;
  // The window the kit renders into: the helper's, or 0 without one.
  virtual platform::ui::WindowHandle GetHwnd() const;
  virtual std::wstring GetInitParam(const wchar_t* name, const wchar_t* context) const;
  virtual void SetInitParam(const wchar_t* name, const std::wstring& value, const wchar_t* context);
  virtual std::uint32_t SaveRwValues(const platform::htmlkit::Element& root, int flag);
  virtual std::uint32_t SaveRwElement(const platform::htmlkit::Element& element, int flag);
  virtual std::uint32_t LoadRwValues(const platform::htmlkit::Element& root, bool walk);
  virtual std::uint32_t LoadRwElement(const platform::htmlkit::Element& element);
  virtual std::uint32_t SaveElementStates(const platform::htmlkit::Element& element);
  virtual std::uint32_t RestoreElementStates(const platform::htmlkit::Element& element);
  virtual std::wstring GetDialogName(const platform::htmlkit::Element& element) const;

  platform::htmlkit::Element GetRootElement() const;
  // The first element whose "id" is the text; "0" names the root.
  platform::htmlkit::Element FindById(std::string_view id) const;
  bool LoadCss(const std::wstring& name, kzr::common_ui::ModuleHandle module);
  // show_when and enable_when of every element under the root (0: the document's).
  void EvaluateConditions(const platform::htmlkit::Element& root, bool walk);

  // A page command: policy for remote documents, tracking, the window's own
  // verbs, then the command's target. True when handled.
  bool RunPageCommand(QvHtm_Command& command);

  // ---- what windows supply ----
  // The page shown in the window's content frame (frames only).
  virtual const std::wstring* ContentsPage() const { return nullptr; }
  virtual bool IsWindowEnabled() const { return true; }
  virtual void Redraw();

  platform::htmlkit::Document& GetDocument() const noexcept { return *document_; }
  platform::htmlkit::HtmlView* GetView() const noexcept { return view_.get(); }
  const std::wstring& PageName() const noexcept { return page_name_; }
  const std::wstring& PageShortName() const noexcept { return page_short_name_; }
  bool IsDocumentComplete() const noexcept { return document_complete_; }
  // What the page's caption reads (a window without a title is named by it).
  std::wstring CaptionText() const;
  // The element ids subscribed to a notification list.
  const std::vector<std::string>& SubscribedIds(std::size_t index) const { return notification_lists_.at(index); }
  // Elements of documents loaded from the network.
  static bool IsRemote(const platform::htmlkit::Element& element);

  std::wstring context_id;
  std::wstring context_type;
  std::wstring init_page_param1;
  std::wstring init_page_param2;
  std::string inline_html;  // HTML given from memory instead of a page resource
  std::map<std::wstring, std::map<std::wstring, std::wstring>> init_params;
  bool accessibility_dirty = false;
  // The accessible objects of the window's page are built (a screen reader
  // asked); cleared when the page changes, so the next request builds anew.
  bool accessibility_initialised = false;
  // The document's version the objects were built for.
  std::uint64_t accessibility_version = 0;
  // The window's own accessible, which answers for the root's object itself.
  std::shared_ptr<StandardAccessible> standard_accessible;

 protected:
  // The GTK view over the document, made by windows that show it.
  platform::htmlkit::HtmlView& EnsureView();
  void DestroyView();
  void SetHelper(std::unique_ptr<QvHtm_Wnd> helper);
  // "OpenDialog": a modal dialog on the page of the first argument.
  virtual bool OpenDialogFromScript(platform::htmlkit::ScriptCall& call);
  void RefuseRemote(const std::wstring& what) const;
  // A remote element's "RW" binding: its setting is neither read into the
  // page (`reading`) nor saved from it.
  void RefuseRemoteBinding(const platform::htmlkit::Element& element, bool reading) const;

 private:
  std::unique_ptr<QvHtm_Wnd> helper_;
  std::map<std::uint32_t, std::unique_ptr<WndBase>> children_;  // widget child windows by element UID
  std::wstring page_short_name_;
  std::wstring page_name_;
  std::array<std::vector<std::string>, kNotificationLists> notification_lists_;
  bool document_complete_ = false;
  std::unique_ptr<HostNotifyCallback> callback_;
  std::unique_ptr<platform::htmlkit::Loader> loader_;
  std::unique_ptr<platform::htmlkit::Document> document_;
  std::unique_ptr<platform::htmlkit::HtmlView> view_;
};
