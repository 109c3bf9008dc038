/*
 * Opens a zip archive for reading or writing by turns and serves its entries. Lookups go through
 * LocateEntry, which opens a reader if none is held, applies the stored form of the name and
 * positions minizip on the entry. OpenAs chooses between reader and writer, of which at most one
 * is held, and lets only the first open create the archive. The name index is built when a reader
 * opens and outlives Close, so that the writing code can check it for duplicates.
 */
#include "client/browser/res_file_zip.h"

#include "client/browser/client_limits.h"
#include "client/browser/pack_entry_name.h"
#include "client/browser/zip_errors.h"
#include "client/browser/zip_file_functions.h"
#include "kzr/base/win32_error.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

namespace {

using kzr::win32::kAccessDenied;
using kzr::win32::kFileExists;
using kzr::win32::kFileNotFound;
using kzr::win32::kInvalidParameter;

std::string Utf8Path(const std::wstring& path) { return platform::os::Utf8FromWide(path); }

bool FileExists(const std::wstring& path) {
  struct stat status {};
  return ::stat(Utf8Path(path).c_str(), &status) == 0;
}

std::uint32_t WriteWholeFile(const wchar_t* target, const std::vector<std::uint8_t>& bytes, bool overwrite) {
  // Without overwrite, O_EXCL makes the existence test and the creation one step, and an existing
  // file stays untouched.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  platform::os::UniqueFd fd(::open(platform::os::Utf8FromWide(target).c_str(), flags, 0644));
  if (!fd) return errno == EEXIST ? kFileExists : kzr::win32::FromErrno(errno);
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from what was taken; a call
  // interrupted by a signal is repeated.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return kzr::win32::FromErrno(errno);
    done += static_cast<std::size_t>(put);
  }
  // Released from the guard and closed by hand, because some write errors show up only at close.
  return ::close(fd.Release()) == 0 ? 0 : kzr::win32::FromErrno(errno);
}

}  // namespace

ResFileZip::ResFileZip(std::wstring path, std::uint32_t access, std::uint32_t disposition)
    : ResFileInterface(std::move(path), access, disposition) {}

ResFileZip::~ResFileZip() { Close(); }

std::uint32_t ResFileZip::Close() {
  if (reader_ != nullptr) {
    unzClose(std::exchange(reader_, nullptr));
    return 0;
  }
  // zipClose writes the central directory, so its result matters. The handle is cleared first and
  // is not closed twice, even after a failure.
  if (writer_ != nullptr) return Win32FromZipResult(zipClose(std::exchange(writer_, nullptr), nullptr));
  return 0;
}

std::uint32_t ResFileZip::Open() { return OpenAs(Mode::kAny); }

// Tells whether an open for writing would start a new archive. Only the first open can: OpenAs
// clears first_open_ even if that open then fails.
bool ResFileZip::WillCreateArchive() const {
  return first_open_ && (disposition_ == CREATE_NEW || disposition_ == CREATE_ALWAYS ||
                         (disposition_ == OPEN_ALWAYS && !FileExists(path_)));
}

