/*
 * Passes the kit's callbacks on to the one host it was built with, on the calling thread and
 * without keeping anything itself. Answers such as load results and event handlers go back to the
 * kit as the host gave them. The host is held by reference, so it must outlive this object.
 */
#include "client/ui_lib/host_notify_callback.h"

#include "client/ui_lib/qv_htm_base.h"

using platform::htmlkit::Document;
using platform::htmlkit::Element;
using platform::htmlkit::LoadRequest;

platform::htmlkit::LoadResult HostNotifyCallback::OnLoadData(Document& document, const LoadRequest& request) {
  return host_.OnLoadData(document, request);
}

void HostNotifyCallback::OnDataLoaded(Document& document, const LoadRequest& request) {
  host_.OnDataLoaded(document, request);
}

void HostNotifyCallback::OnDocumentLoaded(Document&, const Element& root) { host_.OnDocumentLoaded(root); }

void HostNotifyCallback::OnDocumentComplete(Document&, const Element& root) { host_.OnDocumentComplete(root); }

std::shared_ptr<platform::htmlkit::EventHandler> HostNotifyCallback::OnAttachBehavior(const Element& element,
                                                                                      std::string_view name) {
  return host_.OnAttachBehavior(element, name);
}

// Asked of the class and not of host_, so the answer cannot depend on which host is attached.
std::string HostNotifyCallback::DefaultBehavior(const Element& element) { return QvHtm_Base::DefaultBehavior(element); }

// The kit takes a bare widget, so only that member of the host's result is handed on.
GtkWidget* HostNotifyCallback::OnCreateControl(const Element& element) { return host_.OnCreateControl(element).widget; }

void HostNotifyCallback::OnControlCreated(const Element& element, GtkWidget* widget) {
  host_.OnControlCreated(element, widget);
}

void HostNotifyCallback::OnDestroyControl(const Element& element, GtkWidget* widget) {
  host_.OnDestroyControl(element, widget);
}
