#pragma once

#include "platform/htmlkit/dom/events.h"

#include <memory>
#include <string>
#include <string_view>

class QvHtm_Command;

// A behavior the application offers to pages by name (CSS "behavior").
class QvBehavior {
 public:
  explicit QvBehavior(std::string name) : name_(std::move(name)) {}
  virtual ~QvBehavior() = default;
  QvBehavior(const QvBehavior&) = delete;
  QvBehavior& operator=(const QvBehavior&) = delete;

  const std::string& Name() const noexcept { return name_; }
  // The handler for an element: a plain behavior answers one shared handler,
  // a factory a new one per element.
  virtual std::shared_ptr<platform::htmlkit::EventHandler> Attach(const platform::htmlkit::Element& element) = 0;
  // A "behavior:<name>:..." command for the root of the element's window.
  virtual bool OnCommand(QvHtm_Command& /*command*/, const platform::htmlkit::Element& /*root*/) { return false; }

 private:
  std::string name_;
};

// "QvBehav_IAccFactory": never attached itself; each element that names it
// gets a new accessible behavior of its own (QvBehav_IAccessible).
class AccessibleFactoryBehavior final : public QvBehavior {
 public:
  AccessibleFactoryBehavior() : QvBehavior("QvBehav_IAccFactory") {}
  std::shared_ptr<platform::htmlkit::EventHandler> Attach(const platform::htmlkit::Element& element) override;
};
