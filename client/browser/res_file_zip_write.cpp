/*
 * Adds, replaces and removes entries of the archive. AddFolder, AddEntry and AddFile reduce their
 * input to bytes, a time and attributes and end in AddBytes, which checks the index for a
 * duplicate, removes it if overwriting is allowed, writes the entry and closes the archive again.
 * An entry is not deleted in place: RemoveEntry copies the others, still compressed, into a
 * temporary archive and renames that over the old one. OpenWriter puts the marker entry into a new
 * archive before anything else.
 */
#include "client/browser/client_limits.h"
#include "client/browser/pack_entry_name.h"
#include "client/browser/res_file_zip.h"
#include "client/browser/zip_errors.h"
#include "client/browser/zip_file_functions.h"
#include "kzr/base/win32_error.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace {

using kzr::win32::kAccessDenied;
using kzr::win32::kFileExists;
using kzr::win32::kInvalidParameter;

constexpr int kCompressionLevel = 9;
// General-purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong kUtf8NameFlag = 0x800;
// Names up to the zip format's own bound, so that a copied entry keeps its
// whole name.
constexpr std::size_t kMaxZipNameBytes = 0xFFFF;

// minizip's dosDate has the date in the high half and the time in the low half.
std::uint32_t DosWord(const DosDateTime& dos) { return static_cast<std::uint32_t>(dos.date) << 16 | dos.time; }

// Opens an entry in a new archive as minizip's zipOpenNewFileInZip4 does.
int OpenNewEntry(zipFile writer, const char* name, const zip_fileinfo& info, int method, int level, bool raw,
                 uLong flags) {
  // Negative window bits select raw deflate data without a zlib header, the form zip entries hold.
  return zipOpenNewFileInZip4(writer, name, &info, nullptr, 0, nullptr, 0, nullptr, method, level, raw ? 1 : 0,
                              -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags);
}

// Copies the current entry of `reader` into `writer` without decompressing it.
int CopyEntryRaw(unzFile reader, zipFile writer, const unz_file_info& info, const char* name) {
  int method = 0;
  int level = 0;
  // The last argument asks for the stored bytes as they are; method and level come back for the
  // new entry's header.
  int result = unzOpenCurrentFile2(reader, &method, &level, 1);
  if (result != UNZ_OK) return result;
  zip_fileinfo copy{};
  copy.dosDate = info.dosDate;
  copy.internal_fa = info.internal_fa;
  copy.external_fa = info.external_fa;
  // The name's bytes are copied unchanged, so the flag that tells their encoding has to go with
  // them.
  result = OpenNewEntry(writer, name, copy, method, level, true, info.flag & kUtf8NameFlag);
  std::vector<char> chunk(64 * 1024);
  while (result == ZIP_OK) {
    const int got = unzReadCurrentFile(reader, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0) result = got;
    if (got <= 0) break;
    result = zipWriteInFileInZip(writer, chunk.data(), static_cast<unsigned>(got));
  }
  if (result == ZIP_OK) {
    // Size and CRC of the uncompressed data cannot be computed from the compressed bytes, so they
    // come from the source record.
    result = zipCloseFileInZipRaw(writer, info.uncompressed_size, info.crc);
  }
  const int close_result = unzCloseCurrentFile(reader);
  return result != UNZ_OK ? result : close_result;
}

