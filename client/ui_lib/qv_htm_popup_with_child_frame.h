#pragma once

#include "client/ui_lib/qv_htm_popup.h"

#include <memory>

// The load time-out of a child-frame popup's content: its timer id and period.
inline constexpr std::uintptr_t kContentTimeoutTimer = 50000;
inline constexpr std::uint32_t kContentTimeoutMs = 15000;
// Failure codes its listener hears.
inline constexpr int kPopupContentLate = 2;
inline constexpr int kPopupContentWithoutBody = 3;

// The toaster of remote content: its small page ("content_frame" in its
// bottom panel) loads the message's URL into the frame, and only once that
// document arrived is the toaster sized to it and slid in. Content that does
// not come within 15 s, or comes without a body, closes it unseen. Remote
// frames keep the application's policy on what they may run. GTK thread only.
class QvHtm_PopupWithChildFrame : public QvHtm_Popup {
 public:
  QvHtm_PopupWithChildFrame() = default;

  virtual void SizeToContent();
  bool IsContentPending() const override;
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

  platform::htmlkit::LoadResult OnLoadData(platform::htmlkit::Document& document,
                                           const platform::htmlkit::LoadRequest& request) override;
  void OnDocumentLoaded(const platform::htmlkit::Element& root) override;
  void OnDocumentComplete(const platform::htmlkit::Element& root) override;
  bool OnQvCommand(QvHtm_Command& command) override;

  bool ContentLoaded() const noexcept { return content_loaded_; }

 private:
  // Starts loading the message's content; false when it cannot (the popup closes).
  bool LoadContent(const platform::htmlkit::Element& frame);
  void Fail(int code);

  bool content_loaded_ = false;
  bool load_pending_ = true;
};

// The process's factory of child-frame popups, made on first use (GTK thread).
std::shared_ptr<QvToasterFactory> GetToasterFactory();
