/*
 * Connects a document's view to GTK: signal handlers turn pointer, key and scroll events into
 * calls on the view, and Sync brings the native widgets in line with the page afterwards. A
 * document change or wake-up queues one idle callback, which runs pending work and then Sync. Sync
 * lays out first, because child and popup rectangles come from that layout, then places children,
 * popups and focus and arms the timer again. Handlers find a widget's record in children_ or
 * popups_, whose rectangles are in view coordinates. Handlers and sources hold the view as a raw
 * pointer, so they must be gone before it is.
 */
#include "platform/htmlkit/gtk/html_view.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/gtk/key_map.h"
#include "platform/os/clock.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <set>

namespace platform::htmlkit {
namespace {

// Edit boxes take the element's look: the entry only carries the text.
constexpr const char* kEntryCss =
    "entry { min-height: 0; padding: 0 2px; border: none; box-shadow: none; "
    "background: transparent; margin: 0; font-family: \"DejaVu Sans\"; font-size: 13px; }";

// GDK numbers the buttons 1 left, 2 middle and 3 right. Any other button gives 0, so the view
// still hears of the press but with no button bit set.
std::uint32_t ButtonsOf(unsigned button) {
  switch (button) {
    case 1: return button::kMain;
    case 2: return button::kMiddle;
    case 3: return button::kProp;
    default: return 0;
  }
}

Point PointOf(double x, double y) { return Point{static_cast<int>(x), static_cast<int>(y)}; }

// Depth first, a document before its frames. It appends, so the caller starts with an empty
// vector.
void CollectDocuments(Document& document, std::vector<Document*>& all) {
  all.push_back(&document);
  for (Document* frame : document.FrameDocuments()) CollectDocuments(*frame, all);
}

}  // namespace

// The GTK signal handlers, with access to the view.
struct HtmlViewSignals {
  static gboolean Draw(GtkWidget*, cairo_t* cairo, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(cairo, &x1, &y1, &x2, &y2);
    // The casts drop fractions, and the extra pixel makes up for that: a clip from 10.5 to 20.5
    // becomes x 10 and width 11, which covers 10 to 21.
    self.view_.Paint(cairo, Rect{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1) + 1,
                                 static_cast<int>(y2 - y1) + 1});
    return TRUE;
  }

