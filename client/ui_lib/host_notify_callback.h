#pragma once

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/gtk/html_view.h"

class QvHtm_Base;

// The kit's notifications to a host: resource requests, loaded and complete
// documents, behaviors, and the child windows of widget elements, each routed
// to the host operation that answers it.
class HostNotifyCallback final : public platform::htmlkit::DocumentHost, public platform::htmlkit::WidgetHost {
 public:
  explicit HostNotifyCallback(QvHtm_Base& host) : host_(host) {}

  platform::htmlkit::LoadResult OnLoadData(platform::htmlkit::Document& document,
                                           const platform::htmlkit::LoadRequest& request) override;
  void OnDataLoaded(platform::htmlkit::Document& document, const platform::htmlkit::LoadRequest& request) override;
  void OnDocumentLoaded(platform::htmlkit::Document& document, const platform::htmlkit::Element& root) override;
  void OnDocumentComplete(platform::htmlkit::Document& document, const platform::htmlkit::Element& root) override;
  std::shared_ptr<platform::htmlkit::EventHandler> OnAttachBehavior(const platform::htmlkit::Element& element,
                                                                    std::string_view name) override;
  std::string DefaultBehavior(const platform::htmlkit::Element& element) override;

  GtkWidget* OnCreateControl(const platform::htmlkit::Element& element) override;
  void OnControlCreated(const platform::htmlkit::Element& element, GtkWidget* widget) override;
  void OnDestroyControl(const platform::htmlkit::Element& element, GtkWidget* widget) override;

 private:
  QvHtm_Base& host_;
};
