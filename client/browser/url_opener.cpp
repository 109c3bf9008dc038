/*
 * Hands a URL to the desktop's xdg-open and lets the caller ask later whether that program is
 * still running. Start spawns the process and wraps it in an OpenedUrl that shares ownership of
 * it; a failed spawn gives null, which Open reports as false.
 */
#include "client/browser/url_opener.h"

#include "platform/os/process.h"
#include "platform/os/utf8.h"

namespace {

class Ended final : public OpenedUrl {
 public:
  bool Running() const override { return false; }
};

class OpenerProcess final : public OpenedUrl {
 public:
  explicit OpenerProcess(std::shared_ptr<platform::os::Process> process) : process_(std::move(process)) {}
  // Still running as long as the process has no exit code.
  bool Running() const override { return !process_->ExitCode().has_value(); }

 private:
  std::shared_ptr<platform::os::Process> process_;
};

class XdgOpen final : public UrlOpener {
 public:
  std::shared_ptr<const OpenedUrl> Start(const std::wstring& url) override {
    platform::os::SpawnRequest request;
    request.program = "/usr/bin/xdg-open";
    request.arguments = {platform::os::Utf8FromWide(url)};
    request.capture_output = false;
    auto process = platform::os::Process::Spawn(request).process;
    if (process == nullptr) return nullptr;
    return std::make_shared<OpenerProcess>(std::move(process));
  }
};

}  // namespace

std::shared_ptr<const OpenedUrl> EndedOpen() { return std::make_shared<Ended>(); }

std::shared_ptr<UrlOpener> XdgUrlOpener() { return std::make_shared<XdgOpen>(); }
