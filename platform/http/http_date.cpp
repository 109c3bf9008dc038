/*
 * Copies the view because curl_getdate needs a terminated string, and turns its -1 failure value
 * into nullopt.
 */
#include "platform/http/http_date.h"

#include <curl/curl.h>

#include <string>

namespace platform::http {

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  const std::string copy(text);
  const time_t when = curl_getdate(copy.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  return static_cast<std::int64_t>(when);
}

}  // namespace platform::http
