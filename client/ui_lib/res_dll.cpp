#include "client/ui_lib/res_dll.h"

const ThemeResDll& ResourceModules() {
  static const ThemeResDll modules;
  return modules;
}

kzr::common_ui::ModuleHandle ProgramModuleHandle() { return &kzr::common_ui::ProgramModule(); }