  static void SizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    // The viewport changes at once, but Sync waits for the idle callback: it can create widgets
    // and queue resizes, which do not belong inside a running size allocation.
    self.view_.SetViewport(allocation->width, allocation->height);
    self.ScheduleSync();
  }

  static gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    // GDK sends an ordinary press for the third click as well, so dropping the triple-click event
    // loses no press.
    if (event->type == GDK_3BUTTON_PRESS) return TRUE;
    if (widget == self.area_) gtk_widget_grab_focus(self.area_);
    // The same handler serves the canvas and the popups. A popup's event is relative to its own
    // area and has to be shifted into view coordinates first.
    const Point point =
        widget == self.area_ ? PointOf(event->x, event->y) : self.ViewPointOfPopup(widget, event->x, event->y);
    self.view_.MouseDown(point, ButtonsOf(event->button), KeyStateOfModifiers(event->state),
                         event->type == GDK_2BUTTON_PRESS);
    // Synced at once rather than at idle, so a popup or focus change caused by the press is in
    // place before the next event.
    self.Sync();
    return TRUE;
  }

  static gboolean ButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    const Point point =
        widget == self.area_ ? PointOf(event->x, event->y) : self.ViewPointOfPopup(widget, event->x, event->y);
    self.view_.MouseUp(point, ButtonsOf(event->button), KeyStateOfModifiers(event->state));
    self.Sync();
    return TRUE;
  }

  static gboolean Motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    const Point point =
        widget == self.area_ ? PointOf(event->x, event->y) : self.ViewPointOfPopup(widget, event->x, event->y);
    self.view_.MouseMove(point, KeyStateOfModifiers(event->state));
    // No Sync here, as motion events come in quick succession; if the move alters the document,
    // its change callback schedules one.
    self.UpdateCursor();
    return TRUE;
  }

  static gboolean Leave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    // Grabs and ungrabs also send crossing events while the pointer stays where it is; only a
    // normal crossing means it has left.
    if (event->mode == GDK_CROSSING_NORMAL) self.view_.MouseLeave();
    return FALSE;
  }

  static gboolean Scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    int steps = 0;
    if (event->direction == GDK_SCROLL_UP) steps = 1;
    if (event->direction == GDK_SCROLL_DOWN) steps = -1;
    // A smooth event counts as one step whatever its size: delta_y of -0.2 gives 1, 3.0 gives -1,
    // and 0, as in sideways scrolling, gives none.
    if (event->direction == GDK_SCROLL_SMOOTH) steps = event->delta_y < 0 ? 1 : event->delta_y > 0 ? -1 : 0;
    const Point point =
        widget == self.area_ ? PointOf(event->x, event->y) : self.ViewPointOfPopup(widget, event->x, event->y);
    if (steps != 0) self.view_.MouseWheel(point, steps, KeyStateOfModifiers(event->state));
    return TRUE;
  }

  // Serves presses and releases. One press can reach the view twice, as key down and then as a
  // typed character; a letter without a key code, such as an accented one, arrives only as the
  // character.
  static gboolean Key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    const std::uint32_t code = event->type == GDK_KEY_PRESS ? key::kDown : key::kUp;
    const std::uint32_t key_code = KeyCodeOfKeyval(event->keyval);
    const std::uint32_t state = KeyStateOfModifiers(event->state);
    bool handled = key_code != 0 && self.view_.Key(code, key_code, state);
    if (code == key::kDown) {
      if (const char32_t character = CharacterOfKey(*event)) {
        // The call stands left of the || so that the character is sent even when the key down was
        // already handled.
        handled = self.view_.Key(key::kChar, static_cast<std::uint32_t>(character), state) || handled;
      }
    }
    self.Sync();
    // Tab stays with the page even when nothing took it.
    return handled || key_code == key::kTab;
  }

  // Returning FALSE lets the entry process the key itself, which also happens to a Return or
  // Escape the page did not handle. Tab is held back in any case, or GTK would move the focus
  // along its own chain.
  static gboolean EntryKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    const std::uint32_t key_code = KeyCodeOfKeyval(event->keyval);
    // The entry edits; the keys that move on or close go to the page.
    if (key_code != key::kTab && key_code != key::kReturn && key_code != key::kEscape) return FALSE;
    const std::uint32_t code = event->type == GDK_KEY_PRESS ? key::kDown : key::kUp;
    const bool handled = self.view_.Key(code, key_code, KeyStateOfModifiers(event->state));
    self.Sync();
    return handled || key_code == key::kTab;
  }

  // Carries typed text into the element. The map is keyed by element node, so the widget has to be
  // searched for. The value is set before the event goes out, so listeners read the new text, and
  // the return right after it means the loop does not go on over a map that a listener may have
  // changed.
  static void EntryChanged(GtkEditable* editable, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    if (self.updating_entry_) return;
    for (auto& [node, child] : self.children_) {
      if (child.widget != GTK_WIDGET(editable) || !child.element.IsAttached()) continue;
      child.element.SetValue(Value(std::string(gtk_entry_get_text(GTK_ENTRY(editable)))));
      child.element.SendEvent(event::kEditValueChanged, child.element);
      return;
    }
  }

  static gboolean EntryFocusIn(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    for (auto& [node, child] : self.children_) {
      // The comparison ends the round trip with SyncFocus: when that function grabs the focus for
      // the element the document already has, this handler finds them equal and does nothing.
      if (child.widget == widget && child.element.IsAttached() && self.document_.FocusElement() != child.element) {
        self.document_.SetFocus(child.element, false);
      }
    }
    return FALSE;
  }

  // The overlay asks here where to put each child. The rectangle is the one SyncChildren stored,
  // raised to at least 1 by 1, so a box of 0 by 18 gives 1 by 18. FALSE for an unknown widget
  // leaves the placing to GTK.
  static gboolean ChildPosition(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    for (const auto& [node, child] : self.children_) {
      if (child.widget != widget) continue;
      *allocation =
          GdkRectangle{child.rect.x, child.rect.y, std::max(child.rect.width, 1), std::max(child.rect.height, 1)};
      return TRUE;
    }
    return FALSE;
  }

  static gboolean PopupDraw(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    // The position in popups_ doubles as the view's layer index, which holds because SyncPopups
    // rebuilds the vector in layer order.
    for (std::size_t index = 0; index < self.popups_.size(); ++index) {
      if (self.popups_[index].area == widget) self.view_.PaintPopup(cairo, index);
    }
    return TRUE;
  }

  // A shown window gives its page the keyboard: the canvas takes the focus
  // when it is shown or its window is activated with no focus of its own.
  static void Mapped(GtkWidget*, gpointer data) { static_cast<HtmlView*>(data)->TakeFocusIfNone(); }

  // The property notification comes for deactivation too, hence the test for an active window.
  static void Activated(GObject*, GParamSpec*, gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    if (self.toplevel_ != nullptr && gtk_window_is_active(GTK_WINDOW(self.toplevel_))) self.TakeFocusIfNone();
  }

  static void HierarchyChanged(GtkWidget*, GtkWidget*, gpointer data) {
    static_cast<HtmlView*>(data)->FollowToplevel();
  }

  static gboolean Idle(gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    // Cleared before the work, so that a change made while it runs can queue a new idle source;
    // with the old id still set, ScheduleSync would do nothing and that change would wait.
    self.idle_source_ = 0;
    self.RunPending();
    self.Sync();
    return G_SOURCE_REMOVE;
  }

  static gboolean Timer(gpointer data) {
    auto& self = *static_cast<HtmlView*>(data);
    // Cleared first because RunPending leads to ScheduleTimer, which would otherwise remove the
    // very source being dispatched.
    self.timer_source_ = 0;
    self.RunPending();
    self.Sync();
    return G_SOURCE_REMOVE;
  }
};

