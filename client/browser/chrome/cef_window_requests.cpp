#include "client/browser/chrome/cef_window.h"
#include "client/browser/chrome/qv_chrome_app.h"
#include "client/browser/url_functions.h"
#include "platform/browser/browser_log.h"
#include "platform/os/utf8.h"

using platform::browser::BrowserEngineView;

namespace {

// The leading digits of the text as a number; 0 without any (or past the
// largest element number).
int ElementNumber(std::wstring_view text) {
  while (!text.empty() && text.front() == L'/') text.remove_prefix(1);
  long long number = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    number = number * 10 + (c - L'0');
    if (number > 0x7FFFFFFF) return 0;
  }
  return static_cast<int>(number);
}

struct UrlParts {
  std::wstring host;
  std::wstring path;
  std::wstring mime;
  UrlSchemeKind kind = UrlSchemeKind::Other;
};

// Frames of these load as the content filter lets sub-resources of them
// load; a main page of them is refused.
bool IsFrameScheme(const std::string& url) {
  return url.starts_with("data:") || url.starts_with("blob:") || url.starts_with("about:");
}

std::optional<UrlParts> Split(const std::wstring& url) {
  UrlParts parts;
  if (!SplitUrl(url, parts.host, parts.path, parts.mime, parts.kind)) return std::nullopt;
  return parts;
}

}  // namespace

CefWindow::RequestVerdict CefWindow::FilterRequest(std::wstring& url) {
  const auto parts = Split(url);
  if (!parts) return RequestVerdict::kCancel;
  const std::wstring& host = parts->host;
  const std::wstring& path = parts->path;
  UIApp* app = GetUIApp();
  switch (parts->kind) {
    case UrlSchemeKind::Https: {
      const auto extension = GetExtension(path);
      if (extension && *extension == L".html" && !app_.Friendly().IsFriendly(host)) return RequestVerdict::kOpenOutside;
      if (app != nullptr) app->OnNavigate(url);
      return RequestVerdict::kAllow;
    }
    case UrlSchemeKind::Elem: {
      std::wstring element_url;
      const int id = ElementNumber(path);
      if (id != 0 && app != nullptr && app->GetResourceLoader()->LoadElement(id, element_url)) url = element_url;
      return RequestVerdict::kAllow;
    }
    case UrlSchemeKind::Res: return RequestVerdict::kAllow;
    // The engine would read "file" URLs from the disk itself: pages use "res:".
    case UrlSchemeKind::File: return RequestVerdict::kCancel;
    case UrlSchemeKind::Other:
    default: return app != nullptr && app->AllowNavigation(0, 0) ? RequestVerdict::kAllow : RequestVerdict::kCancel;
  }
}

std::optional<ResourceHandler> CefWindow::GetResourceHandler(const std::wstring& url) {
  const auto parts = Split(url);
  UIApp* app = GetUIApp();
  if (!parts || app == nullptr) return std::nullopt;
  const UrlSchemeKind kind = parts->kind;
  const std::wstring& mime = parts->mime;
  ResourceData data;
  const bool loaded = app->GetResourceLoader()->Load(ResourceRequest{url, parts->path, kind}, data);
  if (loaded && data.Data != nullptr && data.Size != 0) {
    // Buffers of the pack or the disk go with the reader; the program's own
    // bytes stay where they are.
    std::shared_ptr<const void> block;
    if (kind == UrlSchemeKind::File && data.Owned != nullptr)
      block = std::shared_ptr<std::uint8_t[]>(data.Owned.release());
    return CefStreamResourceHandler{mime, std::make_shared<CefSmartReadHandler>(data.Data, data.Size, block)};
  }
  if (!data.RedirectUrl.empty()) return QvRedirectHandler{mime, data.RedirectUrl};
  return std::nullopt;
}

bool CefWindow::IsTrustedPage(const std::string& url) {
  const auto parts = Split(platform::os::WideFromUtf8(url));
  if (!parts) return false;
  return parts->kind == UrlSchemeKind::Res ||
         (parts->kind == UrlSchemeKind::Https && app_.Friendly().IsFriendly(parts->host));
}

