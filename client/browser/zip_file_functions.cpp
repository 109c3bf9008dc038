/*
 * Supplies two sets of file callbacks for minizip: one serves reads from an in-memory copy of the
 * archive, the other works directly on a POSIX descriptor. Each open callback returns a heap
 * object as the opaque stream, the other callbacks cast it back unchecked, and the close callback
 * frees it. A stream must therefore stay with the table that opened it and be closed once. System
 * call failures are passed on through the thread's last error.
 */
#include "client/browser/zip_file_functions.h"

#include "client/browser/client_limits.h"
#include "kzr/base/win32_error.h"
#include "platform/os/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The largest uLong value, so it cannot be mistaken for a plausible byte count.
constexpr uLong kWriteFailed = static_cast<uLong>(-1);

void SetLastErrorFromErrno() { kzr::win32::SetLastError(kzr::win32::FromErrno(errno)); }

// position never exceeds size: MemoryRead and MemorySeek both keep to this, and the subtraction in
// MemoryRead would wrap without it. error describes the latest operation, not the whole life of
// the stream.
struct MemoryStream {
  std::vector<std::uint8_t> data;
  std::uint32_t position = 0;
  std::uint32_t size = 0;
  int error = 0;
};

MemoryStream* AsMemory(voidpf stream) { return static_cast<MemoryStream*>(stream); }

voidpf ZCALLBACK MemoryOpen(voidpf, const char* filename, int mode) {
  if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) return nullptr;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
  // below then turns such a file away.
  platform::os::UniqueFd fd(::open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    kzr::win32::SetLastError(kzr::win32::kInvalidData);
    return nullptr;
  }
  // Tested before the size is narrowed to 32 bits and before memory is reserved for it.
  if (static_cast<std::uint64_t>(status.st_size) > client_limits::kMaxPackBytes) {
    kzr::win32::SetLastError(kzr::win32::kNotEnoughMemory);
    return nullptr;
  }
  auto stream = std::make_unique<MemoryStream>();
  stream->size = static_cast<std::uint32_t>(status.st_size);
  stream->data.resize(stream->size);
  std::size_t done = 0;
  // read may deliver less than asked, so the loop goes on until the size seen by fstat is filled.
  // Bytes appended to the file meanwhile are not read.
  while (done < stream->data.size()) {
    const ssize_t got = ::read(fd.get(), stream->data.data() + done, stream->data.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A file that shrank while it was read is not the archive it claimed to be.
      if (got < 0)
        SetLastErrorFromErrno();
      else
        kzr::win32::SetLastError(kzr::win32::kInvalidData);
      return nullptr;
    }
    done += static_cast<std::size_t>(got);
  }
  // Ownership passes to minizip here; MemoryClose deletes the stream.
  return stream.release();
}

uLong ZCALLBACK MemoryRead(voidpf, voidpf opaque_stream, void* buffer, uLong count) {
  MemoryStream* stream = AsMemory(opaque_stream);
  const std::uint32_t left = stream->size - stream->position;
  // A request past the end is cut short and flagged: with size 10, position 8 and count 4, two
  // bytes are copied, position becomes 10 and error becomes 1.
  const std::uint32_t copied = count < left ? static_cast<std::uint32_t>(count) : left;
  if (copied > 0) std::copy_n(stream->data.data() + stream->position, copied, static_cast<std::uint8_t*>(buffer));
  stream->position += copied;
  stream->error = copied < count ? 1 : 0;
  return copied;
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf opaque_stream, const void*, uLong) {
  AsMemory(opaque_stream)->error = 1;
  return kWriteFailed;
}

long ZCALLBACK MemoryTell(voidpf, voidpf opaque_stream) {
  MemoryStream* stream = AsMemory(opaque_stream);
  stream->error = 0;
  return static_cast<long>(stream->position);
}

