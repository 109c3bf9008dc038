#pragma once

#include "client/ui_lib/accessible_roles.h"
#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/ui/screen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AccServer;
class QvBehav_IAccessible;

// A child id, a role or state, or an object, as accessible objects answer
// them. A child id of any kind but kI4 is refused.
struct AccVariant {
  enum class Kind { kEmpty, kI4, kDispatch, kOther };
  Kind kind = Kind::kEmpty;
  std::int32_t i4 = 0;
  std::shared_ptr<AccServer> object;

  static AccVariant I4(std::int32_t value) { return {Kind::kI4, value, nullptr}; }
  static AccVariant Object(std::shared_ptr<AccServer> server) { return {Kind::kDispatch, 0, std::move(server)}; }
};

// What an accessible object needs of the window its element is shown in.
class AccWindow {
 public:
  virtual ~AccWindow() = default;
  virtual bool HasKeyboardFocus() const = 0;
  virtual bool HasParentWindow() const = 0;
  // The element's border box on the screen; none while it is not laid out.
  virtual std::optional<platform::ui::Rect> ScreenBox(const platform::htmlkit::Element& element) const = 0;
  virtual void Focus() = 0;
  // Asks the window for its object again, as a screen reader would: the
  // objects are built anew when the page changed since.
  virtual void Rebuild() = 0;
};

// The window's own accessible (the toolkit's), which answers for the root
// element's object itself.
class StandardAccessible {
 public:
  virtual ~StandardAccessible() = default;
  virtual std::wstring Name() = 0;
  virtual std::uint32_t State() = 0;
  virtual std::optional<platform::ui::Rect> Location() = 0;
  virtual std::optional<std::wstring> KeyboardShortcut() = 0;
  virtual AccVariant Focus() = 0;
  virtual AccVariant Navigate(std::int32_t direction) = 0;
};

// The accessible object of an element: its answers by the system's method
// table, over the children its behavior collected. It outlives its behavior
// while a screen reader holds it and then answers "disconnected"; copies made
// by Clone share that state.
class AccServer : public std::enable_shared_from_this<AccServer> {
 public:
  struct Connection {
    QvBehav_IAccessible* behavior = nullptr;  // null once disconnected
  };

  AccServer(std::shared_ptr<Connection> connection, std::shared_ptr<AccWindow> window,
            std::shared_ptr<StandardAccessible> standard, std::int32_t position = 0);
  ~AccServer();
  AccServer(const AccServer&) = delete;
  AccServer& operator=(const AccServer&) = delete;

  // Objects alive in the process (for counting what a page costs).
  static std::size_t LiveCount() noexcept;

  bool IsConnected() const noexcept { return connection_->behavior != nullptr; }
  void Disconnect() noexcept { connection_->behavior = nullptr; }
  QvBehav_IAccessible* Behavior() const noexcept { return connection_->behavior; }
  StandardAccessible* Standard() const noexcept { return standard_.get(); }
  AccWindow& Window() const noexcept { return *window_; }
  // A toolkit peer kept for the object (the adapter's), released with it.
  std::shared_ptr<void> peer;

  msaa::HResult Invoke() const;
  msaa::HResult get_accParent(AccVariant& parent) const;
  msaa::HResult get_accChildCount(std::int32_t& count) const;
  msaa::HResult get_accChild(const AccVariant& child, std::shared_ptr<AccServer>& object) const;
  msaa::HResult get_accName(const AccVariant& child, std::optional<std::wstring>& name) const;
  msaa::HResult get_accValue(const AccVariant& child, std::optional<std::wstring>& value) const;
  msaa::HResult get_accDescription(const AccVariant& child, std::optional<std::wstring>& text) const;
  msaa::HResult get_accHelp(const AccVariant& child, std::optional<std::wstring>& text) const;
  msaa::HResult get_accRole(const AccVariant& child, AccVariant& role) const;
  msaa::HResult get_accState(const AccVariant& child, AccVariant& state) const;
  msaa::HResult get_accHelpTopic(std::optional<std::wstring>& file, const AccVariant& child, std::int32_t& topic) const;
  msaa::HResult get_accKeyboardShortcut(const AccVariant& child, std::optional<std::wstring>& shortcut) const;
  msaa::HResult get_accFocus(AccVariant& focus) const;
  msaa::HResult get_accSelection(AccVariant& selection) const;
  msaa::HResult get_accDefaultAction(const AccVariant& child, std::optional<std::wstring>& action) const;
  msaa::HResult accSelect(std::uint32_t flags, const AccVariant& child) const;
  msaa::HResult accLocation(platform::ui::Rect& rect, const AccVariant& child) const;
  msaa::HResult accNavigate(std::int32_t direction, const AccVariant& start, AccVariant& end) const;
  msaa::HResult accHitTest(int x, int y, AccVariant& hit) const;
  // S_OK when the element takes a click now (enabled, shown, a behavior
  // clicks it); the click itself runs on the main loop's next turn.
  msaa::HResult accDoDefaultAction(const AccVariant& child) const;
  msaa::HResult put_accName(const AccVariant& child, const std::wstring& name) const;
  msaa::HResult put_accValue(const AccVariant& child, const std::wstring& value) const;

  // The enumeration of the child ids 1..count.
  msaa::HResult Next(std::uint32_t count, std::vector<AccVariant>* ids, std::uint32_t& fetched);
  msaa::HResult Skip(std::uint32_t count);
  msaa::HResult Reset();
  msaa::HResult Clone(std::shared_ptr<AccServer>& copy) const;

 private:
  // The element a child id stands for; kInvalidArgument for a bad id.
  msaa::HResult ElementOf(const AccVariant& child, platform::htmlkit::Element& element, std::int32_t& index) const;
  // The disconnected answer first, then ElementOf.
  msaa::HResult Resolve(const AccVariant& child, platform::htmlkit::Element& element, std::int32_t& index) const;
  std::int32_t Count() const;

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<AccWindow> window_;
  std::shared_ptr<StandardAccessible> standard_;
  std::int32_t position_ = 0;
};

// The accessible object of an element (its kit data, never attribute text); null when none.
std::shared_ptr<AccServer> GetAccessibleObject(const platform::htmlkit::Element& element);
// The kit's data name under which an element keeps its object.
inline constexpr std::string_view kAccessibleObjectData = "IAccPtr";
// The element states that count as focused.
inline constexpr std::uint32_t kFocusOrTabFocus =
    platform::htmlkit::state::kFocus | platform::htmlkit::state::kTabFocus;
// The nearest ancestor with an accessible object; null at the top.
platform::htmlkit::Element FindAccessibleAncestor(const platform::htmlkit::Element& element);