platform::browser::NavigationDecision CefWindow::OnBeforeNavigation(
    BrowserEngineView& view, const platform::browser::NavigationRequest& request) {
  using platform::browser::NavigationDecision;
  using platform::browser::NavigationFrame;
  using platform::browser::Refusal;
  // The window's browser has gone: its pop-ups are closing and go nowhere.
  if (Browser() == nullptr) return NavigationDecision::kCancel;
  std::wstring url = platform::os::WideFromUtf8(request.url);
  switch (FilterRequest(url)) {
    case RequestVerdict::kAllow:
      // A pop-up only for the user's click, one a click.
      if (request.new_window && !request.user_click) return Refuse(view, request, Refusal::kPopup);
      return NavigationDecision::kAllow;
    case RequestVerdict::kOpenOutside:
      // Only what the user clicked for, or the program's own load, goes to
      // the user's browser: never what a page's script asks for.
      if (!request.user_click && !request.program_load) return Refuse(view, request, Refusal::kOpenOutside);
      OpenOutside(url, view);
      return NavigationDecision::kCancel;
    case RequestVerdict::kCancel:
      if (IsFrameScheme(request.url) && !request.new_window && request.frame != NavigationFrame::kMain) {
        return request.frame == NavigationFrame::kSub ? NavigationDecision::kAllow
                                                      : NavigationDecision::kAllowUntilFrameKnown;
      }
      break;
  }
  return Refuse(view, request, Refusal::kNavigation);
}

platform::browser::NavigationDecision CefWindow::Refuse(BrowserEngineView& view,
                                                        const platform::browser::NavigationRequest& request,
                                                        platform::browser::Refusal kind) {
  view.LogRefusal(kind, platform::browser::OriginOf(request.url));
  // A refused first page, or a main page refused once the engine showed it
  // (about:blank), would leave the window empty for good.
  if (request.frame != platform::browser::NavigationFrame::kSub && !request.new_window && !view.HasContent() &&
      IsMainBrowser(view) && request.url != offline_page_) {
    LoadOfflinePage();
  }
  return platform::browser::NavigationDecision::kCancel;
}

std::optional<platform::browser::SchemeResponse> CefWindow::OnSchemeRequest(BrowserEngineView& view,
                                                                            const std::string& url) {
  std::wstring wide = platform::os::WideFromUtf8(url);
  if (FilterRequest(wide) != RequestVerdict::kAllow) {
    view.LogRefusal(platform::browser::Refusal::kRequest, platform::browser::OriginOf(url));
    return std::nullopt;
  }
  const auto handler = GetResourceHandler(wide);
  if (!handler) {
    // An element's URL the loader cannot serve is loaded as itself.
    if (wide == platform::os::WideFromUtf8(url)) return std::nullopt;
    platform::browser::SchemeResponse response;
    response.redirect_url = platform::os::Utf8FromWide(wide);
    return response;
  }
  if (const auto* redirect = std::get_if<QvRedirectHandler>(&*handler)) {
    platform::browser::SchemeResponse response;
    response.mime_type = platform::os::Utf8FromWide(redirect->mime_type);
    response.redirect_url = platform::os::Utf8FromWide(redirect->redirect_url);
    return response;
  }
  const auto& stream = std::get<CefStreamResourceHandler>(*handler);
  platform::browser::SchemeResponse response;
  response.mime_type = platform::os::Utf8FromWide(stream.mime_type);
  response.data = stream.reader->Data();
  response.size = static_cast<std::size_t>(stream.reader->Size());
  // The reader holds the bytes it owns; the engine holds the reader.
  if (stream.reader->OwnsBlock()) response.keep = stream.reader;
  return response;
}

bool CefWindow::OnPermissionRequest(BrowserEngineView& view, platform::browser::PermissionKind kind) {
  if (kind != platform::browser::PermissionKind::kGeolocation) return false;
  const auto parts = Split(platform::os::WideFromUtf8(view.CommittedUrl()));
  return parts && parts->kind == UrlSchemeKind::Https && app_.Friendly().IsFriendly(parts->host);
}