long ZCALLBACK MemorySeek(voidpf, voidpf opaque_stream, uLong offset, int origin) {
  MemoryStream* stream = AsMemory(opaque_stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = stream->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = stream->size; break;
    default: stream->error = 1; return -1;
  }
  const std::uint64_t target = base + offset;
  // A target equal to size is allowed, so a seek to the end followed by MemoryTell gives the
  // archive's length. A refused seek leaves position where it was.
  if (target > stream->size) {
    stream->error = 1;
    return -1;
  }
  stream->position = static_cast<std::uint32_t>(target);
  stream->error = 0;
  return 0;
}

int ZCALLBACK MemoryClose(voidpf, voidpf opaque_stream) {
  delete AsMemory(opaque_stream);
  return 0;
}

int ZCALLBACK MemoryError(voidpf, voidpf opaque_stream) { return AsMemory(opaque_stream)->error; }

// ---- POSIX files for the writer ----

int* AsFd(voidpf stream) { return static_cast<int*>(stream); }

voidpf ZCALLBACK PosixOpen(voidpf, const char* filename, int mode) {
  if (filename == nullptr) return nullptr;
  int flags = O_CLOEXEC;
  // Create is tested first, so a mode that carries both the create and write bits truncates the
  // file.
  if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) {
    flags |= O_RDWR;
  } else {
    flags |= O_RDONLY;
  }
  const int fd = ::open(filename, flags, 0644);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  // The descriptor is boxed because the handle must be a pointer and null means failure;
  // descriptor 0 cast to a pointer would look like a failed open.
  return new int(fd);
}

uLong ZCALLBACK PosixRead(voidpf, voidpf stream, void* buffer, uLong count) {
  std::size_t done = 0;
  // Collects partial reads until count is reached. End of file also ends the loop, giving a short
  // count without touching the last error.
  while (done < count) {
    const ssize_t got = ::read(*AsFd(stream), static_cast<char*>(buffer) + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) SetLastErrorFromErrno();
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

uLong ZCALLBACK PosixWrite(voidpf, voidpf stream, const void* buffer, uLong count) {
  std::size_t done = 0;
  // A partial write is continued from where it stopped. After a failure the returned total is
  // below count, which is how the caller notices.
  while (done < count) {
    const ssize_t put = ::write(*AsFd(stream), static_cast<const char*>(buffer) + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      SetLastErrorFromErrno();
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

long ZCALLBACK PosixTell(voidpf, voidpf stream) {
  const off_t at = ::lseek(*AsFd(stream), 0, SEEK_CUR);
  if (at < 0) SetLastErrorFromErrno();
  return static_cast<long>(at);
}

long ZCALLBACK PosixSeek(voidpf, voidpf stream, uLong offset, int origin) {
  int whence = SEEK_SET;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) whence = SEEK_CUR;
  if (origin == ZLIB_FILEFUNC_SEEK_END) whence = SEEK_END;
  if (::lseek(*AsFd(stream), static_cast<off_t>(offset), whence) < 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  // The callback reports success as 0, not as the new offset that lseek returns.
  return 0;
}

int ZCALLBACK PosixClose(voidpf, voidpf stream) {
  // The unique_ptr frees the boxed descriptor on both paths, even when close fails.
  const std::unique_ptr<int> fd(AsFd(stream));
  if (::close(*fd) != 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  return 0;
}

// No error flag is kept for descriptors; failures show in each callback's own result.
int ZCALLBACK PosixError(voidpf, voidpf) { return 0; }

}  // namespace

zlib_filefunc_def MemoryReadFileFunctions() {
  // The order is fixed by minizip's struct. The final null is its opaque pointer, which the
  // callbacks here ignore.
  return zlib_filefunc_def{MemoryOpen, MemoryRead,  MemoryWrite, MemoryTell,
                           MemorySeek, MemoryClose, MemoryError, nullptr};
}

zlib_filefunc_def PosixFileFunctions() {
  return zlib_filefunc_def{PosixOpen, PosixRead, PosixWrite, PosixTell, PosixSeek, PosixClose, PosixError, nullptr};
}
