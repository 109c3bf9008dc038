#pragma once

#include <functional>

class QvHtm_Dialog;

// One modal dialog of a kind at a time (About, the tutorial): asked for again
// while it runs, the open one comes to the front instead of a second run
// nested in the first, which would keep the first's window up after it was
// closed until the second ended (nested runs end in the order they began).
// GTK thread only.
class ModalOfOneKind {
 public:
  ModalOfOneKind() = default;
  ModalOfOneKind(const ModalOfOneKind&) = delete;
  ModalOfOneKind& operator=(const ModalOfOneKind&) = delete;

  // True, with the open dialog brought to the front, while one of this kind runs.
  bool PresentOpen() const;
  // Runs `run` (the dialog's modal run) with `dialog` as this kind's open one; its code.
  int Run(QvHtm_Dialog& dialog, const std::function<int()>& run);

 private:
  QvHtm_Dialog* open_ = nullptr;
};