HtmlView::HtmlView(Document& document) : document_(document), view_(document) {
  overlay_ = gtk_overlay_new();
  // Turns the floating reference into one the view holds; the destructor gives it back.
  g_object_ref_sink(overlay_);
  area_ = NewAccessibleCanvas();
  g_object_ref(area_);  // the view's widgets live as long as the view, whoever destroys the window
  // A drawing area takes no focus by default, and without focus it would get no key events.
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                   GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  // Adding sinks the canvas's floating reference, which becomes the overlay's; the one taken above
  // stays with the view.
  gtk_container_add(GTK_CONTAINER(overlay_), area_);
  g_signal_connect(area_, "draw", G_CALLBACK(HtmlViewSignals::Draw), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(HtmlViewSignals::SizeAllocate), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(HtmlViewSignals::ButtonPress), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(HtmlViewSignals::ButtonRelease), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(HtmlViewSignals::Motion), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(HtmlViewSignals::Leave), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(HtmlViewSignals::Scroll), this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK(HtmlViewSignals::Key), this);
  g_signal_connect(area_, "key-release-event", G_CALLBACK(HtmlViewSignals::Key), this);
  g_signal_connect(area_, "map", G_CALLBACK(HtmlViewSignals::Mapped), this);
  g_signal_connect(area_, "hierarchy-changed", G_CALLBACK(HtmlViewSignals::HierarchyChanged), this);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(HtmlViewSignals::ChildPosition), this);
  // Set only now because Changed draws on the canvas. Both callbacks capture this, and the
  // document lives longer, so the destructor has to clear them.
  document_.SetChangeCallback([this] { Changed(); });
  document_.SetWakeCallback([this] { Wake(); });
  gtk_widget_show(area_);
}

HtmlView::~HtmlView() {
  // The callbacks go first, so that nothing the teardown does to the document can queue a new
  // source after the old ones are removed.
  document_.SetChangeCallback({});
  document_.SetWakeCallback({});
  if (idle_source_ != 0) g_source_remove(idle_source_);
  if (timer_source_ != 0) g_source_remove(timer_source_);
  for (auto& popup : popups_) gtk_widget_destroy(popup.window);
  while (!children_.empty()) RemoveChild(children_.begin());
  // The canvas holds a pointer to a member of this view, and something else may still hold a
  // reference to the canvas.
  SetCanvasAccessibleProvider(area_, nullptr);
  // Disconnected before the overlay is destroyed, since destroying it emits signals such as
  // hierarchy-changed that would call back into a view half torn down.
  g_signal_handlers_disconnect_by_data(area_, this);
  if (toplevel_ != nullptr) g_signal_handlers_disconnect_by_data(toplevel_, this);
  g_signal_handlers_disconnect_by_data(overlay_, this);
  gtk_widget_destroy(overlay_);
  g_object_unref(area_);
  g_object_unref(overlay_);
}

