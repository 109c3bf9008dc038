#pragma once

#include "platform/registry/store.h"

#include <cstdint>
#include <filesystem>
#include <string>

// The client's own binary values (window rectangles, element states): a
// per-user store of the same typed-value format as the service's registry
// store, in the user's configuration folder. The service's store is never
// written by the client.
class UserBinaryStore {
 public:
  // "<XDG config home>/veilpath/registry" (or "~/.config/...").
  UserBinaryStore();
  explicit UserBinaryStore(std::filesystem::path folder);

  // 0 when stored; a Win32 number otherwise.
  std::int32_t Write(const std::wstring& name, const void* data, std::uint32_t size) const;
  // 0 when read, with `read` the bytes copied (at most `size`); 2 when there
  // is no such value, 13 for a value that is not binary.
  std::int32_t Read(const std::wstring& name, void* buffer, std::uint32_t size, std::uint32_t* read) const;

  static constexpr std::wstring_view kKey = L"SOFTWARE\\Quorv Software\\Veilpath\\UI";

 private:
  platform::registry::Store store_;
};
