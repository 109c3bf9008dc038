#pragma once

#include "client/browser/resource_module.h"

// The library's resource-module slots. This program loads no language,
// string or theme module: those slots stay empty and every resource and
// string comes from the program module.
class ResDLL {
 public:
  virtual ~ResDLL() = default;
  kzr::common_ui::ModuleHandle LanguageModule() const noexcept { return language_; }
  // Empty: strings come from the program itself.
  kzr::common_ui::ModuleHandle StringModule() const noexcept { return strings_; }

 protected:
  kzr::common_ui::ModuleHandle language_ = nullptr;
  kzr::common_ui::ModuleHandle strings_ = nullptr;
};

class ThemeResDll : public ResDLL {
 public:
  kzr::common_ui::ModuleHandle ThemeModule() const noexcept { return theme_; }

 private:
  kzr::common_ui::ModuleHandle theme_ = nullptr;
};

// The library's one resource-module object.
const ThemeResDll& ResourceModules();
// The program module (the last place every lookup searches).
kzr::common_ui::ModuleHandle ProgramModuleHandle();