// Outside a window, GTK reports the topmost ancestor as the toplevel, hence the extra tests. The
// early return for an unchanged window prevents a second connection, and the old window is
// disconnected before the new one is followed, so only one window reports its activation.
void HtmlView::FollowToplevel() {
  GtkWidget* top = gtk_widget_get_toplevel(area_);
  if (top == nullptr || !gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top)) top = nullptr;
  if (top == toplevel_) return;
  if (toplevel_ != nullptr) g_signal_handlers_disconnect_by_data(toplevel_, this);
  toplevel_ = top;
  if (toplevel_ != nullptr) {
    g_signal_connect(toplevel_, "notify::is-active", G_CALLBACK(HtmlViewSignals::Activated), this);
  }
}

void HtmlView::TakeFocusIfNone() {
  // An activation can arrive while the canvas is hidden; nothing is lost by returning, because the
  // map signal calls this again once it is shown.
  if (toplevel_ == nullptr || !gtk_widget_get_mapped(area_)) return;
  // A window that takes no focus (a toaster) keeps none; one whose focus is
  // elsewhere keeps it there.
  if (!gtk_window_get_accept_focus(GTK_WINDOW(toplevel_))) return;
  if (gtk_window_get_focus(GTK_WINDOW(toplevel_)) != nullptr) return;
  gtk_widget_grab_focus(area_);
}

void HtmlView::SetAccessibleProvider(AccessibleProvider provider) {
  accessible_provider_ = std::move(provider);
  // The canvas gets the address of the member, not of the parameter, which ends with this call. A
  // later provider replaces the member's content at the same address.
  SetCanvasAccessibleProvider(area_, &accessible_provider_);
}

void HtmlView::SetOption(ViewOption option, int value) {
  // Options are read, changed in one field and written back whole, so setting one leaves the
  // others as they were. Smooth scrolling takes any nonzero value as on, while font smoothing
  // keeps the number itself.
  RenderOptions options = view_.Options();
  if (option == ViewOption::kSmoothScroll) options.smooth_scroll = value != 0;
  if (option == ViewOption::kFontSmoothing) options.font_smoothing = value;
  view_.SetOptions(options);
  gtk_widget_queue_draw(area_);
}

int HtmlView::MinWidth() { return view_.MinWidth(); }
int HtmlView::MinHeight(int width) { return view_.HeightForWidth(width); }

// Cheap enough to be called for each change, as the real work waits for the idle callback. Popups
// are windows of their own, so redrawing the canvas does not reach them.
void HtmlView::Changed() {
  gtk_widget_queue_draw(area_);
  for (auto& popup : popups_) gtk_widget_queue_draw(popup.area);
  ScheduleSync();
}

// Nothing is redrawn, since a wake-up alone changes nothing visible; the idle callback runs the
// pending work, and changes made there come back through Changed.
void HtmlView::Wake() { ScheduleSync(); }

void HtmlView::ScheduleSync() {
  // At most one idle source is queued: ten changes in a row see the same nonzero id and lead to
  // one Sync.
  if (idle_source_ == 0) idle_source_ = g_idle_add(HtmlViewSignals::Idle, this);
}

void HtmlView::RunPending() {
  view_.RunPending();
  // The work just run may have used up timers or set new ones, so the next due time is worked out
  // afresh.
  ScheduleTimer();
}

// One GTK timeout stands for all element timers: it is set for the earliest due time and replaced
// at each call, and with no timer due none is left running.
void HtmlView::ScheduleTimer() {
  if (timer_source_ != 0) {
    g_source_remove(timer_source_);
    timer_source_ = 0;
  }
  const auto due = document_.NextTimerDue();
  if (!due) return;
  const auto now = document_.GetKit().GetClock().Now();
  // An overdue timer gets 0; a negative delay would turn into a huge one in the unsigned cast
  // below.
  const auto delay = std::max<std::int64_t>(0, (*due - now).count());
  // Capped at 86,400,000 ms, one day, which fits a guint. A timer due in three days wakes after
  // one, finds nothing to run and is armed again for the rest.
  timer_source_ =
      g_timeout_add(static_cast<guint>(std::min<std::int64_t>(delay, 24 * 3600 * 1000)), HtmlViewSignals::Timer, this);
}

