#include "client/ui_lib/qv_popup_params.h"

#include <utility>

QvPopupMessageParams::QvPopupMessageParams(std::wstring message_text, const wchar_t* message_title,
                                           std::int32_t message_type, std::uint32_t message_flags,
                                           std::wstring message_init_param, std::int32_t message_duration,
                                           std::wstring message_page, std::wstring message_url,
                                           std::int32_t message_reserved, kzr::common_ui::ModuleHandle module,
                                           std::shared_ptr<QvToasterFactory> message_factory)
    : text(std::move(message_text)),
      title(message_title != nullptr ? message_title : L""),
      flags(message_flags),
      type(message_type),
      init_param(std::move(message_init_param)),
      page(std::move(message_page)),
      url(std::move(message_url)),
      duration(message_duration),
      reserved_number(message_reserved),
      resource_module(module),
      factory(std::move(message_factory)) {}

std::unique_ptr<QvPopupParams> QvPopupMessageParams::Clone() const { return CloneMessage(); }

std::unique_ptr<QvPopupMessageParams> QvPopupMessageParams::CloneMessage() const {
  return std::make_unique<QvPopupMessageParams>(*this);
}
