/*
 * Finds the style sheets, pictures and frames a subtree names, asks for each, and puts the bytes
 * that come back to use. A request is offered to the host, then to the kit's data loader, then to
 * the fetcher, and stays in open_requests_ until it is finished. Bytes can arrive during the
 * host's callback or later through DataReady or CompleteRequest; each way leads to ApplyData.
 * Closing a request also checks whether the document is complete. Callbacks can change the list or
 * replace the document, so requests are found again by id.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/dom/url.h"

#include <algorithm>

namespace platform::htmlkit {

using detail::Node;

namespace {

// Frames inside frames are loaded this many levels deep and no deeper.
constexpr int kMaxFrameDepth = 4;

bool IsStyleSheetLink(const Node& node) {
  if (node.tag != "link") return false;
  const std::string* rel = node.Attribute("rel");
  return rel != nullptr && *rel == "stylesheet" && node.Attribute("href") != nullptr;
}

}  // namespace

// Host and fetcher come from the top document, so a frame at any depth shares them.
DocumentHost* Document::Host() const noexcept { return Top().host_; }
Fetcher* Document::GetFetcher() const noexcept { return Top().fetcher_; }

void Document::RequestResourcesOf(detail::Node& subtree) {
  // Nodes are gathered with shared ownership before anything is requested, because a request runs
  // host code that may change the tree during the walk.
  std::vector<std::shared_ptr<Node>> wanted;
  std::vector<Node*> stack{&subtree};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (IsStyleSheetLink(*node) || (node->tag == "img" && node->Attribute("src") != nullptr) ||
        (node->tag == "frame" && node->Attribute("src") != nullptr)) {
      wanted.push_back(node->shared_from_this());
    }
    // What hangs below a loaded frame belongs to the frame's own document, so the walk stops here.
    if (node->frame) continue;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      if ((*it)->IsElement()) stack.push_back(it->get());
    }
  }
  for (const auto& node : wanted) {
    // An earlier request in this loop may have led to this node being removed.
    if (node->document != this) continue;
    const Element element(node);
    if (node->tag == "link") {
      const std::string* media = node->Attribute("media");
      if (media == nullptr || MediaAppliesToScreen(*media))
        RequestData(element, *node->Attribute("href"), DataKind::kStyle);
    } else if (node->tag == "img") {
      RequestData(element, *node->Attribute("src"), DataKind::kImage);
    } else {
      RequestData(element, *node->Attribute("src"), DataKind::kHtml);
    }
  }
}

void Document::RequestData(const Element& element, std::string_view url, DataKind kind) {
  if (url.empty() || detached_) return;
  if (kind == DataKind::kHtml && frame_depth_ >= kMaxFrameDepth) return;
  std::string absolute = ResolveUrl(base_url_, url);
  // A picture is kept by its URL: one here or on its way serves whoever asks again.
  if (kind == DataKind::kImage && (images_.contains(absolute) || IsImageOnItsWay(absolute))) return;
  // Comes after the duplicate test, so a picture already held or on its way is not counted again.
  if (!CountLoad(kind)) return;
  // Host, loader and fetcher may all drop this document while it is still working; this holds it
  // until the method returns.
  const auto keep = KeepAlive();
  OpenRequest open;
  open.id = next_request_id_++;
  open.request = LoadRequest{std::move(absolute), kind, element};
  open_requests_.push_back(open);
  const std::uint64_t id = open.id;

  // The host may cause another request from inside its callback, so the outer one's state is saved
  // and put back. answering_ points at a local and must not outlive this call.
  const OpenRequest* previous = answering_;
  const bool previous_answered = answered_;
  answering_ = &open;
  answered_ = false;
  LoadResult result = LoadResult::kOk;
  if (DocumentHost* host = Host()) result = host->OnLoadData(*this, open.request);
  const bool answered = answered_;
  answering_ = previous;
  answered_ = previous_answered;

  const auto still_open = [this, id] {
    return std::any_of(open_requests_.begin(), open_requests_.end(),
                       [id](const auto& entry) { return entry.id == id; });
  };
  if (!still_open()) return;  // the document was replaced meanwhile
  // An answer given during the callback was already applied by DataReady, and a discarded load has
  // nothing to apply, so the entry is just closed.
  if (answered || result == LoadResult::kDiscard) {
    FinishRequest(id);
    return;
  }
  if (const auto& loader = kit_->GetDataLoader()) {
    if (auto data = loader(open.request.url, kind)) {
      ApplyData(open.request, *data, DocumentOrigin::Kind::kProgram);
      if (DocumentHost* host = Host()) host->OnDataLoaded(*this, open.request);
      // OnDataLoaded may itself have led to the request being closed or the document replaced.
      if (still_open()) FinishRequest(id);
      return;
    }
  }
  Fetcher* fetcher = GetFetcher();
  // When the fetcher takes the request, the entry stays open until CompleteRequest brings its id
  // back. It is looked up by id because the list may have changed during the call.
  if (fetcher != nullptr && fetcher->Fetch(*this, id, open.request)) {
    for (auto& entry : open_requests_) {
      if (entry.id == id) entry.waiting_for_fetcher = true;
    }
    return;
  }
  FinishRequest(id);  // nobody loads it
}

// The url must equal the absolute one in the request, as it is not resolved here. During the
// host's callback the bytes go to the request being asked about, and RequestData closes it
// afterwards; otherwise the first open request with that url is served and closed here.
bool Document::DataReady(std::string_view url, std::string_view bytes) {
  if (detached_) return false;
  const auto keep = KeepAlive();
  if (answering_ != nullptr && answering_->request.url == url) {
    const LoadRequest request = answering_->request;
    answered_ = true;
    ApplyData(request, bytes, DocumentOrigin::Kind::kProgram);
    return true;
  }
  const auto found = std::find_if(open_requests_.begin(), open_requests_.end(),
                                  [url](const OpenRequest& entry) { return entry.request.url == url; });
  if (found == open_requests_.end()) return false;
  // A copy, since applying the data may change open_requests_ and leave the iterator dangling.
  const OpenRequest open = *found;
  ApplyData(open.request, bytes, DocumentOrigin::Kind::kProgram);
  if (DocumentHost* host = Host()) host->OnDataLoaded(*this, open.request);
  FinishRequest(open.id);
  return true;
}

// Without bytes nothing is applied, but the request is still closed, so a failed load does not
// hold up completion. An id that is no longer open is ignored, which covers answers that come
// after the request is gone.
void Document::CompleteRequest(std::uint64_t request_id, std::optional<std::string> bytes) {
  const auto keep = KeepAlive();
  const auto found = std::find_if(open_requests_.begin(), open_requests_.end(),
                                  [request_id](const OpenRequest& entry) { return entry.id == request_id; });
  if (found == open_requests_.end()) return;
  const OpenRequest open = *found;
  if (bytes) {
    ApplyData(open.request, *bytes, DocumentOrigin::Kind::kRemote);
    if (DocumentHost* host = Host()) host->OnDataLoaded(*this, open.request);
  }
  FinishRequest(request_id);
}

void Document::ApplyData(const LoadRequest& request, std::string_view bytes, DocumentOrigin::Kind source) {
  switch (request.kind) {
    case DataKind::kHtml:
      // The frame element may have left this document while its page was loading; the bytes are
      // then dropped.
      if (request.element.GetDocument() == this && request.element.Tag() == "frame") {
        LoadFrame(request.element, bytes, DocumentOrigin{source, request.url});
      }
      break;
    case DataKind::kStyle: AddStyleSheet(bytes, request.url, {}); break;
    case DataKind::kImage:
      images_.insert_or_assign(request.url, std::string(bytes));
      MarkChanged();
      break;
    case DataKind::kCursor: break;
  }
}

void Document::FinishRequest(std::uint64_t id) {
  std::erase_if(open_requests_, [id](const OpenRequest& entry) { return entry.id == id; });
  CheckComplete();
}

void Document::CheckComplete() {
  if (!IsComplete() || complete_reported_) return;
  // Set before the host is called, so that a further check from inside the callback does not
  // report twice.
  complete_reported_ = true;
  if (DocumentHost* host = Host()) host->OnDocumentComplete(*this, Root());
}

bool Document::IsImageOnItsWay(std::string_view absolute_url) const {
  return std::any_of(open_requests_.begin(), open_requests_.end(), [absolute_url](const OpenRequest& entry) {
    return entry.request.kind == DataKind::kImage && entry.request.url == absolute_url;
  });
}

// Resolves the url against the base first, so a relative one as written in the page matches too.
bool Document::IsRequestOpen(std::string_view url) const {
  const std::string absolute = ResolveUrl(base_url_, url);
  return std::any_of(open_requests_.begin(), open_requests_.end(),
                     [&absolute](const OpenRequest& entry) { return entry.request.url == absolute; });
}

// Looks the url up as given, while pictures are stored under absolute ones. The pointer leads into
// images_, so copy the bytes before anything that may replace them.
const std::string* Document::ImageData(std::string_view url) const {
  const auto found = images_.find(url);
  return found != images_.end() ? &found->second : nullptr;
}

bool Document::LoadFrame(const Element& frame, std::string_view html, DocumentOrigin origin) {
  Node* node = frame.Raw();
  // The depth is tested here as well as in RequestData, because a frame can be filled without a
  // request: a document at depth 3 may load one, at depth 4 it may not.
  if (detached_ || node == nullptr || node->document != this || node->tag != "frame" ||
      frame_depth_ >= kMaxFrameDepth) {
    return false;
  }
  // Whatever a remote document loads is remote, whatever its scheme.
  if (origin_.kind == DocumentOrigin::Kind::kRemote) origin.kind = DocumentOrigin::Kind::kRemote;
  if (node->frame) DropFrameDocument(*node);
  const std::shared_ptr<Document> document(new Document(kit_, std::move(origin), this, node->weak_from_this(), uids_));
  // Attached before its HTML is loaded, so code that runs during the load finds the new document
  // in its place. The local pointer keeps it alive should that code replace it.
  node->frame = document;
  MarkChanged();
  document->LoadHtml(html);
  return true;
}

}  // namespace platform::htmlkit