void HtmlView::Sync() {
  // The steps below can lead back here, for instance when a host creating a control or a focus
  // handler calls Sync. The inner call returns at once, so the children and popups are not changed
  // in the middle of a pass.
  if (syncing_) return;
  syncing_ = true;
  view_.Layout();
  SyncChildren();
  SyncPopups();
  SyncFocus();
  ScheduleTimer();
  if (change_observer_ && document_.Version() != observed_version_) {
    change_observer_();
    // Read after the call, not before: if version 7 is reported and the observer's own edits raise
    // it to 8, 8 is stored and the next Sync stays quiet.
    observed_version_ = document_.Version();
  }
  syncing_ = false;
}

// Works in two passes: the first creates and updates a widget for each element that should have
// one and notes its node in seen, the second removes the widgets whose node was not noted.
// Elements in frames are included.
void HtmlView::SyncChildren() {
  std::vector<Document*> documents;
  CollectDocuments(document_, documents);
  std::set<const void*> seen;
  for (Document* document : documents) {
    for (const Element& element : document->Root().Select("input, textarea, widget")) {
      const ControlType type = element.GetControlType();
      const bool edit = type == ControlType::kEdit || type == ControlType::kPassword;
      const bool program_widget =
          element.Tag() == "widget" && type == ControlType::kNone && element.HasAttribute("type");
      if (!edit && !program_widget) continue;
      // An edit box fills the padding box, so the element's own border stays visible around it; a
      // program widget keeps to the content box.
      const auto box = view_.Box(element, edit ? BoxKind::kPadding : BoxKind::kContent);
      // An element without a box is not shown. It is skipped before being noted in seen, so a
      // widget it had earlier goes in the second pass.
      if (!box) continue;
      seen.insert(element.Raw());
      auto found = children_.find(element.Raw());
      if (found == children_.end()) {
        if (edit) {
          AddEntry(element, type);
        } else {
          AddProgramWidget(element);
        }
        // Looked up again because creation may add nothing: there may be no host, or the host may
        // return null.
        found = children_.find(element.Raw());
        if (found == children_.end()) continue;
      }
      Child& child = found->second;
      // A new child starts with an empty rectangle, so its first real box lands here too. The
      // queued resize makes the overlay ask ChildPosition again.
      if (child.rect != *box) {
        child.rect = *box;
        gtk_widget_queue_resize(child.widget);
      }
      if (child.entry) {
        gtk_widget_set_sensitive(child.widget, element.IsEnabled());
        const std::string value = element.GetValue().ToText();
        // While the user is in the entry, its text leads and the document's value is not written
        // over it. The comparison avoids resetting equal text, which would move the cursor.
        if (!gtk_widget_has_focus(child.widget) && value != gtk_entry_get_text(GTK_ENTRY(child.widget))) {
          // Setting the text emits "changed"; the flag keeps EntryChanged from reporting it to the
          // page as typing.
          updating_entry_ = true;
          gtk_entry_set_text(GTK_ENTRY(child.widget), value.c_str());
          updating_entry_ = false;
        }
      }
    }
  }
  for (auto it = children_.begin(); it != children_.end();) {
    // An element noted in the first pass can still have been detached since, by a host's callback
    // for example.
    if (seen.contains(it->first) && it->second.element.IsAttached()) {
      ++it;
    } else {
      // The iterator moves on before the erase; in a map, erasing one entry leaves iterators to
      // the others valid.
      const auto gone = it++;
      RemoveChild(gone);
    }
  }
}

