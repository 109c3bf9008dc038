/*
 * Keeps named binary values under one fixed key of a per-user registry-style store, and turns the
 * store's errors into Win32 numbers. When no folder could be determined, both operations fail
 * before touching the store.
 */
#include "client/ui_lib/user_binary_store.h"

#include "kzr/base/win32_error.h"

#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// Only absolute paths are accepted; a relative XDG_CONFIG_HOME falls through to HOME. With neither
// usable the path is empty, which Write and Read test for.
std::filesystem::path DefaultFolder() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    config = std::filesystem::path(home) / ".config";
  }
  return config.empty() ? std::filesystem::path() : config / "veilpath" / "registry";
}

}  // namespace

UserBinaryStore::UserBinaryStore() : UserBinaryStore(DefaultFolder()) {}

// The user's own folder: a key file of another owner is not read nor replaced.
UserBinaryStore::UserBinaryStore(std::filesystem::path folder)
    : store_(std::move(folder), platform::registry::FileOwner::kUserOrRoot) {}

std::int32_t UserBinaryStore::Write(const std::wstring& name, const void* data, std::uint32_t size) const {
  if (store_.folder().empty()) return static_cast<std::int32_t>(kzr::win32::kPathNotFound);
  const auto bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
  return static_cast<std::int32_t>(
      kzr::win32::FromError(store_.SetValue(kKey, name, platform::registry::MakeBinary(bytes))));
}

std::int32_t UserBinaryStore::Read(const std::wstring& name, void* buffer, std::uint32_t size,
                                   std::uint32_t* read) const {
  if (store_.folder().empty()) return static_cast<std::int32_t>(kzr::win32::kFileNotFound);
  platform::registry::Value value;
  if (const auto error = store_.QueryValue(kKey, name, value)) {
    return static_cast<std::int32_t>(kzr::win32::FromError(error));
  }
  if (value.type != platform::registry::ValueType::kBinary) return static_cast<std::int32_t>(kzr::win32::kInvalidData);
  // A short buffer is not an error: 16 stored bytes read with size 8 copy 8 and return 0, so
  // callers cannot tell that more was there.
  const std::uint32_t copied = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(value.data.size()));
  if (copied > 0) std::memcpy(buffer, value.data.data(), copied);
  // Set only on success; after an error the caller's count keeps its old value.
  if (read != nullptr) *read = copied;
  return 0;
}
