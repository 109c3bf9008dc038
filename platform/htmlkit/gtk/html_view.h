#pragma once

#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/gtk/accessible_canvas.h"
#include "platform/htmlkit/render/geometry.h"
#include "platform/htmlkit/render/view.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace platform::htmlkit {

class Document;

// The program's child windows for `widget` elements whose type the kit does
// not draw itself (a chart, an embedded browser, an HTML child window).
class WidgetHost {
 public:
  virtual ~WidgetHost() = default;
  // A new widget for the element, or null; the view then owns it and keeps
  // it over the element's content box.
  virtual GtkWidget* OnCreateControl(const Element& /*element*/) { return nullptr; }
  virtual void OnControlCreated(const Element& /*element*/, GtkWidget* /*widget*/) {}
  // The element left the page (or stopped being shown): the view destroys
  // the widget after this call.
  virtual void OnDestroyControl(const Element& /*element*/, GtkWidget* /*widget*/) {}
};

// Numbered as the program's window options.
enum class ViewOption : int { kSmoothScroll = 1, kFontSmoothing = 4 };

// A GTK widget showing a window's document: a drawing area for the page in
// an overlay that keeps child widgets (edit boxes, the program's widgets) over
// their elements, popup windows for popups and drop-down lists, and the main
// loop's idle and timeout sources for posted events and element timers. GTK
// thread only; the document outlives the view.
class HtmlView {
 public:
  explicit HtmlView(Document& document);
  ~HtmlView();
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  // The widget to put into a window.
  GtkWidget* Widget() const noexcept { return overlay_; }
  // The drawing area that takes pointer and keys.
  GtkWidget* Canvas() const noexcept { return area_; }
  View& GetView() noexcept { return view_; }
  Document& GetDocument() const noexcept { return document_; }

  void SetWidgetHost(WidgetHost* host) noexcept { widget_host_ = host; }
  // Told once the view has followed changes of the document (laid out, children and
  // popups in place); what it changes itself then is not told again.
  void SetChangeObserver(std::function<void()> observer) { change_observer_ = std::move(observer); }
  // What the canvas answers an accessibility client; GTK's own without one.
  void SetAccessibleProvider(AccessibleProvider provider);
  void SetOption(ViewOption option, int value);

  // The size the content wants: its narrowest width and its height there.
  int MinWidth();
  int MinHeight(int width);

  // Brings children and popup windows in line with the document now (it
  // also happens by itself when the main loop is idle).
  void Sync();

  // The child widget over an element (its edit box or program widget).
  GtkWidget* ChildOf(const Element& element) const;
  // The popup windows shown, in the order of the view's popup layers.
  std::vector<GtkWidget*> PopupWindows() const;

 private:
  struct Child {
    Element element;
    GtkWidget* widget = nullptr;
    bool entry = false;
    Rect rect;
  };
  struct Popup {
    Element owner;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    Rect rect;
  };

  friend struct HtmlViewSignals;

  void Changed();
  void Wake();
  void ScheduleSync();
  void RunPending();
  void ScheduleTimer();
  void SyncChildren();
  void SyncPopups();
  void SyncFocus();
  void UpdateCursor();
  void FollowToplevel();
  void TakeFocusIfNone();
  void AddEntry(const Element& element, ControlType type);
  void AddProgramWidget(const Element& element);
  void RemoveChild(std::map<const void*, Child>::iterator child);
  Point ViewPointOfPopup(const GtkWidget* area, double x, double y) const;

  Document& document_;
  View view_;
  WidgetHost* widget_host_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* toplevel_ = nullptr;          // the window holding the view, followed for its activation
  std::map<const void*, Child> children_;  // by element node
  std::vector<Popup> popups_;
  unsigned idle_source_ = 0;
  unsigned timer_source_ = 0;
  bool syncing_ = false;
  bool updating_entry_ = false;
  std::string cursor_;
  AccessibleProvider accessible_provider_;
  std::function<void()> change_observer_;
  std::uint64_t observed_version_ = 0;
};

}  // namespace platform::htmlkit
