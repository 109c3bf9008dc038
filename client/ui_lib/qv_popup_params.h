#pragma once

#include "client/browser/resource_module.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QvHtm_Popup;
class QvToasterFactory;

// Told about the end of a popup: its result text when it closes, a failure
// code when its content never came (2: not in time, 3: without a body).
class QvPopupListener {
 public:
  virtual ~QvPopupListener() = default;
  virtual void OnPopupClosed(const std::wstring& result, int reserved) = 0;
  virtual void OnPopupFailed(int code) = 0;
};

// The base of every popup and dialog parameter record.
class QvPopupParams {
 public:
  QvPopupParams() = default;
  virtual ~QvPopupParams() = default;
  virtual std::unique_ptr<QvPopupParams> Clone() const = 0;

  // 0 shows the message at once; anything else lets the client hold it back.
  std::int32_t pacing = 0;
  std::int32_t reserved = 1;
  QvPopupListener* listener = nullptr;  // not owned
  bool reserved_flag = false;

 protected:
  QvPopupParams(const QvPopupParams&) = default;
  QvPopupParams& operator=(const QvPopupParams&) = default;
};

// Flag bits of a message.
inline constexpr std::uint32_t kPopupShowPopup = 0x01;
inline constexpr std::uint32_t kPopupSubmit = 0x02;
inline constexpr std::uint32_t kPopupExclude = 0x04;
inline constexpr std::uint32_t kPopupMoreInfo = 0x10;
inline constexpr std::uint32_t kPopupTwitter = 0x20;
inline constexpr std::uint32_t kPopupNotTopmost = 0x80;

// One toaster message. Popups and the manager keep copies: the caller keeps
// what it passes.
class QvPopupMessageParams : public QvPopupParams {
 public:
  QvPopupMessageParams(std::wstring text, const wchar_t* title, std::int32_t type, std::uint32_t flags,
                       std::wstring init_param, std::int32_t duration, std::wstring page, std::wstring url,
                       std::int32_t reserved_number, kzr::common_ui::ModuleHandle resource_module,
                       std::shared_ptr<QvToasterFactory> factory);
  QvPopupMessageParams(const QvPopupMessageParams& other) = default;
  QvPopupMessageParams& operator=(const QvPopupMessageParams&) = delete;

  std::unique_ptr<QvPopupParams> Clone() const override;
  // A copy with its own type.
  std::unique_ptr<QvPopupMessageParams> CloneMessage() const;

  std::wstring text;  // HTML allowed
  std::wstring title;
  std::uint32_t flags = 0;
  std::int32_t type = 0;
  // What the page reads with "GetArg".
  std::map<std::wstring, std::wstring> named_params;
  std::wstring init_param;
  std::wstring page;
  std::wstring url;           // what a child-frame popup loads into its frame
  std::int32_t duration = 0;  // seconds until the auto-close check; 0 keeps the popup open
  std::int32_t reserved_number = 0;
  kzr::common_ui::ModuleHandle resource_module = nullptr;
  std::wstring result;  // the verb of the last command run in the popup
  std::shared_ptr<QvToasterFactory> factory;
};

// Makes the popup window objects of a kind of message (their windows do not
// exist yet).
class QvToasterFactory {
 public:
  virtual ~QvToasterFactory() = default;
  virtual std::unique_ptr<QvHtm_Popup> CreatePopupWindow() = 0;
};

template <typename T>
class QvAnyToasterFactory final : public QvToasterFactory {
 public:
  std::unique_ptr<QvHtm_Popup> CreatePopupWindow() override { return std::make_unique<T>(); }
};
