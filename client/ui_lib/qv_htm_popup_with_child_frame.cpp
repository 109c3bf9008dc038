#include "client/ui_lib/qv_htm_popup_with_child_frame.h"

#include "client/browser/ui_app.h"
#include "client/browser/url_functions.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/res_loader.h"
#include "client/ui_lib/text_conversion.h"
#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/render/view.h"
#include "platform/os/utf8.h"

#include <limits>
#include <string>

namespace {

using platform::htmlkit::Element;
using platform::htmlkit::LoadResult;

// The content of a message without URL: its own text, as a document.
constexpr char kTextUrl[] = "res:HTML_FROM_EXTENSION_DLL";

// The frame's document root; null while it has none.
Element FrameRoot(const Element& frame) {
  const platform::htmlkit::Document* document = frame ? frame.FrameDocument() : nullptr;
  return document != nullptr ? document->Root() : Element();
}

}  // namespace

std::shared_ptr<QvToasterFactory> GetToasterFactory() {
  static const std::shared_ptr<QvToasterFactory> factory =
      std::make_shared<QvAnyToasterFactory<QvHtm_PopupWithChildFrame>>();
  return factory;
}

bool QvHtm_PopupWithChildFrame::IsContentPending() const { return current_ != nullptr && !content_loaded_; }

void QvHtm_PopupWithChildFrame::Fail(int code) {
  if (current_ != nullptr && current_->listener != nullptr) current_->listener->OnPopupFailed(code);
  close_posted_ = true;
  PostClose();
}

std::intptr_t QvHtm_PopupWithChildFrame::WindowProc(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  if (msg == platform::ui::message::kTimer && wparam == kContentTimeoutTimer) {
    KillTimer(kContentTimeoutTimer);
    if (load_pending_) Fail(kPopupContentLate);
    return 0;
  }
  return QvHtm_Popup::WindowProc(msg, wparam, lparam);
}

void QvHtm_PopupWithChildFrame::OnDocumentComplete(const Element& root) {
  if (!root || root.Parent()) return;
  // The popup stays hidden until its frame's content arrived.
  if (const Element body = FindFirst(root, "body"); body && current_ != nullptr) {
    body.SetAttribute("style_modifier", platform::os::Utf8FromWide(current_->init_param));
  }
}

void QvHtm_PopupWithChildFrame::OnDocumentLoaded(const Element& root) {
  const Element frame = FindById("content_frame");
  if (!frame) {
    QvHtm_Base::OnDocumentLoaded(root);
    return;
  }
  if (const Element content = FrameRoot(frame); content && content.Uid() == root.Uid()) {
    load_pending_ = false;
    KillTimer(kContentTimeoutTimer);
    if (!frame.SelectFirst("body")) {
      Fail(kPopupContentWithoutBody);
      return;
    }
    SizeToContent();
    AccessibilityRefresh(*this);
    QvHtm_Base::OnDocumentLoaded(root);
    return;
  }
  if (!content_loaded_) {
    load_pending_ = true;
    if (!LoadContent(frame)) {
      close_posted_ = true;
      PostClose();
      return;
    }
    // Content that answered at once has ended the wait already.
    if (load_pending_) SetTimer(kContentTimeoutTimer, kContentTimeoutMs);
  }
  QvHtm_Base::OnDocumentLoaded(root);
}

bool QvHtm_PopupWithChildFrame::LoadContent(const Element& frame) {
  const std::wstring url = current_ != nullptr ? current_->url : std::wstring();
  std::string request;
  if (url.empty()) {
    request = kTextUrl;
  } else if (IsAllDigits(url)) {
    // An element of the resource loader, when it knows one by that number.
    UIApp* ui = GetUIApp();
    const auto number = DecimalNumber(url, std::numeric_limits<std::int32_t>::max());
    std::wstring loadable;
    if (ui == nullptr || ui->GetResourceLoader() == nullptr || !number ||
        !ui->GetResourceLoader()->LoadElement(static_cast<int>(*number), loadable) || loadable.empty()) {
      return false;
    }
    request = platform::os::Utf8FromWide(loadable);
  } else {
    request = platform::os::Utf8FromWide(url);
  }
  GetDocument().RequestData(frame, request, platform::htmlkit::DataKind::kHtml);
  return true;
}

LoadResult QvHtm_PopupWithChildFrame::OnLoadData(platform::htmlkit::Document& document,
                                                 const platform::htmlkit::LoadRequest& request) {
  // An address whose placeholders nobody filled asks for nothing useful.
  if (request.url.find("{SCREEN-RESOLUTION}") != std::string::npos ||
      request.url.find("{GA-RANDOM}") != std::string::npos) {
    return LoadResult::kDiscard;
  }
  if (request.url == kTextUrl && current_ != nullptr) {
    return document.DataReady(request.url, platform::os::Utf8FromWide(current_->text)) ? LoadResult::kOk
                                                                                       : LoadResult::kDiscard;
  }
  if (current_ != nullptr && current_->resource_module != nullptr) {
    const ResLoader loader(platform::os::WideFromUtf8(request.url), static_cast<int>(request.kind),
                           current_->resource_module);
    if (loader.Found()) {
      document.DataReady(request.url, loader.Text());
      return LoadResult::kOk;
    }
  }
  return QvHtm_Popup::OnLoadData(document, request);
}

void QvHtm_PopupWithChildFrame::SizeToContent() {
  const Element frame = FindById("content_frame");
  if (!frame) return;
  LoadRwValues(frame, true);
  content_loaded_ = true;
  const Element body = frame.SelectFirst("body");
  frame.SetAttribute("dir", "ltr");
  frame.SetAttribute("lang", std::to_string(UiLanguage));
  GetDocument().Update();
  if (body) {
    platform::htmlkit::View& view = MeasuringView();
    const int width = view.ElementMinWidth(body);
    const int height = view.ElementHeightForWidth(body, width);
    frame.SetStyleAttribute("width", std::to_string(width) + "px");
    frame.SetStyleAttribute("height", std::to_string(height) + "px");
  }
  // The page is ready once its content is.
  QvHtm_Base::OnDocumentComplete(GetRootElement());
  GetDocument().Update();
  FitToContent();
  ApplyDefaultCommand();
  BeginSlideIn(200, 20000, 200, 8);
}

bool QvHtm_PopupWithChildFrame::OnQvCommand(QvHtm_Command& command) {
  if (QvHtm_Popup::OnQvCommand(command)) return true;
  // A click in content with a single clickable element closes the toaster,
  // once; the command still runs.
  if (state_ != kPopupClosed && HasSingleClickable(FrameRoot(FindById("content_frame")))) ClosePopup();
  return false;
}
