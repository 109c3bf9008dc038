#pragma once

#include "platform/browser/browser_engine.h"

// Registered for "res" so that the scheme is known; it answers nothing: the
// browser client's resource hook serves every "res" request of a page.
class QvStupidSchemeFactory final : public platform::browser::SchemeHandlerFactory {
 public:
  std::optional<platform::browser::SchemeResponse> Create(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};
