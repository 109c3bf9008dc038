#include "platform/ui/file_changes.h"

#include <gio/gio.h>

namespace platform::ui {
namespace {

void OnChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer changes) {
  switch (event) {
    // A write ends with its done hint; the pieces before it are not told.
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
    case G_FILE_MONITOR_EVENT_RENAMED: static_cast<const FileChanges*>(changes)->Tell(); break;
    default: break;
  }
}

}  // namespace

std::unique_ptr<FileChanges> FileChanges::Watch(const std::filesystem::path& file, WindowHandle window,
                                                std::uint32_t message) {
  GFile* watched = g_file_new_for_path(file.c_str());
  // Moves reach it as such: a file replaced by a rename is a change too.
  GFileMonitor* monitor = g_file_monitor_file(watched, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(watched);
  if (monitor == nullptr) return nullptr;
  return std::unique_ptr<FileChanges>(new FileChanges(monitor, window, message));
}

FileChanges::FileChanges(GFileMonitor* monitor, WindowHandle window, std::uint32_t message)
    : monitor_(monitor), window_(window), message_(message) {
  g_signal_connect(monitor_, "changed", G_CALLBACK(OnChanged), this);
}

FileChanges::~FileChanges() {
  g_signal_handlers_disconnect_by_data(monitor_, this);
  g_file_monitor_cancel(monitor_);
  g_object_unref(monitor_);
}

}  // namespace platform::ui
