#pragma once

#include <cstdint>
#include <memory>

// Windows of the client's user interface and the messages between them. A
// window is known by a handle; a message is a number with two parameters and
// keeps the number the system gives it (WM_CREATE is 1, WM_APP 0x8000).
// Sending calls the window's procedure at once; posting queues the call on
// the GLib main loop of the UI thread, from any thread. A handle is never
// reused: a message posted to a window that is gone by the time it runs is
// dropped, as is one posted to no window (handle 0).
namespace platform::ui {

using WindowHandle = std::uintptr_t;

namespace message {
inline constexpr std::uint32_t kCreate = 0x0001;
inline constexpr std::uint32_t kDestroy = 0x0002;
inline constexpr std::uint32_t kMove = 0x0003;
inline constexpr std::uint32_t kSize = 0x0005;
inline constexpr std::uint32_t kActivate = 0x0006;
inline constexpr std::uint32_t kSetFocus = 0x0007;
inline constexpr std::uint32_t kKillFocus = 0x0008;
inline constexpr std::uint32_t kEnable = 0x000A;
inline constexpr std::uint32_t kClose = 0x0010;
inline constexpr std::uint32_t kEraseBackground = 0x0014;
inline constexpr std::uint32_t kEndSession = 0x0016;
inline constexpr std::uint32_t kGetMinMaxInfo = 0x0024;
inline constexpr std::uint32_t kWindowPosChanged = 0x0047;
inline constexpr std::uint32_t kNcHitTest = 0x0084;
inline constexpr std::uint32_t kNcLButtonDblClk = 0x00A3;
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kSysKeyDown = 0x0104;
inline constexpr std::uint32_t kCommand = 0x0111;
inline constexpr std::uint32_t kSysCommand = 0x0112;
inline constexpr std::uint32_t kTimer = 0x0113;
inline constexpr std::uint32_t kRightButtonDown = 0x0204;
inline constexpr std::uint32_t kCaptureChanged = 0x0215;
inline constexpr std::uint32_t kUser = 0x0400;
inline constexpr std::uint32_t kApp = 0x8000;
}  // namespace message

// WM_ACTIVATE's wParam.
inline constexpr std::uintptr_t kWaInactive = 0;
inline constexpr std::uintptr_t kWaActive = 1;

// WM_NCHITTEST answers.
namespace hit {
inline constexpr std::intptr_t kNowhere = 0;
inline constexpr std::intptr_t kClient = 1;
inline constexpr std::intptr_t kCaption = 2;
inline constexpr std::intptr_t kLeft = 10;
inline constexpr std::intptr_t kRight = 11;
inline constexpr std::intptr_t kTop = 12;
inline constexpr std::intptr_t kTopLeft = 13;
inline constexpr std::intptr_t kTopRight = 14;
inline constexpr std::intptr_t kBottom = 15;
inline constexpr std::intptr_t kBottomLeft = 16;
inline constexpr std::intptr_t kBottomRight = 17;
}  // namespace hit

// WM_NCHITTEST's lParam: screen x in the low 16 bits, y in the high 16 (signed).
inline constexpr std::intptr_t MakePointParam(int x, int y) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                                    (static_cast<std::uint32_t>(x) & 0xFFFF));
}
inline constexpr int PointParamX(std::intptr_t param) { return static_cast<std::int16_t>(param & 0xFFFF); }
inline constexpr int PointParamY(std::intptr_t param) { return static_cast<std::int16_t>((param >> 16) & 0xFFFF); }

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

// UI thread only: a handle for a target until it is unregistered.
WindowHandle RegisterTarget(MessageTarget& target);
void UnregisterTarget(WindowHandle handle);
MessageTarget* TargetOf(WindowHandle handle);

// The procedure's answer; 0 when the handle names no window.
std::intptr_t SendMessage(WindowHandle handle, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
// Any thread. False only when the queue could not take the call.
bool PostMessage(WindowHandle handle, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// A heap payload that travels with a posted message: the procedure finds its
// address in wParam. The post owns it: it is freed once the procedure has
// run, or with the message when that is dropped (its window gone, the loop
// ended), so no receiver frees it and none leaks.
using MessagePayload = std::unique_ptr<void, void (*)(void*)>;
template <typename Payload>
MessagePayload MakeMessagePayload(std::unique_ptr<Payload> payload) {
  return MessagePayload(payload.release(), [](void* data) { delete static_cast<Payload*>(data); });
}
// Any thread. False only when the queue could not take the call (the payload
// is freed then too).
bool PostMessage(WindowHandle handle, std::uint32_t message, MessagePayload payload, std::intptr_t lparam);

// Runs the main loop's pending work without waiting (tests without a display).
void RunPendingMessages();

// The UI thread's message loop. PostQuitMessage (any thread) queues the quit
// message behind what was posted before it; PumpMessage waits for and runs
// the next piece of work (a posted message, an input event, a timer) and
// answers false once the quit message came, with its code in QuitExitCode.
void PostQuitMessage(int exit_code);
bool PumpMessage();
int QuitExitCode();
// The quit message came and the main loop has not taken it yet: a modal
// run ends on it (UI thread).
bool QuitPosted();

}  // namespace platform::ui
