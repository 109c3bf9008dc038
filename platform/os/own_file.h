#pragma once

#include "platform/os/unique_fd.h"

#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace platform::os {

// Nothing when the open file is a regular file and, with `callers_only`, the
// caller's or root's; else permission_denied (or what fstat failed with).
std::error_code CheckRegularFile(int fd, bool callers_only);

// Opens the caller's own regular file (or root's) for appending, made with
// `mode` when missing. A link is not followed and a FIFO or device planted at
// the name is never waited on: the result is then empty, as for any failure.
UniqueFd OpenOwnFileToAppend(const std::filesystem::path& file, mode_t mode);

}  // namespace platform::os
