#pragma once

#include "client/ui_lib/qv_htm_dialog.h"

// The behavior event a frame sends its body on Tab when it has a task bar.
inline constexpr std::uint32_t kTaskBarTabEvent = 0x20A;

// A dialog whose page is a shell around the content frame "contents", which
// shows one content page at a time ("load_page" commands). Bound values of
// every content page visited wait as pending items until OK, element states
// are kept per content page, and edits are validated as they happen.
class QvHtm_Frame : public QvHtm_Dialog {
 public:
  QvHtm_Frame(std::uint32_t options, WndBase* parent);

  virtual void UpdateTaskBar(QvHtm_Command& command);
  virtual bool IsPastFirstDocument() const { return refresh_count_ > 1; }
  void LoadContents(const std::wstring& page);
  void SavePageStates(const platform::htmlkit::Element& contents_root);
  void RestorePageStates(const platform::htmlkit::Element& contents_root);

  bool CallScriptMethod(platform::htmlkit::ScriptCall& call) override;
  bool OnBehaviorEvent(platform::htmlkit::BehaviorEvent& event) override;
  bool OnKey(const platform::htmlkit::Element& self, platform::htmlkit::KeyEvent& event) override;
  void NotifySubscribedElements(std::size_t index, std::intptr_t ignored = 0) override;
  std::uint32_t RefreshElement(std::uint32_t uid) override;
  bool OnQvCommand(QvHtm_Command& command) override;
  void ReloadPage() override;
  std::uint32_t SaveRwElement(const platform::htmlkit::Element& element, int defer) override;
  std::uint32_t LoadRwValues(const platform::htmlkit::Element& root, bool walk) override;
  std::wstring GetDialogName(const platform::htmlkit::Element& element) const override;
  void OnReloadPageCommand(QvHtm_Command& command) override;
  void OnOK() override;
  bool ValuesAreValid() override;
  const std::wstring* ContentsPage() const override { return &contents_page_; }

  bool ContentsLoaded() const noexcept { return contents_loaded_; }

 private:
  platform::htmlkit::Element ContentsRoot() const;
  std::wstring PendingKey(const QvCfg_Item& item) const;

  std::wstring contents_page_;
  bool contents_loaded_ = false;
  std::uint32_t refresh_count_ = 0;
};
