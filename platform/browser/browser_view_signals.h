#pragma once

namespace platform::browser {

class BrowserView;

// The WebKit signals of a view, turned into calls of its client.
struct BrowserViewSignals {
  static void Connect(BrowserView& view);
  // The bridge's message handler (a main view's content manager).
  static void ConnectMessages(BrowserView& view);
};

}  // namespace platform::browser