std::uint32_t ResFileZip::OpenAs(Mode requested) {
  kzr::win32::SetLastError(0);
  const bool exists = FileExists(path_);
  // Kept for the create decision at the end, since first_open_ is cleared before it.
  const bool first = first_open_;
  if (first_open_) {
    const bool read_write = (access_ & GENERIC_READ) != 0 && (access_ & GENERIC_WRITE) != 0;
    // With both rights reading would win below, so a first open that has to create the archive is
    // turned into a write here, while first_open_ is still set.
    if (read_write && WillCreateArchive()) requested = Mode::kWrite;
    first_open_ = false;
  } else if (disposition_ == CREATE_ALWAYS || disposition_ == CREATE_NEW) {
    // The archive is created at most once; later opens find the one made.
    disposition_ = OPEN_EXISTING;
  }

  Mode mode = Mode::kAny;
  // Reading is preferred when no mode is asked for. A request the access rights do not cover, such
  // as kWrite with GENERIC_READ alone, falls through to access denied.
  if ((access_ & GENERIC_READ) != 0 && requested != Mode::kWrite) {
    mode = Mode::kRead;
  } else if ((access_ & GENERIC_WRITE) != 0 && requested != Mode::kRead) {
    mode = Mode::kWrite;
  } else {
    return kAccessDenied;
  }

  // A handle already open in the requested mode is reused; kAny skips this and opens the archive
  // again.
  if (requested != Mode::kAny && ((mode == Mode::kRead && reader_ != nullptr) || (mode == Mode::kWrite && writer_))) {
    return 0;
  }
  if (reader_ != nullptr || writer_ != nullptr) {
    if (const std::uint32_t error = Close(); error != 0) return error;
  }

  if (exists && disposition_ == CREATE_NEW) return kFileExists;
  if (!exists && (disposition_ == OPEN_EXISTING || disposition_ == TRUNCATE_EXISTING)) return kFileNotFound;

  if (mode == Mode::kRead) return OpenReader();
  const bool create = first && (disposition_ == CREATE_NEW || disposition_ == CREATE_ALWAYS ||
                                (disposition_ == OPEN_ALWAYS && !exists));
  return OpenWriter(create);
}

std::uint32_t ResFileZip::OpenReader() {
  zlib_filefunc_def functions = MemoryReadFileFunctions();
  reader_ = unzOpen2(Utf8Path(path_).c_str(), &functions);
  if (reader_ == nullptr) {
    index_.clear();
    index_built_ = false;
    return kOpenFailed;
  }
  return RebuildIndex();
}

std::uint32_t ResFileZip::RebuildIndex() {
  index_.clear();
  index_built_ = false;
  int result = unzGoToFirstFile(reader_);
  while (result == UNZ_OK) {
    unz_file_info info{};
    char name[kMaxStoredNameUtf8Bytes + 1] = {};
    result = unzGetCurrentFileInfo(reader_, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) break;
    // A name longer than any stored name cannot be one; minizip would cut it
    // to the buffer and the index would name another entry.
    const std::string_view utf8(name, info.size_filename < sizeof name ? info.size_filename : 0);
    // Names ending in a backslash, the folders, stay out of the index, as do over-long names,
    // which became empty above. Of entries with the same name the last one listed wins.
    if (!utf8.empty() && utf8.size() <= kMaxStoredNameUtf8Bytes && utf8.back() != '\\') {
      unz_file_pos place{};
      result = unzGetFilePos(reader_, &place);
      if (result != UNZ_OK) break;
      index_[platform::os::WideFromUtf8(utf8)] =
          Place{static_cast<std::uint32_t>(place.pos_in_zip_directory), static_cast<std::uint32_t>(place.num_of_file)};
    }
    result = unzGoToNextFile(reader_);
  }
  // Only the end of the list counts as success. After any other result the reader stays open and
  // index_built_ stays false.
  if (result != UNZ_END_OF_LIST_OF_FILE) return Win32FromZipResult(result);
  index_built_ = true;
  return 0;
}

// Jumps to the place recorded in the index. Names the index lacks, such as folders, and entries
// added since it was built are searched for by name.
std::uint32_t ResFileZip::Locate(const std::wstring& stored_name) {
  const auto found = index_.find(stored_name);
  if (found != index_.end() && found->second.directory_offset != kUnknownPlace) {
    unz_file_pos place{found->second.directory_offset, found->second.entry_number};
    return Win32FromZipResult(unzGoToFilePos(reader_, &place));
  }
  // The 2 makes minizip ignore case, so this search is looser than the exact match of the index.
  return Win32FromZipResult(unzLocateFile(reader_, platform::os::Utf8FromWide(stored_name).c_str(), 2));
}

