#pragma once

#include "platform/ui/messages.h"

#include <cstdint>
#include <filesystem>
#include <memory>

typedef struct _GFileMonitor GFileMonitor;

namespace platform::ui {

// Tells a window (a posted message, no parameters) each time a file was
// written, replaced, made or removed, whoever did it; the file need not exist
// yet. The kernel's notices reach the GLib main loop of the UI thread; nothing
// polls. The watch ends with the object. GTK thread only.
class FileChanges {
 public:
  // Null when the file's folder cannot be watched.
  static std::unique_ptr<FileChanges> Watch(const std::filesystem::path& file, WindowHandle window,
                                            std::uint32_t message);
  ~FileChanges();
  FileChanges(const FileChanges&) = delete;
  FileChanges& operator=(const FileChanges&) = delete;

  // What a change does: the message to the window.
  void Tell() const { PostMessage(window_, message_, 0, 0); }

 private:
  FileChanges(GFileMonitor* monitor, WindowHandle window, std::uint32_t message);

  GFileMonitor* const monitor_;  // owned
  const WindowHandle window_;
  const std::uint32_t message_;
};

}  // namespace platform::ui
