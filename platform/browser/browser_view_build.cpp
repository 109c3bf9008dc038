#include "platform/browser/browser_context.h"
#include "platform/browser/browser_view.h"
#include "platform/browser/browser_view_signals.h"
#include "platform/browser/page_scripts.h"

#include <webkit2/webkit2.h>

namespace platform::browser {

void BrowserView::Build(BrowserView* opener) {
  if (opener != nullptr) {
    // The engine runs a pop-up's pages with its opener's content manager
    // (content filter, page scripts, message handler) whatever the view is
    // given: the view names that one, and its settings.
    manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(opener->manager_));
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener->view_,
                                                           "settings", webkit_web_view_get_settings(opener->view_),
                                                           "user-content-manager", manager_, nullptr)));
    filter_ready_ = opener->filter_ready_;
    program_pages_only_ = opener->program_pages_only_;
  } else {
    manager_ = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, context_.Settings().user_agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // Drawn from the engine's backing store: its accelerated (DMA-BUF) renderer
    // leaves what another window uncovered blank on X11 without a compositor.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A page shown again from the page cache would call at once under the
    // number of its first showing, and its calls would be dropped: Back and
    // Forward load pages anew, and each is named before it calls.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    view_ = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.Context(), "user-content-manager",
                                       manager_, "settings", settings, nullptr)));
    g_object_unref(settings);
    AddPageScripts();
    if (WebKitUserContentFilter* filter = context_.Filter()) {
      webkit_user_content_manager_add_filter(manager_, filter);
      filter_ready_ = true;
    } else if (context_.FilterFailed()) {
      filter_ready_ = true;
      program_pages_only_ = true;
    }
  }
  g_object_set_data(G_OBJECT(view_), "WndPtr", this);
  window_ = platform::ui::RegisterTarget(*this);
  // Nothing can be dragged into a page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  BrowserViewSignals::Connect(*this);
  if (opener != nullptr) {
    popup_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener->view_));
    if (GTK_IS_WINDOW(top)) gtk_window_set_transient_for(GTK_WINDOW(popup_window_), GTK_WINDOW(top));
    gtk_window_set_default_size(GTK_WINDOW(popup_window_), 640, 480);
    gtk_container_add(GTK_CONTAINER(popup_window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
  }
}

void BrowserView::AddPageScripts() {
  for (const ScriptExtension& extension : context_.Extensions()) {
    const std::string code = WrapExtension(extension, id_);
    WebKitUserScript* script = webkit_user_script_new(code.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
  }
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(RelayScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, relay);
  webkit_user_script_unref(relay);
  WebKitUserScript* keys =
      webkit_user_script_new_for_world(SpaceKeyScript().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeysWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, keys);
  webkit_user_script_unref(keys);
  BrowserViewSignals::ConnectMessages(*this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kBridgeHandler, kBridgeWorld);
}

}  // namespace platform::browser