// A source file mapped read-only.
class MappedFile {
 public:
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  std::uint32_t Map(const wchar_t* path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the file type check below
    // then refuses it.
    platform::os::UniqueFd fd(::open(platform::os::Utf8FromWide(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return kzr::win32::FromErrno(errno);
    if (::fstat(fd.get(), &status_) != 0) return kzr::win32::FromErrno(errno);
    if (!S_ISREG(status_.st_mode)) return kAccessDenied;
    // The bound also makes the cast to 32 bits in Size() lossless.
    if (static_cast<std::uint64_t>(status_.st_size) > client_limits::kMaxPackSourceFileBytes) {
      return kzr::win32::kNotEnoughMemory;
    }
    size_ = static_cast<std::size_t>(status_.st_size);
    // mmap refuses a length of zero. An empty file leaves data_ null, and WriteEntry does not
    // touch the data when the size is 0.
    if (size_ == 0) return 0;
    // The mapping outlives the descriptor, which is closed on return.
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) return kzr::win32::FromErrno(errno);
    data_ = data;
    return 0;
  }
  const void* Data() const noexcept { return data_; }
  std::uint32_t Size() const noexcept { return static_cast<std::uint32_t>(size_); }
  std::uint32_t Attributes() const noexcept {
    return (status_.st_mode & S_IWUSR) != 0 ? kAttributeNormal : (kAttributeNormal | kAttributeReadOnly);
  }
  FileTime LastWrite() const noexcept { return FileTimeFromUnixSeconds(status_.st_mtime); }

 private:
  struct stat status_ {};
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

std::uint32_t ResFileZip::OpenWriter(bool create) {
  zlib_filefunc_def functions = PosixFileFunctions();
  writer_ = zipOpen2(platform::os::Utf8FromWide(path_).c_str(), create ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP,
                     nullptr, &functions);
  if (writer_ == nullptr) return kOpenFailed;
  if (!create) return 0;
  // A new archive: what the old file held is gone.
  index_.clear();
  index_built_ = true;
  const auto now = SystemTimeToFileTime(CurrentSystemTime());
  const auto dos = now ? FileTimeToDosDateTime(*now) : std::nullopt;
  // A clock outside the DOS years gives the marker a zero date instead of failing the creation.
  const std::uint32_t error = WriteEntry(kMarkerEntry, nullptr, 0, dos ? DosWord(*dos) : 0, kAttributeNormal);
  // The position is not known here; kUnknownPlace makes Locate search by name.
  if (error == 0) index_[kMarkerEntry] = Place{kUnknownPlace, kUnknownPlace};
  return error;
}

std::uint32_t ResFileZip::WriteEntry(const std::wstring& stored_name, const void* data, std::uint32_t size,
                                     std::uint32_t dos_date_time, std::uint32_t attributes) {
  zip_fileinfo info{};
  info.dosDate = dos_date_time;
  info.external_fa = attributes;
  int result = OpenNewEntry(static_cast<zipFile>(writer_), platform::os::Utf8FromWide(stored_name).c_str(), info,
                            Z_DEFLATED, kCompressionLevel, false, kUtf8NameFlag);
  if (result == ZIP_OK && size > 0) result = zipWriteInFileInZip(static_cast<zipFile>(writer_), data, size);
  // Called even after a failed open or write, whose error is the one returned.
  const int close_result = zipCloseFileInZip(static_cast<zipFile>(writer_));
  return Win32FromZipResult(result != ZIP_OK ? result : close_result);
}

std::uint32_t ResFileZip::EnsureIndexBeforeWrite() {
  // WriteEntry's callers and RemoveEntry keep a built index up to date, so the archive is not read
  // again for each addition.
  if (index_built_ || WillCreateArchive()) return 0;
  if (!std::filesystem::exists(platform::os::PathFromWide(path_))) return 0;
  // The central directory is written only when the writer closes, so a reader opened before that
  // would miss its entries.
  if (writer_ != nullptr) {
    if (const std::uint32_t error = Close(); error != 0) return error;
  }
  if (reader_ == nullptr) {
    if (const std::uint32_t error = OpenReader(); error != 0) return error;
  }
  // OpenReader has normally built the index; this rebuilds it for a reader that was already open
  // without one.
  return index_built_ ? 0 : RebuildIndex();
}

std::uint32_t ResFileZip::AddFolder(const wchar_t* name) {
  if (name == nullptr) return kInvalidParameter;
  // The trailing backslash is what marks a folder: "docs" is added as "docs\" with no data.
  return AddEntry((std::wstring(name) + L"\\").c_str(), nullptr, 0, nullptr, false);
}

std::uint32_t ResFileZip::AddEntry(const wchar_t* name, const void* data, std::uint32_t size, const SystemTime* time,
                                   bool overwrite) {
  if (name == nullptr || (data == nullptr && size > 0)) return kInvalidParameter;
  const auto file_time = SystemTimeToFileTime(time != nullptr ? *time : CurrentSystemTime());
  if (!file_time) return kInvalidParameter;
  // Tested on the caller's name, since a shortened one ends in hash digits.
  const bool folder = std::wstring_view(name).ends_with(L'\\');
  return AddBytes(StoredEntryName(name), data, size, *file_time,
                  folder ? (kAttributeNormal | kAttributeDirectory) : kAttributeNormal, overwrite);
}

std::uint32_t ResFileZip::AddFile(const wchar_t* name, const wchar_t* source, bool overwrite) {
  if (name == nullptr || source == nullptr) return kInvalidParameter;
  MappedFile file;
  if (const std::uint32_t error = file.Map(source); error != 0) return error;
  return AddBytes(StoredEntryName(name), file.Data(), file.Size(), file.LastWrite(), file.Attributes(), overwrite);
}

std::uint32_t ResFileZip::AddBytes(const std::wstring& stored_name, const void* data, std::uint32_t size,
                                   const FileTime& time, std::uint32_t attributes, bool overwrite) {
  kzr::win32::SetLastError(0);
  if ((access_ & GENERIC_WRITE) == 0) return kAccessDenied;
  // Has to come before OpenAs, which clears first_open_: until then WillCreateArchive can tell
  // that the entries of a file about to be replaced do not count.
  if (const std::uint32_t error = EnsureIndexBeforeWrite(); error != 0) return error;
  if (index_.contains(stored_name)) {
    if (!overwrite) return kFileExists;
    if (const std::uint32_t error = RemoveEntry(stored_name); error != 0) return error;
  }
  const auto dos = FileTimeToDosDateTime(time);
  if (!dos) return kInvalidParameter;
  if (const std::uint32_t error = OpenAs(Mode::kWrite); error != 0) {
    // OpenWriter can fail on the marker entry with the writer already open, so it is closed here.
    Close();
    return error;
  }
  std::uint32_t error = WriteEntry(stored_name, data, size, DosWord(*dos), attributes);
  // Folders stay out of the index, as in RebuildIndex.
  if (error == 0 && !stored_name.ends_with(L'\\')) index_[stored_name] = Place{kUnknownPlace, kUnknownPlace};
  // Closing writes the central directory, without which the new entry cannot be found. A write
  // error takes precedence over a close error.
  const std::uint32_t close_error = Close();
  return error != 0 ? error : close_error;
}

std::uint32_t ResFileZip::RemoveEntry(const std::wstring& stored_name) {
  if ((access_ & GENERIC_WRITE) == 0) return kAccessDenied;
  if (writer_ != nullptr) {
    if (const std::uint32_t error = Close(); error != 0) return error;
  }
  if (reader_ == nullptr) {
    if (const std::uint32_t error = OpenReader(); error != 0) return error;
  }

  // The copy is made beside the archive, so that it replaces the archive in
  // one rename on the same file system.
  const std::filesystem::path archive = platform::os::PathFromWide(path_);
  std::string temporary = (archive.parent_path() / ("." + archive.filename().string() + ".XXXXXX")).string();
  platform::os::UniqueFd temporary_fd(::mkstemp(temporary.data()));
  if (!temporary_fd) return kOpenFailed;
  struct stat archive_status {};
  // mkstemp creates the file for its owner alone; without this the rename would leave the archive
  // with that mode.
  if (::stat(archive.c_str(), &archive_status) == 0) ::fchmod(temporary_fd.get(), archive_status.st_mode & 07777);
  // Only the file and its unique name are needed from here on, as minizip opens it again by name.
  temporary_fd.Reset();

  zlib_filefunc_def functions = PosixFileFunctions();
  zipFile copy = zipOpen2(temporary.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  if (copy == nullptr) {
    ::unlink(temporary.c_str());
    return kOpenFailed;
  }
  const std::string removed = platform::os::Utf8FromWide(stored_name);
  std::vector<char> name(kMaxZipNameBytes + 1);
  int result = unzGoToFirstFile(reader_);
  while (result == UNZ_OK) {
    unz_file_info info{};
    result =
        unzGetCurrentFileInfo(reader_, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) break;
    // Names are compared exactly, and each entry of this name is left out, so duplicates go
    // together.
    if (std::string_view(name.data()) != removed) {
      result = CopyEntryRaw(reader_, copy, info, name.data());
      if (result != UNZ_OK) break;
    }
    result = unzGoToNextFile(reader_);
  }
  // Reaching the end of the list is the normal way out of the loop; other results mean an
  // incomplete copy.
  const int copy_result = result == UNZ_END_OF_LIST_OF_FILE ? UNZ_OK : result;
  const int close_result = zipClose(copy, nullptr);
  // The reader's positions belong to the old archive, so the next read has to open the file anew.
  unzClose(std::exchange(reader_, nullptr));

  std::uint32_t error = Win32FromZipResult(copy_result != UNZ_OK ? copy_result : close_result);
  // The old archive is replaced only after the copy was written and closed without error.
  if (error == 0 && ::rename(temporary.c_str(), archive.c_str()) != 0) error = kzr::win32::FromErrno(errno);
  if (error != 0) {
    // The archive stays as it was; the half-made copy goes.
    ::unlink(temporary.c_str());
    return error;
  }
  // The places of the remaining entries are out of date now, but with the reader closed the next
  // OpenReader rebuilds them before Locate uses them.
  index_.erase(stored_name);
  return 0;
}
