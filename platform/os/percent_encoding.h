#pragma once

#include <string>
#include <string_view>

namespace platform::os {

// The bytes as one value of a URL's path segment or query, or as a file name:
// RFC 3986's unreserved characters (letters, digits, "-", ".", "_", "~") stay,
// every other byte becomes "%" and two lower-case hex digits, so that no value
// can end a request line, start another parameter, cut a query or name a folder.
std::string PercentEncode(std::string_view bytes);

}  // namespace platform::os
