#pragma once

#include <curl/curl.h>

#include <memory>

// RAII owners of libcurl handles; internal to platform/http.
namespace platform::http::detail {

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Initialises libcurl once per process, whichever thread comes first; false when it failed.
bool EnsureCurlGlobalInit() noexcept;

// Keeps an easy handle in a multi handle for the scope; libcurl wants it removed before
// either handle is cleaned up.
class MultiAttachment {
 public:
  MultiAttachment(CURLM* multi, CURL* easy) noexcept;
  ~MultiAttachment();
  MultiAttachment(const MultiAttachment&) = delete;
  MultiAttachment& operator=(const MultiAttachment&) = delete;

  bool attached() const noexcept { return attached_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool attached_;
};

}  // namespace platform::http::detail
