#pragma once

#include "platform/htmlkit/dom/element.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QvHtm_Base;
typedef struct _GtkWidget GtkWidget;

// The Flash player's class id.
inline constexpr std::wstring_view kFlashClsid = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr std::size_t kMaxComServerPath = 260;

// Where COM classes are registered: the subkeys of a class's key, each with
// the first value it holds. On Linux no class is registered.
class FlashClassRegistry {
 public:
  struct ServerKey {
    std::wstring name;       // "InprocServer32", "LocalServer32", ...
    std::uint32_t type = 0;  // REG_SZ, REG_EXPAND_SZ, ...
    std::wstring value;
  };
  virtual ~FlashClassRegistry() = default;
  // The subkeys of "CLSID\<clsid>" in order; nullopt when that key cannot be opened.
  virtual std::optional<std::vector<ServerKey>> ServerKeys(std::wstring_view clsid) = 0;
};

class EmptyClassRegistry final : public FlashClassRegistry {
 public:
  std::optional<std::vector<ServerKey>> ServerKeys(std::wstring_view) override { return std::nullopt; }
};

// The control's dispatch ids.
namespace flash_dispid {
inline constexpr std::int32_t kFlashVersion = 0x84;
inline constexpr std::int32_t kBGColor = 0x8C;
inline constexpr std::int32_t kSetVariable = 0x97;
inline constexpr std::int32_t kMovie = 0x66;
inline constexpr std::int32_t kPlay = 0x70;
}  // namespace flash_dispid

// A control that did not answer a call.
class FlashControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using WindowProcedure = std::function<std::intptr_t(std::uint32_t, std::uintptr_t, std::intptr_t)>;

// The Flash player control in a child window, driven through its dispatch
// ids. No such control exists on Linux; tests give fakes.
class FlashControl {
 public:
  enum class Call { kMethod, kPropertyPut };
  virtual ~FlashControl() = default;
  virtual bool CreateControl(const platform::ui::Rect& rect, platform::ui::WindowHandle parent, int id) = 0;
  // The method's result (0 for a property); FlashControlError when the control does not answer.
  virtual std::int32_t Invoke(std::int32_t dispid, Call call, const std::vector<std::wstring>& arguments) = 0;
  // 0 while it has no window.
  virtual platform::ui::WindowHandle Handle() const = 0;
  virtual GtkWidget* Widget() const = 0;
  virtual void MoveWindow(const platform::ui::Rect& rect, bool repaint) = 0;
  virtual void DestroyWindow() = 0;
  virtual WindowProcedure Procedure() const = 0;
  virtual void SetProcedure(WindowProcedure procedure) = 0;
};

// The path a class's server is registered with, from its first
// "InprocServer32", "LocalServer" or "LocalServer32" subkey holding text; a
// short-name command line (one with a tilde) loses its arguments from the
// first '/'. At most 260 characters.
bool GetComServerPath(FlashClassRegistry& registry, std::wstring_view clsid, std::wstring& path);
// The file's version words; 0 (success) or the system's error number.
std::uint32_t GetFileVersion(const std::wstring& path, std::uint32_t& most_significant,
                             std::uint32_t& least_significant);
// A Flash player of version 8 or later is registered.
bool IsFlashAvailable(FlashClassRegistry& registry);
// Makes the control's window when Flash is available and the control
// answers, and keeps its context menu away; false otherwise (the window, if
// made, is gone again).
bool CreateFlashControl(FlashControl& control, const platform::ui::Rect& rect, platform::ui::WindowHandle parent,
                        int id, FlashClassRegistry& registry);
// The procedure of a Flash control's window: the right button never reaches
// the control; when the window goes its own procedure comes back.
std::intptr_t FlashWindowProc(platform::ui::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam);
// The windows whose procedure the Flash host replaced.
std::size_t FlashSubclassCount();

// The control of a Flash widget element, kept in the kit's data of the
// element (never in its attribute text).
std::shared_ptr<FlashControl> GetFlashControl(const platform::htmlkit::Element& element);
void SetFlashControl(const platform::htmlkit::Element& element, std::shared_ptr<FlashControl> control);

// Gives the Flash widgets "flash1" and "flash2" under the element (the root
// when none) their place, colour, movie and files, and starts them.
void SetUpFlashMovies(QvHtm_Base& host, const platform::htmlkit::Element& element);