void HtmlView::AddEntry(const Element& element, ControlType type) {
  GtkWidget* entry = gtk_entry_new();
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kEntryCss, -1, nullptr);
  // The provider is attached to this entry's style context alone, so other entries of the program
  // keep their look. The context takes its own reference, which is why ours can be dropped next.
  gtk_style_context_add_provider(gtk_widget_get_style_context(entry), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // An entry's default width request would be wider than a small edit box; one character lets the
  // element's box decide.
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
  gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
  if (type == ControlType::kPassword) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  updating_entry_ = true;
  gtk_entry_set_text(GTK_ENTRY(entry), element.GetValue().ToText().c_str());
  updating_entry_ = false;
  g_signal_connect(entry, "changed", G_CALLBACK(HtmlViewSignals::EntryChanged), this);
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(HtmlViewSignals::EntryFocusIn), this);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(HtmlViewSignals::EntryKey), this);
  // The view takes its own reference and RemoveChild gives it back. The record comes before the
  // overlay gets the entry, so ChildPosition can already find it.
  children_[element.Raw()] = Child{element, g_object_ref_sink(entry), true, Rect{}};
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), entry);
  gtk_widget_show(entry);
}

void HtmlView::AddProgramWidget(const Element& element) {
  if (widget_host_ == nullptr) return;
  GtkWidget* widget = widget_host_->OnCreateControl(element);
  if (widget == nullptr || !element.IsAttached()) return;
  children_[element.Raw()] = Child{element, GTK_WIDGET(g_object_ref_sink(widget)), false, Rect{}};
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), widget);
  gtk_widget_show(widget);
  // Told last, with the widget recorded and shown. Its rectangle is still empty here; SyncChildren
  // fills it in right after.
  widget_host_->OnControlCreated(element, widget);
}

// The record is copied and erased first, so a host that calls ChildOf from its callback gets null
// and not a widget about to go. The host is told while the widget still exists; destroying it then
// takes it out of the overlay, and the last line drops the view's own reference.
void HtmlView::RemoveChild(std::map<const void*, Child>::iterator child) {
  const Child gone = child->second;
  children_.erase(child);
  if (!gone.entry && widget_host_ != nullptr) widget_host_->OnDestroyControl(gone.element, gone.widget);
  g_signal_handlers_disconnect_by_data(gone.widget, this);
  gtk_widget_destroy(gone.widget);
  g_object_unref(gone.widget);
}

GtkWidget* HtmlView::ChildOf(const Element& element) const {
  const auto found = children_.find(element.Raw());
  return found != children_.end() ? found->second.widget : nullptr;
}

