#include "client/app/core/cookie_store_setup.h"

#include "client/app/system/client_files.h"

#include <filesystem>

bool SetUpCookieStore(kzr::ui_lib::HtmLayoutCookieManager& store, kzr::ui_lib::CookieHookSite& site) {
  const std::filesystem::path folder = store.AppDataFolder();
  if (folder.empty()) return false;
  if (!MakePrivateFolders((folder / kCookieStoreFile).parent_path())) return false;
  if (!store.Init(&site, kCookieStoreFile)) return false;
  // A damaged file leaves what could be read; it never stops the start.
  store.Load();
  return true;
}
