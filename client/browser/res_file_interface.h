#pragma once

#include "client/browser/file_times.h"

#include <array>
#include <cstdint>
#include <string>

// An archive file of resources. Every operation returns a Win32 number (0 for
// success); none throws.

// How the archive file is opened (CreateFile dispositions).
inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;

inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;

// External attributes of entries.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

struct ResEntryInfo {
  std::uint32_t Attributes = 0;
  std::uint32_t reserved = 0;
  std::uint64_t Size = 0;
  std::array<FileTime, 4> Times{};
};

class ResFileInterface {
 public:
  ResFileInterface(std::wstring path, std::uint32_t access, std::uint32_t disposition)
      : disposition_(disposition), access_(access), path_(std::move(path)) {}
  virtual ~ResFileInterface() = default;
  ResFileInterface(const ResFileInterface&) = delete;
  ResFileInterface& operator=(const ResFileInterface&) = delete;

  virtual std::uint32_t Close() = 0;
  virtual std::uint32_t Open() = 0;
  // A buffer too small (or none, with size 0: the size query) gives 122 and
  // the entry's size. An entry over the size bound gives 8 and no size.
  virtual std::uint32_t ReadEntry(const wchar_t* name, void* buffer, std::uint32_t* size) = 0;
  virtual std::uint32_t ExtractToFile(const wchar_t* name, const wchar_t* target, bool overwrite) = 0;
  virtual std::uint32_t AddFolder(const wchar_t* name) = 0;
  virtual std::uint32_t GetEntryInfo(const wchar_t* name, ResEntryInfo* out) = 0;
  virtual std::uint32_t AddEntry(const wchar_t* name, const void* data, std::uint32_t size, const SystemTime* time,
                                 bool overwrite) = 0;
  virtual std::uint32_t AddFile(const wchar_t* name, const wchar_t* source, bool overwrite) = 0;

 protected:
  std::uint32_t disposition_;
  std::uint32_t access_;
  std::wstring path_;
};
