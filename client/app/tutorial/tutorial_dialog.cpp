/*
 * Passes the dialog's page arguments into its HTML: the browser widget's address before the widget
 * is made, the caption once the document is complete.
 */
#include "client/app/tutorial/tutorial_dialog.h"

#include "platform/os/utf8.h"

ChildWindow TutorialDialog::OnCreateControl(const platform::htmlkit::Element& element) {
  if (element.AttributeOr("id") == "chromium_window") {
    // Set before the base class makes the control from this element.
    element.SetAttribute("url", platform::os::Utf8FromWide(GetInitParam(L"url", nullptr)));
  }
  return QvHtm_Dialog::OnCreateControl(element);
}

void TutorialDialog::OnDocumentComplete(const platform::htmlkit::Element& root) {
  if (!root.Parent()) {
    if (const auto title = FindById("title"))
      title.SetText(platform::os::Utf8FromWide(GetInitParam(L"title", nullptr)));
  }
  QvHtm_Dialog::OnDocumentComplete(root);
}
