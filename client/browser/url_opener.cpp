#include "client/browser/url_opener.h"

#include "platform/os/process.h"
#include "platform/os/utf8.h"

namespace {

class XdgOpen final : public UrlOpener {
 public:
  bool Open(const std::wstring& url) override {
    platform::os::SpawnRequest request;
    request.program = "/usr/bin/xdg-open";
    request.arguments = {platform::os::Utf8FromWide(url)};
    request.capture_output = false;
    return platform::os::Process::Spawn(request).process != nullptr;
  }
};

}  // namespace

std::shared_ptr<UrlOpener> XdgUrlOpener() { return std::make_shared<XdgOpen>(); }
