// The tray icon as a StatusNotifierItem of our own on the user's session bus,
// registered with the desktop's StatusNotifierWatcher whenever one owns its
// name (at the start, when a panel starts later, again when it restarts),
// with its menu served as com.canonical.dbusmenu. Handlers run on the
// connection's thread: they answer from a copy kept under a lock and post
// what the user did.
#include "platform/dbus/bus.h"
#include "platform/tray/dbus_menu.h"
#include "platform/tray/tray_icon.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::tray {
namespace {

using platform::dbus::Bus;
using platform::dbus::MethodCallInfo;
using platform::dbus::MethodReply;
using platform::dbus::OutValue;

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// A watcher answers a registration at once; the UI thread waits no longer.
constexpr auto kRegisterBound = std::chrono::milliseconds(2000);

OutValue Pixmaps(const IconImage* icon) {
  std::vector<OutValue> pixmaps;
  if (icon != nullptr && icon->width > 0) {
    pixmaps.push_back(
        OutValue::Struct({OutValue::Int32(icon->width), OutValue::Int32(icon->height), OutValue::Bytes(icon->argb)}));
  }
  return OutValue::Array("(iiay)", std::move(pixmaps));
}

// Travels with a posted opening; its end lets the next opening post.
struct OpeningPosted {
  explicit OpeningPosted(std::shared_ptr<std::atomic<bool>> flag) : posted(std::move(flag)) {}
  ~OpeningPosted() { posted->store(false); }
  OpeningPosted(const OpeningPosted&) = delete;
  OpeningPosted& operator=(const OpeningPosted&) = delete;
  const std::shared_ptr<std::atomic<bool>> posted;
};

class StatusNotifierItem final : public TrayIcon {
 public:
  StatusNotifierItem(std::unique_ptr<Bus> bus, const TrayTarget& target, const IconImage& icon,
                     const std::string& tooltip, const Menu& menu, std::function<void()> taken)
      : bus_(std::move(bus)),
        target_(target),
        taken_(std::move(taken)),
        name_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
        icon_(icon),
        tooltip_(tooltip),
        menu_(menu) {}

  ~StatusNotifierItem() override {
    watcher_changes_.Reset();
    item_.Reset();
    menu_object_.Reset();
    static_cast<void>(bus_->ReleaseName(name_));
    // Its thread ends here, before the state its answers use.
    bus_.reset();
  }

