/*
 * Remembers the dialog whose modal run is in progress so that PresentOpen can raise it; a local
 * guard in Run clears the pointer even if the run throws.
 */
#include "client/ui_lib/modal_of_one_kind.h"

#include "client/ui_lib/qv_htm_dialog.h"

bool ModalOfOneKind::PresentOpen() const {
  if (open_ == nullptr) return false;
  if (platform::ui::Window* window = open_->GetWindow()) window->Present();
  return true;
}

int ModalOfOneKind::Run(QvHtm_Dialog& dialog, const std::function<int()>& run) {
  open_ = &dialog;
  struct Ended {
    QvHtm_Dialog*& open;
    ~Ended() { open = nullptr; }
  } const ended{open_};
  return run();
}