std::uint32_t ResFileZip::LocateEntry(const wchar_t* name, unz_file_info& info) {
  if (reader_ == nullptr) {
    if (const std::uint32_t error = OpenAs(Mode::kRead); error != 0) return error;
  }
  kzr::win32::SetLastError(0);
  if (const std::uint32_t error = Locate(StoredEntryName(name)); error != 0) return error;
  return Win32FromZipResult(unzGetCurrentFileInfo(reader_, &info, nullptr, 0, nullptr, 0, nullptr, 0));
}

std::uint32_t ResFileZip::ReadEntry(const wchar_t* name, void* buffer, std::uint32_t* size) {
  if (name == nullptr || size == nullptr) return kInvalidParameter;
  unz_file_info info{};
  if (const std::uint32_t error = LocateEntry(name, info); error != 0) return error;
  // Checked before anyone allocates for it.
  if (info.uncompressed_size > client_limits::kMaxPackEntryBytes) return kzr::win32::kNotEnoughMemory;
  const auto entry_size = static_cast<std::uint32_t>(info.uncompressed_size);
  // For an entry of 300 bytes, a call with *size 0 ends here with *size 300, and a second call
  // with 300 goes on to read. An empty entry passes at once, even without a buffer.
  if (*size < entry_size) {
    *size = entry_size;
    return kzr::win32::kInsufficientBuffer;
  }
  if (entry_size > 0 && buffer == nullptr) return kInvalidParameter;

  std::uint32_t error = Win32FromZipResult(unzOpenCurrentFile(reader_));
  if (error != 0) return error;
  if (entry_size > 0) {
    // The size bound above also keeps entry_size within the int that minizip returns.
    const int got = unzReadCurrentFile(reader_, buffer, entry_size);
    // minizip checks the CRC only when the whole entry was read: a short
    // entry is damaged even when no call failed.
    if (got < 0) {
      error = Win32FromZipResult(got);
    } else if (static_cast<std::uint32_t>(got) != entry_size) {
      error = kzr::win32::kInvalidData;
    }
  }
  // Runs after a failed read too, so that the entry does not stay open. minizip reports a CRC
  // mismatch here; an earlier read error takes precedence.
  const std::uint32_t close_error = Win32FromZipResult(unzCloseCurrentFile(reader_));
  return error != 0 ? error : close_error;
}

std::uint32_t ResFileZip::ExtractToFile(const wchar_t* name, const wchar_t* target, bool overwrite) {
  if (name == nullptr || target == nullptr) return kInvalidParameter;
  std::uint32_t size = 0;
  // The size query. An empty entry already succeeds here and leaves bytes empty, which makes an
  // empty target file.
  std::uint32_t error = ReadEntry(name, nullptr, &size);
  std::vector<std::uint8_t> bytes;
  if (error == kzr::win32::kInsufficientBuffer) {
    try {
      bytes.resize(size);
    } catch (const std::bad_alloc&) {
      return kzr::win32::kNotEnoughMemory;
    }
    error = ReadEntry(name, bytes.data(), &size);
  }
  if (error != 0) return error;
  // The target is opened only after the whole entry was read, so a damaged entry does not touch
  // it.
  return WriteWholeFile(target, bytes, overwrite);
}

std::uint32_t ResFileZip::GetEntryInfo(const wchar_t* name, ResEntryInfo* out) {
  if (name == nullptr || out == nullptr) return kInvalidParameter;
  unz_file_info info{};
  if (const std::uint32_t error = LocateEntry(name, info); error != 0) return error;
  *out = ResEntryInfo{};
  out->Attributes = static_cast<std::uint32_t>(info.external_fa);
  out->Size = info.uncompressed_size;
  // The date is in the high 16 bits and the time in the low ones, as DosWord packs them.
  const auto time = DosDateTimeToFileTime(
      DosDateTime{static_cast<std::uint16_t>(info.dosDate >> 16), static_cast<std::uint16_t>(info.dosDate & 0xFFFF)});
  // A DOS date with month or day 0 ends here; Attributes and Size are already filled in by then.
  if (!time) {
    kzr::win32::SetLastError(kInvalidParameter);
    return LastErrorOrGeneralFailure();
  }
  out->Times.fill(*time);
  return 0;
}