void HtmlView::SyncPopups() {
  int origin_x = 0;
  int origin_y = 0;
  GdkWindow* window = gtk_widget_get_window(area_);
  // Where the canvas lies on the screen; before it has a window, the origin stays at 0, 0.
  if (window != nullptr) gdk_window_get_origin(window, &origin_x, &origin_y);
  // Popups stay on the work area of the window's monitor.
  std::optional<Rect> area;
  if (GdkMonitor* monitor =
          window != nullptr ? gdk_display_get_monitor_at_window(gdk_window_get_display(window), window) : nullptr) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    // Moved into view coordinates: a work area at 0, 30 with the canvas at 100, 130 starts at
    // -100, -100.
    area = Rect{work.x - origin_x, work.y - origin_y, work.width, work.height};
  }
  view_.SetPopupArea(area);
  const auto layers = view_.PopupLayers();
  // Windows whose popup closed go; the others follow their layer.
  std::vector<Popup> kept;
  for (Popup& popup : popups_) {
    // A popup is recognised by its owner element, so an open one keeps its window from one Sync to
    // the next and does not flicker.
    const bool open = std::any_of(layers.begin(), layers.end(),
                                  [&popup](const PopupLayer& layer) { return layer.owner == popup.owner; });
    if (open) {
      kept.push_back(popup);
    } else {
      gtk_widget_destroy(popup.window);
    }
  }
  // Rebuilt in layer order, as PopupDraw uses the position as the layer index.
  std::vector<Popup> ordered;
  for (const PopupLayer& layer : layers) {
    auto found =
        std::find_if(kept.begin(), kept.end(), [&layer](const Popup& popup) { return popup.owner == layer.owner; });
    Popup popup;
    if (found != kept.end()) {
      popup = *found;
    } else {
      popup.owner = layer.owner;
      // A popup window bypasses the window manager: it is put exactly where asked and takes no
      // keyboard focus, so keys keep going to the canvas or entry and its area asks for pointer
      // events only.
      popup.window = gtk_window_new(GTK_WINDOW_POPUP);
      gtk_window_set_type_hint(GTK_WINDOW(popup.window), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
      if (GtkWidget* top = gtk_widget_get_toplevel(area_); gtk_widget_is_toplevel(top)) {
        gtk_window_set_transient_for(GTK_WINDOW(popup.window), GTK_WINDOW(top));
      }
      popup.area = gtk_drawing_area_new();
      gtk_widget_add_events(popup.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                            GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
      gtk_container_add(GTK_CONTAINER(popup.window), popup.area);
      g_signal_connect(popup.area, "draw", G_CALLBACK(HtmlViewSignals::PopupDraw), this);
      g_signal_connect(popup.area, "button-press-event", G_CALLBACK(HtmlViewSignals::ButtonPress), this);
      g_signal_connect(popup.area, "button-release-event", G_CALLBACK(HtmlViewSignals::ButtonRelease), this);
      g_signal_connect(popup.area, "motion-notify-event", G_CALLBACK(HtmlViewSignals::Motion), this);
      g_signal_connect(popup.area, "scroll-event", G_CALLBACK(HtmlViewSignals::Scroll), this);
    }
    // A new window is always placed, even if its layer's rectangle equals the default one it
    // starts with.
    if (popup.rect != layer.rect || found == kept.end()) {
      popup.rect = layer.rect;
      gtk_window_resize(GTK_WINDOW(popup.window), std::max(layer.rect.width, 1), std::max(layer.rect.height, 1));
      gtk_widget_set_size_request(popup.area, std::max(layer.rect.width, 1), std::max(layer.rect.height, 1));
      // Layer rectangles are in view coordinates, windows in screen ones: a layer at 5, 20 with
      // the canvas at 100, 130 goes to 105, 150.
      gtk_window_move(GTK_WINDOW(popup.window), origin_x + layer.rect.x, origin_y + layer.rect.y);
    }
    gtk_widget_show_all(popup.window);
    // Drawn again even when the rectangle is the same, since the content may have changed.
    gtk_widget_queue_draw(popup.area);
    ordered.push_back(popup);
  }
  popups_ = std::move(ordered);
}

// The pointers stay the view's own; the next Sync may destroy a window whose popup has closed.
std::vector<GtkWidget*> HtmlView::PopupWindows() const {
  std::vector<GtkWidget*> windows;
  for (const Popup& popup : popups_) windows.push_back(popup.window);
  return windows;
}

// With a popup at 40, 100, a click at 5, 7 inside it becomes 45, 107. An area that is not found
// gives the point unshifted.
Point HtmlView::ViewPointOfPopup(const GtkWidget* area, double x, double y) const {
  for (const Popup& popup : popups_) {
    if (popup.area == area) return Point{popup.rect.x + static_cast<int>(x), popup.rect.y + static_cast<int>(y)};
  }
  return PointOf(x, y);
}

// The document's focus decides. If it is on an edit box, the entry gets the keyboard; if it has
// moved off one, the canvas takes it back. With no entry involved, nothing is touched, so a
// program widget or another control in the window keeps its focus.
void HtmlView::SyncFocus() {
  const Element focus = document_.FocusElement();
  const auto found = focus ? children_.find(focus.Raw()) : children_.end();
  if (found != children_.end() && found->second.entry) {
    // Grabbing again would select the entry's whole text, and the next key typed would replace it.
    if (!gtk_widget_has_focus(found->second.widget)) gtk_widget_grab_focus(found->second.widget);
    return;
  }
  for (const auto& [node, child] : children_) {
    if (child.entry && gtk_widget_has_focus(child.widget)) {
      gtk_widget_grab_focus(area_);
      return;
    }
  }
}

void HtmlView::UpdateCursor() {
  const std::string cursor = view_.Cursor();
  // Called for each motion event, so an unchanged name ends here without touching the display.
  if (cursor == cursor_) return;
  cursor_ = cursor;
  GdkWindow* window = gtk_widget_get_window(area_);
  if (window == nullptr) return;
  // Gives null for a name the cursor theme does not know; the window then shows its parent's
  // cursor.
  GdkCursor* shape = gdk_cursor_new_from_name(gdk_window_get_display(window), cursor.c_str());
  gdk_window_set_cursor(window, shape);
  if (shape != nullptr) g_object_unref(shape);
}

}  // namespace platform::htmlkit
