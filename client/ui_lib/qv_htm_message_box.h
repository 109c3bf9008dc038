#pragma once

#include "client/browser/resource_module.h"
#include "client/ui_lib/qv_htm_dlg_count_down.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Style bits of a message box, as the system numbers them.
inline constexpr std::uint32_t MB_OKCANCEL = 0x01;
inline constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x02;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x03;
inline constexpr std::uint32_t MB_YESNO = 0x04;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x05;
inline constexpr std::uint32_t MB_CANCELTRYCONTINUE = 0x06;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_SYSTEMMODAL = 0x1000;

// A button of the box: its element id, the id of its label's string and the
// code it ends the box with.
struct MessageBoxButton {
  std::string_view id;
  std::uint32_t string_id;
  int result;
};
// The buttons the low four bits of a style show, in the page's order.
std::vector<MessageBoxButton> MessageBoxButtons(std::uint32_t style);
// The "icon" of the bits 0xF0; none for the page's default image.
std::optional<std::string_view> MessageBoxIcon(std::uint32_t style);

struct MessageBoxTexts {
  std::wstring title;
  std::wstring text;
};
// The given title when there is one; else the part of the text before its
// first TAB (the text keeps what follows); else no title.
MessageBoxTexts SplitMessageBoxTitle(const std::wstring& title, const std::wstring& text);
// The text as page markup: its own characters shown as they are (the texts
// come from validation messages and may come from a remote page), line feeds
// as line breaks, and a word too long for any line broken into pieces.
std::string MessageBoxTextMarkup(const std::wstring& text);

// The library's message box on the page "IDR_HTM_MESSAGEBOX": the buttons and
// icon of the style, the title before a TAB, the text wrapped at 300 pixels
// when it is wider (scrolling inside the box when the box would pass the work
// area), centred, in front and above other windows unless a full-screen window
// is in front. It ends with the code of its button.
class QvHtm_MessageBox : public QvHtm_DlgCountDown {
 public:
  static constexpr int kWrapWidth = 300;
  // The least the text keeps of each side when the work area is small.
  static constexpr int kMinTextSide = 60;

  QvHtm_MessageBox(std::wstring text, std::uint32_t style, WndBase* parent);

  void OnDocumentComplete(const platform::htmlkit::Element& root) override;
  // A message box keeps no placement.
  void RestoreWindowPlacement(std::int64_t) override {}

  std::wstring title;

 private:
  void ShowStyle() const;
  void FitToText();

  std::uint32_t style_;
  std::wstring text_;
};

// The plain box a message falls back to (GTK's message dialog with the same
// buttons, labels and icon, modal to its owner as the HTML box is); the code
// of the button, as the HTML box. The quit message ends it as closing it does
// (Cancel where it cannot be closed).
using PlainMessageBox = std::function<int(WndBase* parent, const std::wstring& text, std::uint32_t style)>;
int ShowPlainMessageBox(WndBase* parent, const std::wstring& text, std::uint32_t style);

// The box on the module's page "IDR_HTM_MESSAGEBOX"; the plain box when the
// module lacks the page. The quit message ends it as its close button does
// (IDCANCEL).
int ShowHtmlMessageBox(const std::wstring& text, std::uint32_t style, WndBase* parent,
                       kzr::common_ui::ModuleHandle module = nullptr, const PlainMessageBox& plain = {});

// The application's message box (QvApp::GetHtmlMessageBox).
class QvHtmlMessageBox final : public HtmlMessageBox {
 public:
  explicit QvHtmlMessageBox(kzr::common_ui::ModuleHandle module = nullptr, PlainMessageBox plain = {})
      : module_(module), plain_(std::move(plain)) {}
  int Show(platform::ui::WindowHandle owner, const std::wstring& text, std::uint32_t style) override;

 private:
  kzr::common_ui::ModuleHandle module_;
  PlainMessageBox plain_;
};
