#pragma once

#include "client/browser/res_file_interface.h"

#include <cstdint>
#include <string>
#include <unordered_map>

struct unz_file_info_s;

// A resource archive over minizip: a zip whose entry names are UTF-8, read
// from a copy in memory, written through POSIX file calls. A new archive
// starts with the empty entry "QuorvResourceFile.dat". One thread at a time.
class ResFileZip final : public ResFileInterface {
 public:
  ResFileZip(std::wstring path, std::uint32_t access, std::uint32_t disposition);
  ~ResFileZip() override;

  std::uint32_t Close() override;
  std::uint32_t Open() override;
  std::uint32_t ReadEntry(const wchar_t* name, void* buffer, std::uint32_t* size) override;
  std::uint32_t ExtractToFile(const wchar_t* name, const wchar_t* target, bool overwrite) override;
  std::uint32_t AddFolder(const wchar_t* name) override;
  std::uint32_t GetEntryInfo(const wchar_t* name, ResEntryInfo* out) override;
  std::uint32_t AddEntry(const wchar_t* name, const void* data, std::uint32_t size, const SystemTime* time,
                         bool overwrite) override;
  std::uint32_t AddFile(const wchar_t* name, const wchar_t* source, bool overwrite) override;

  static constexpr const wchar_t* kMarkerEntry = L"QuorvResourceFile.dat";

 private:
  enum class Mode { kAny, kRead, kWrite };
  // Where an entry's record lies in the central directory (minizip's
  // unz_file_pos); both kUnknownPlace for an entry added since the index was built.
  struct Place {
    std::uint32_t directory_offset = 0;
    std::uint32_t entry_number = 0;
  };
  static constexpr std::uint32_t kUnknownPlace = 0xFFFFFFFFu;

  std::uint32_t OpenAs(Mode requested);
  std::uint32_t OpenReader();
  std::uint32_t OpenWriter(bool create);
  std::uint32_t RebuildIndex();
  // Positions the reader on the entry.
  std::uint32_t Locate(const std::wstring& stored_name);
  // Opens the reader when needed, positions it and reads the entry's record.
  std::uint32_t LocateEntry(const wchar_t* name, unz_file_info_s& info);
  // The index must list what the archive holds before a write checks for a
  // duplicate; an archive about to be created anew holds nothing.
  std::uint32_t EnsureIndexBeforeWrite();
  bool WillCreateArchive() const;
  std::uint32_t AddBytes(const std::wstring& stored_name, const void* data, std::uint32_t size, const FileTime& time,
                         std::uint32_t attributes, bool overwrite);
  std::uint32_t WriteEntry(const std::wstring& stored_name, const void* data, std::uint32_t size,
                           std::uint32_t dos_date_time, std::uint32_t attributes);
  std::uint32_t RemoveEntry(const std::wstring& stored_name);

  bool first_open_ = true;
  void* reader_ = nullptr;  // unzFile
  void* writer_ = nullptr;  // zipFile
  std::unordered_map<std::wstring, Place> index_;
  bool index_built_ = false;
};
