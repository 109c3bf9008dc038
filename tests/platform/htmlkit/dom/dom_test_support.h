#pragma once

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/virtual_clock.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::htmlkit::testing {

// A kit on virtual time and a document loaded from markup.
struct DomFixture {
  explicit DomFixture(DocumentOrigin origin = {}) : document(std::make_unique<Document>(kit, std::move(origin))) {}

  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  std::shared_ptr<Kit> kit = std::make_shared<Kit>(clock);
  std::unique_ptr<Document> document;

  Element Load(std::string_view html) {
    document->LoadHtml(html);
    return document->Root();
  }
  Element ById(std::string_view id) const { return document->Root().SelectFirstIntoFrames("#" + std::string(id)); }
};

// Takes https requests and answers them when the test says so.
class QueuedFetcher : public Fetcher {
 public:
  bool Fetch(Document& document, std::uint64_t id, const LoadRequest& request) override {
    if (!request.url.starts_with("https:")) return false;
    started.push_back({&document, id, request.url});
    return true;
  }
  struct Started {
    Document* document;
    std::uint64_t id;
    std::string url;
  };
  std::vector<Started> started;
};

// The ids (or tags, for elements without one) of the elements, joined by ' '.
inline std::string Names(const std::vector<Element>& elements) {
  std::string names;
  for (const auto& element : elements) {
    if (!names.empty()) names += ' ';
    names += element.AttributeOr("id", element.Tag());
  }
  return names;
}

}  // namespace platform::htmlkit::testing
