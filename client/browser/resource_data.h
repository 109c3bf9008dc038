#pragma once

#include "client/browser/resource_module.h"
#include "client/browser/url_functions.h"

#include <cstdint>
#include <memory>
#include <string>

// One request of the embedded browser for a resource.
struct ResourceRequest {
  std::wstring Url;   // the whole URL as the browser reports it
  std::wstring Path;  // SplitUrl's path: the URL's path, or its host when the path is "/"
  UrlSchemeKind Kind = UrlSchemeKind::Other;
};

// What the loader found. Data points into the program's resources (kept for
// the life of the program) or into Owned, a buffer that belongs to whoever
// holds this record.
struct ResourceData {
  const std::uint8_t* Data = nullptr;
  std::unique_ptr<std::uint8_t[]> Owned;
  const kzr::common_ui::ResourceEntry* ResourceHandle = nullptr;  // program resources only
  const kzr::common_ui::ResourceEntry* ResourceInfo = nullptr;    // program resources only
  std::uint32_t Size = 0;
  std::wstring FilePath;     // the disk path the base LoadFile tried
  std::wstring RedirectUrl;  // no loader of this program fills it

  std::string_view Bytes() const {
    return Data == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(Data), Size);
  }
};
