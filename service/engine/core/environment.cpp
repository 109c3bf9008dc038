/*
 * Keeps the environment in a process-wide slot and reads settings through it. Each read takes a
 * shared reference out of the slot before calling the host, so an environment replaced meanwhile
 * lives until that call returns. The log adapter holds its own reference instead of asking the
 * slot: after SetEnvironment the log follows the new environment only once
 * InstallEngineLogEnvironment is called too.
 */
#include "service/engine/core/environment.h"

#include "service/engine/common/installed_slot.h"
#include "service/engine/common/log_environment.h"

#include <optional>
#include <utility>

namespace Veilpath {
namespace {

InstalledSlot<IVeilpath>& Slot() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised.
  static InstalledSlot<IVeilpath> slot;
  return slot;
}

class EngineLogEnvironment final : public LogEnvironment {
 public:
  explicit EngineLogEnvironment(std::shared_ptr<IVeilpath> environment) : environment_(std::move(environment)) {}

  [[nodiscard]] std::optional<std::wstring> DataFolder() const override {
    std::wstring folder;
    if (environment_->GetFolder(L"DataFolder", folder) != 0 || folder.empty()) return std::nullopt;
    // The empty check above makes back() valid here. "/var/data" becomes "/var/data/", while a
    // path that already ends in "/" is left as it is.
    if (folder.back() != L'/') folder.push_back(L'/');
    return folder;
  }

  [[nodiscard]] std::int32_t DebugLogging() const override {
    std::int32_t value = 0;
    environment_->GetIntSetting(SettingId::DebugLogging, value);
    return value;
  }

 private:
  std::shared_ptr<IVeilpath> environment_;
};

}  // namespace

std::shared_ptr<IVeilpath> SetEnvironment(std::shared_ptr<IVeilpath> environment) {
  return Slot().Exchange(std::move(environment));
}

std::shared_ptr<IVeilpath> Environment() { return Slot().Get(); }

std::int32_t ReadIntSetting(SettingId id) {
  std::int32_t value = 0;
  if (const auto environment = Environment()) environment->GetIntSetting(id, value);
  return value;
}

std::int64_t ReadInt64Setting(SettingId id) {
  std::int64_t value = 0;
  if (const auto environment = Environment()) environment->GetInt64Setting(id, value);
  return value;
}

std::wstring ReadStringSetting(SettingId id) {
  std::wstring value;
  if (const auto environment = Environment()) environment->GetStringSetting(id, value);
  return value;
}

void InstallEngineLogEnvironment(const std::shared_ptr<IVeilpath>& environment) {
  InstallLogEnvironment(environment ? std::make_shared<EngineLogEnvironment>(environment) : nullptr);
}

}  // namespace Veilpath
