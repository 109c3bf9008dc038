#include "platform/http/curl_handles.h"

#include <mutex>

namespace platform::http::detail {

bool EnsureCurlGlobalInit() noexcept {
  // curl_global_init must not race with itself or with handle creation; it is never undone
  // because other threads may still hold handles at exit.
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

MultiAttachment::MultiAttachment(CURLM* multi, CURL* easy) noexcept
    : multi_(multi), easy_(easy), attached_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}

MultiAttachment::~MultiAttachment() {
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
  }
}

}  // namespace platform::http::detail
