#pragma once

#include "client/ui_lib/qv_htm_dialog.h"

#include <string>

// The tutorial's page: a caption and one browser widget that fills it.
inline constexpr wchar_t kTutorialPage[] = L"IDR_HTM_APPSTORE_CHROMIUM";
// The tutorial's element code of the messaging URL.
inline constexpr std::int32_t kTutorialElementCode = 252;

// The dialog of a web page in an embedded browser: its page arguments "url"
// (the browser widget's page) and "title" (the caption's text).
class TutorialDialog final : public QvHtm_Dialog {
 public:
  static constexpr std::uint32_t kOptions = 129;
  explicit TutorialDialog(WndBase* parent) : QvHtm_Dialog(kOptions, parent) {}

  ChildWindow OnCreateControl(const platform::htmlkit::Element& element) override;
  void OnDocumentComplete(const platform::htmlkit::Element& root) override;
};