  // Serves the item and its menu and follows the watcher's name; with a
  // watcher now, waits (bounded) for it to take the item. False when the bus
  // does not let us serve.
  bool Start() {
    if (bus_->RequestName(name_)) return false;
    if (bus_->Export(ItemInterface(), item_)) return false;
    if (bus_->Export(dbusmenu::Interface([this](const MethodCallInfo& call) { return OnMenuCall(call); }),
                     menu_object_)) {
      return false;
    }
    // Subscribed before the owner is asked for: a watcher starting in between is not missed.
    if (bus_->Subscribe(
            {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"},
            [this](const platform::dbus::Signal& signal) { OnNameOwnerChanged(signal); }, watcher_changes_)) {
      return false;
    }
    bool owned = false;
    if (bus_->NameHasOwner(kWatcher, owned)) return false;
    if (!owned) return true;
    Register();
    std::unique_lock lock(mutex_);
    registered_changed_.wait_for(lock, kRegisterBound, [&] { return registered_.has_value(); });
    return true;
  }

  // No watcher has taken the item (yet, or since the last one went).
  bool Waiting() const override {
    const std::lock_guard lock(mutex_);
    return !registered_.value_or(false);
  }

  void SetIcon(const IconImage& icon) override {
    {
      const std::lock_guard lock(mutex_);
      icon_ = icon;
    }
    Emit("NewIcon");
  }

  void SetTooltip(const std::string& text) override {
    {
      const std::lock_guard lock(mutex_);
      tooltip_ = text;
    }
    Emit("NewToolTip");
    Emit("NewTitle");
  }

  void SetMenu(const Menu& menu) override {
    dbusmenu::MenuChange change;
    std::uint32_t revision = 0;
    {
      const std::lock_guard lock(mutex_);
      change = dbusmenu::Compare(menu_, menu);
      menu_ = menu;
      if (change.layout) ++revision_;
      revision = revision_;
    }
    if (change.layout) {
      static_cast<void>(bus_->EmitSignal(dbusmenu::kPath, dbusmenu::kInterface, "LayoutUpdated",
                                         {OutValue::Uint32(revision), OutValue::Int32(0)}));
    } else if (!change.updated_properties.empty()) {
      static_cast<void>(bus_->EmitSignal(dbusmenu::kPath, dbusmenu::kInterface, "ItemsPropertiesUpdated",
                                         dbusmenu::PropertiesUpdatedArguments(change)));
    }
  }

  // The host shows the menu it reads: it only needs the states.
  void PopupMenu(const Menu& menu) override { SetMenu(menu); }

  const char* Kind() const override { return "StatusNotifierItem"; }

 private:
  void OnNameOwnerChanged(const platform::dbus::Signal& signal) {
    const auto& arguments = signal.arguments;
    const auto* name = arguments.size() == 3 ? arguments[0].AsText() : nullptr;
    const auto* owner = arguments.size() == 3 ? arguments[2].AsText() : nullptr;
    if (name == nullptr || *name != kWatcher || owner == nullptr) return;
    if (!owner->empty()) {
      Register();
      return;
    }
    const std::lock_guard lock(mutex_);
    registered_.reset();
  }

  void Register() {
    const platform::dbus::MethodCall call{kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem", {name_}};
    const auto error = bus_->CallAsync(call, [this](std::error_code failed, const std::vector<platform::dbus::Value>&) {
      {
        const std::lock_guard lock(mutex_);
        registered_ = !failed;
        registered_changed_.notify_all();
      }
      if (!failed && taken_) taken_();
    });
    if (error) {
      const std::lock_guard lock(mutex_);
      registered_ = false;
      registered_changed_.notify_all();
    }
  }

  void Emit(const char* member) { static_cast<void>(bus_->EmitSignal(kItemPath, kItemInterface, member, {})); }

  void Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) const {
    platform::ui::PostMessage(target_.window, message, wparam, lparam);
  }

  MethodReply OnItemCall(const MethodCallInfo& call) {
    if (call.member == "Activate") Post(target_.notify_message, target_.icon_id, kLeftButtonUp);
    if (call.member == "ContextMenu") Post(target_.notify_message, target_.icon_id, kRightButtonUp);
    return MethodReply{};
  }

  MethodReply OnMenuCall(const MethodCallInfo& call) {
    dbusmenu::MenuActions actions;
    MethodReply reply;
    {
      const std::lock_guard lock(mutex_);
      reply = dbusmenu::HandleCall(menu_, revision_, call, actions);
    }
    if (actions.clicked) Post(kCommandMessage, *actions.clicked, 0);
    // Openings that come while one waits for the UI thread, or while it
    // refreshes, join it: one refresh however many calls a host (or anyone
    // on the bus) makes. The flag drops once the tray's procedure has run.
    if (actions.opening && !opening_posted_->exchange(true)) {
      auto pending = platform::ui::MakeMessagePayload(std::make_unique<OpeningPosted>(opening_posted_));
      platform::ui::PostMessage(target_.window, kMenuOpening, std::move(pending), 0);
    }
    return reply;
  }

  platform::dbus::ExportedInterface ItemInterface() {
    platform::dbus::ExportedInterface item{kItemPath, kItemInterface, {}, {}, {}};
    for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
      item.methods.push_back({method, "ii", "", [this](const MethodCallInfo& call) { return OnItemCall(call); }});
    }
    item.methods.push_back({"Scroll", "is", "", [](const MethodCallInfo&) { return MethodReply{}; }});
    const auto text = [](std::string value) { return [value] { return OutValue::String(value); }; };
    const auto tooltip = [this] {
      const std::lock_guard lock(mutex_);
      return tooltip_;
    };
    item.properties = {
        {"Category", "s", text("ApplicationStatus")},
        {"Id", "s", text(target_.id)},
        {"Title", "s", [tooltip] { return OutValue::String(tooltip()); }},
        {"Status", "s", text("Active")},
        {"WindowId", "i", [] { return OutValue::Int32(0); }},
        {"IconName", "s", text("")},
        {"IconPixmap", "a(iiay)",
         [this] {
           const std::lock_guard lock(mutex_);
           return Pixmaps(&icon_);
         }},
        {"OverlayIconName", "s", text("")},
        {"OverlayIconPixmap", "a(iiay)", [] { return Pixmaps(nullptr); }},
        {"AttentionIconName", "s", text("")},
        {"AttentionIconPixmap", "a(iiay)", [] { return Pixmaps(nullptr); }},
        {"AttentionMovieName", "s", text("")},
        {"ToolTip", "(sa(iiay)ss)",
         [tooltip] {
           return OutValue::Struct(
               {OutValue::String(""), Pixmaps(nullptr), OutValue::String(tooltip()), OutValue::String("")});
         }},
        {"ItemIsMenu", "b", [] { return OutValue::Bool(false); }},
        {"Menu", "o", [] { return OutValue::ObjectPath(dbusmenu::kPath); }},
    };
    item.signals = {{"NewTitle", ""},       {"NewIcon", ""},    {"NewAttentionIcon", ""},
                    {"NewOverlayIcon", ""}, {"NewToolTip", ""}, {"NewStatus", "s"}};
    return item;
  }

  std::unique_ptr<Bus> bus_;
  const TrayTarget target_;
  const std::function<void()> taken_;
  const std::string name_;
  platform::dbus::ExportedObject item_;
  platform::dbus::ExportedObject menu_object_;
  platform::dbus::Subscription watcher_changes_;

  // Shared with a posted opening, which may outlive the item.
  const std::shared_ptr<std::atomic<bool>> opening_posted_ = std::make_shared<std::atomic<bool>>(false);

  mutable std::mutex mutex_;
  std::condition_variable registered_changed_;
  std::optional<bool> registered_;  // guarded by mutex_
  IconImage icon_;                  // guarded by mutex_
  std::string tooltip_;             // guarded by mutex_
  Menu menu_;                       // guarded by mutex_
  std::uint32_t revision_ = 1;      // guarded by mutex_
};

}  // namespace

std::unique_ptr<TrayIcon> AddStatusNotifierItem(const TrayTarget& target, const IconImage& icon,
                                                const std::string& tooltip, const Menu& menu,
                                                std::function<void()> taken) {
  std::unique_ptr<Bus> bus;
  if (Bus::OpenUser(bus)) return nullptr;
  auto item = std::make_unique<StatusNotifierItem>(std::move(bus), target, icon, tooltip, menu, std::move(taken));
  if (!item->Start()) return nullptr;
  return item;
}

}  // namespace platform::tray
