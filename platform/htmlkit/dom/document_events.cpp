/*
 * Delivers events, script calls and behavior methods to the handlers on elements and on the
 * window. Input and behavior events go through DispatchAlongPath, which runs down from the window
 * to the target and back up, crossing frame borders. Script calls only climb, and methods and
 * drawing stay on the element itself. Posted events and window handlers live on the top document,
 * whichever document of the window is asked. The Element methods at the end are thin entries that
 * find the element's document and pass on to it.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/node.h"

namespace platform::htmlkit {

using detail::Node;

namespace {

// Lists the target first and the outermost ancestor last. A frame document's root has the frame
// element as its parent, so the path continues into the surrounding page. The shared pointers keep
// the nodes alive while handlers change the tree.
std::vector<std::shared_ptr<Node>> PathToTop(const std::shared_ptr<Node>& target) {
  std::vector<std::shared_ptr<Node>> path;
  for (auto at = target; at; at = at->parent.lock()) path.push_back(at);
  return path;
}

// Returns a copy, so a handler can attach or detach others on the same node without disturbing the
// loop that is calling them. Such changes show the next time the list is built.
std::vector<std::shared_ptr<EventHandler>> HandlersOf(const Node& node, std::uint32_t group_bit) {
  std::vector<std::shared_ptr<EventHandler>> handlers;
  for (const auto& attached : node.handlers) {
    if (attached.handler->Subscription() & group_bit) handlers.push_back(attached.handler);
  }
  return handlers;
}

}  // namespace

// For a target P inside DIV the order is window, DIV, P with kSinking set, then P, DIV, window
// without it. The target is thus called in both phases. A handler that returns true does not stop
// the walk; the ones after it see kHandled and decide for themselves.
template <typename Call>
bool Document::DispatchAlongPath(const std::shared_ptr<Node>& target, std::uint32_t group_bit, std::uint32_t& code,
                                 Call call) {
  const auto keep = KeepAlive();  // a handler may replace this frame's document
  Document& top = Top();
  // Attaches behaviors that changed styles call for before the path and the handlers are
  // collected, so that they take part in this event.
  top.Update();
  const std::uint32_t base = event::Base(code);
  bool handled = false;
  const auto deliver = [&](EventHandler& handler, const Element& self, bool sinking) {
    // code refers to the event's own field, so it has to be rewritten before each call for the
    // handler to read its phase. After a sinking handler returned true, the next sinking one reads
    // base | kSinking | kHandled.
    code = base | (sinking ? event::kSinking : 0) | (handled ? event::kHandled : 0);
    if (call(handler, self)) handled = true;
  };
  const auto window = top.window_handlers_;
  const auto path = PathToTop(target);
  const Element none;
  for (const auto& handler : window) {
    if (handler->Subscription() & group_bit) deliver(*handler, none, true);
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    // An earlier handler may have removed this node from its document; such a node stays on the
    // path but gets no call.
    if ((*it)->document == nullptr) continue;
    const Element self(*it);
    for (const auto& handler : HandlersOf(**it, group_bit)) deliver(*handler, self, true);
  }
  for (const auto& node : path) {
    if (node->document == nullptr) continue;
    const Element self(node);
    for (const auto& handler : HandlersOf(*node, group_bit)) deliver(*handler, self, false);
  }
  for (const auto& handler : window) {
    if (handler->Subscription() & group_bit) deliver(*handler, none, false);
  }
  // Drops the phase bit, so the caller gets back the plain code, with kHandled if some handler
  // took the event.
  code = base | (handled ? event::kHandled : 0);
  return handled;
}

// An unattached target gets no delivery, not even to window handlers. The event's code goes in by
// reference and comes back changed, here and in the mouse, key and focus versions below.
bool Document::DispatchBehaviorEvent(BehaviorEvent& event) {
  if (!event.target.IsAttached()) return false;
  return DispatchAlongPath(
      event.target.Shared(), group::kBehaviorEvent, event.code,
      [&event](EventHandler& handler, const Element& self) { return handler.OnEvent(self, event); });
}

bool Document::DispatchMouse(MouseEvent& event) {
  if (!event.target.IsAttached()) return false;
  return DispatchAlongPath(
      event.target.Shared(), group::kMouse, event.code,
      [&event](EventHandler& handler, const Element& self) { return handler.OnMouse(self, event); });
}

bool Document::DispatchKey(KeyEvent& event) {
  if (!event.target.IsAttached()) return false;
  return DispatchAlongPath(event.target.Shared(), group::kKey, event.code,
                           [&event](EventHandler& handler, const Element& self) { return handler.OnKey(self, event); });
}

bool Document::DispatchFocus(FocusEvent& event) {
  if (!event.target.IsAttached()) return false;
  return DispatchAlongPath(
      event.target.Shared(), group::kFocus, event.code,
      [&event](EventHandler& handler, const Element& self) { return handler.OnFocus(self, event); });
}

// Calls every handler subscribed to drawing, even after one has returned true. There is no path
// and no Update here, so the handlers are those already attached.
bool Document::DispatchDraw(const Element& element, DrawEvent& event) {
  if (!element.IsAttached()) return false;
  bool handled = false;
  for (const auto& handler : HandlersOf(*element.Raw(), group::kDraw)) {
    if (handler->OnDraw(element, event)) handled = true;
  }
  return handled;
}

// Climbs from the element and ends at the first handler that takes the call; window handlers come
// last, with a null element. A call taken without a result returns an empty Value, while nullopt
// means that nobody took it.
std::optional<Value> Document::DispatchScriptCall(const Element& element, ScriptCall& call) {
  if (!element.IsAttached()) return std::nullopt;
  const auto keep = KeepAlive();
  call.element = element;
  Top().Update();
  for (const auto& node : PathToTop(element.Shared())) {
    if (node->document == nullptr) continue;
    const Element self(node);
    for (const auto& handler : HandlersOf(*node, group::kMethodCall)) {
      if (handler->OnScriptCall(self, call)) return call.result.value_or(Value());
    }
  }
  for (const auto& handler : Top().window_handlers_) {
    if ((handler->Subscription() & group::kMethodCall) && handler->OnScriptCall(Element(), call)) {
      return call.result.value_or(Value());
    }
  }
  return std::nullopt;
}

// Asks the element's own handlers and stops at the first that returns true; ancestors are not
// tried.
bool Document::DispatchMethod(const Element& element, BehaviorMethod& method) {
  if (!element.IsAttached()) return false;
  const auto keep = KeepAlive();
  Top().Update();
  for (const auto& handler : HandlersOf(*element.Raw(), group::kAll)) {
    if (handler->OnMethod(element, method)) return true;
  }
  return false;
}

// Queued before the wake callback runs, so an owner that looks at the queue from there already
// finds the event.
void Document::PostEvent(BehaviorEvent event) {
  Document& top = Top();
  top.posted_.push_back(std::move(event));
  top.Wake();
}

bool Document::ProcessPostedEvents() {
  Document& top = Top();
  if (top.posted_.empty()) return false;
  std::deque<BehaviorEvent> batch;
  // The queue is swapped out first, so events posted by handlers during this run wait for the next
  // call and a handler that keeps posting cannot hold this loop forever. An event whose target has
  // lost its document by now is dropped, yet the result is still true.
  batch.swap(top.posted_);
  for (BehaviorEvent& event : batch) {
    if (Document* document = event.target.GetDocument()) document->DispatchBehaviorEvent(event);
  }
  return true;
}

void Document::AttachWindowHandler(std::shared_ptr<EventHandler> handler) {
  Document& top = Top();
  // Attached runs before the handler joins the list, so an event sent from inside it does not
  // reach this handler as a window handler yet.
  handler->Attached(top.Root());
  top.window_handlers_.push_back(std::move(handler));
}

void Document::DetachWindowHandler(const EventHandler* handler) {
  auto& handlers = Top().window_handlers_;
  const auto found =
      std::find_if(handlers.begin(), handlers.end(), [handler](const auto& entry) { return entry.get() == handler; });
  if (found == handlers.end()) return;
  // This copy keeps the handler alive after the erase, so Detached runs when the list no longer
  // contains it.
  const auto kept = *found;
  handlers.erase(found);
  kept->Detached(Root());
}

void Document::Wake() {
  Document& top = Top();
  if (top.wake_callback_) top.wake_callback_();
}

// Delivers at once and returns whether a handler took the event. PostEvent below queues it
// instead, and has no result to give.
bool Element::SendEvent(std::uint32_t code, const Element& source, std::uintptr_t reason) const {
  Document* document = GetDocument();
  if (document == nullptr) return false;
  BehaviorEvent event{code, *this, source, reason};
  return document->DispatchBehaviorEvent(event);
}

void Element::PostEvent(std::uint32_t code, const Element& source, std::uintptr_t reason) const {
  Document* document = GetDocument();
  if (document == nullptr) return;
  document->PostEvent(BehaviorEvent{code, *this, source, reason});
}

// Returns nullopt both for an element without a document and for a call that no handler took.
std::optional<Value> Element::CallScriptMethod(std::string_view name, const std::vector<Value>& arguments) const {
  Document* document = GetDocument();
  if (document == nullptr) return std::nullopt;
  ScriptCall call{*this, std::string(name), arguments, std::nullopt};
  return document->DispatchScriptCall(*this, call);
}

// Sends a kClick method to the element's handlers rather than a mouse event, so ancestors and
// window handlers are not involved.
bool Element::Click() const {
  Document* document = GetDocument();
  if (document == nullptr) return false;
  BehaviorMethod method{BehaviorMethodKind::kClick, 0, 0};
  return document->DispatchMethod(*this, method);
}

bool Element::TakesClick() const {
  Document* document = GetDocument();
  if (document == nullptr) return false;
  BehaviorMethod method{BehaviorMethodKind::kCanClick, 0, 0};
  return document->DispatchMethod(*this, method);
}

// The range is passed on as given; start and end are neither ordered nor limited here.
bool Element::SelectText(std::size_t start, std::size_t end) const {
  Document* document = GetDocument();
  if (document == nullptr) return false;
  BehaviorMethod method{BehaviorMethodKind::kSetTextSelection, start, end};
  return document->DispatchMethod(*this, method);
}

void Element::AttachHandler(std::shared_ptr<EventHandler> handler) const {
  Node* node = Live();
  if (node == nullptr || !handler) return;
  // The empty behavior name marks the handler as attached by hand, which is what DetachHandler
  // looks for. The entry is in place before Attached runs, so the handler can already detach
  // itself from there.
  node->handlers.push_back({handler, {}});
  handler->Attached(*this);
}

void Element::DetachHandler(const EventHandler* handler) const {
  Node* node = Live();
  if (node == nullptr) return;
  // Entries that carry a behavior name are passed over even if the handler matches. A handler
  // attached twice by hand loses one entry per call, the earliest first.
  const auto found = std::find_if(node->handlers.begin(), node->handlers.end(), [handler](const auto& entry) {
    return entry.behavior.empty() && entry.handler.get() == handler;
  });
  if (found == node->handlers.end()) return;
  // Holds the handler past the erase, which may drop the node's last reference to it before
  // Detached is called.
  const auto kept = found->handler;
  node->handlers.erase(found);
  kept->Detached(*this);
}

void Element::SetTimer(std::chrono::milliseconds period, std::uintptr_t id) const {
  if (Document* document = GetDocument()) document->SetTimer(*this, period, id);
}

}  // namespace platform::htmlkit
