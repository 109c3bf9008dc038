#pragma once

#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/css_rules.h"
#include "platform/htmlkit/dom/document_budget.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/dom/events.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit {

class Kit;

namespace detail {
struct Node;
struct UidRegistry;
struct TimerEntry;
}  // namespace detail

// Where a document's markup came from, for the host's policy on what a
// document may do.
struct DocumentOrigin {
  enum class Kind {
    kProgram,  // the program's own resources (or markup it handed over)
    kRemote,   // loaded by the kit from the network
  };
  Kind kind = Kind::kProgram;
  std::string url;
};

struct LoadRequest {
  std::string url;  // made absolute against the document's base URL
  DataKind kind = DataKind::kHtml;
  Element element;  // the frame, image or link it is for; may be null
};

// The notifications of a window's documents to their host (the program's
// window object). Every call runs on the thread that uses the document.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  // A resource is needed: answer with Document::DataReady (during the call)
  // and kOk, or kDiscard to leave it out, or kOk alone to let the kit load it.
  virtual LoadResult OnLoadData(Document& /*document*/, const LoadRequest& /*request*/) { return LoadResult::kOk; }
  virtual void OnDataLoaded(Document& /*document*/, const LoadRequest& /*request*/) {}
  // A document's markup is parsed (root: its root element).
  virtual void OnDocumentLoaded(Document& /*document*/, const Element& /*root*/) {}
  // A document and every resource it asked for have arrived.
  virtual void OnDocumentComplete(Document& /*document*/, const Element& /*root*/) {}
  // A style names a behavior; null lets the kit use its own of that name.
  virtual std::shared_ptr<EventHandler> OnAttachBehavior(const Element& /*element*/, std::string_view /*name*/) {
    return nullptr;
  }
  // No style names a behavior for the element (not even "none"): the one the
  // host's pages mean it to have; empty for none.
  virtual std::string DefaultBehavior(const Element& /*element*/) { return {}; }
};

// Loads what neither the host nor the program's data loader supplied. The
// load layer installs one; without it such requests stay unanswered.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // False when the kit does not load such a URL. Otherwise the answer comes
  // later through Document::CompleteRequest on the document's thread.
  virtual bool Fetch(Document& document, std::uint64_t request_id, const LoadRequest& request) = 0;
  // The document goes away: drop what was started for it.
  virtual void Forget(const Document& /*document*/) {}
};

struct StyleSheetText {
  std::string text;
  std::string base_url;
};

struct PopupInfo {
  Element popup;
  Element anchor;
  int placement = kPopupBelowAnchor;
};

// One HTML document: the window's own or the document shown by a frame. No
// state is shared with other windows; the owner serialises access (one thread
// at a time). A frame document that its frame lets go while it is telling the
// host or a handler something lives on until that call returns, detached: it
// reaches no host and loads nothing more.
class Document : public std::enable_shared_from_this<Document> {
 public:
  // An empty document (html, head, body).
  Document(std::shared_ptr<const Kit> kit, DocumentOrigin origin);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Kit& GetKit() const noexcept { return *kit_; }
  const std::shared_ptr<const Kit>& SharedKit() const noexcept { return kit_; }
  const DocumentOrigin& Origin() const noexcept { return origin_; }
  // What the document may cost: the program's budget or the network's, by origin.
  const DocumentBudget& Budget() const noexcept;
  std::size_t ElementCount() const noexcept { return element_count_; }
  const std::string& BaseUrl() const noexcept { return base_url_; }
  void SetBaseUrl(std::string url) { base_url_ = std::move(url); }

  // Replaces the whole document with the parsed markup, then asks for its
  // style sheets, images and frame documents and tells the host.
  void LoadHtml(std::string_view html);

  Element Root() const;
  Element Body() const;  // the first body element
  // Searches this document and the documents of its frames.
  Element FindByUid(std::uint32_t uid) const;
  // A new element of this document, not yet in the tree.
  Element CreateElement(std::string_view tag, std::string_view text = {});

  // The frame that shows this document; null for a window's own document.
  Element FrameElement() const;
  Document& Top() noexcept;
  const Document& Top() const noexcept;
  int FrameDepth() const noexcept { return frame_depth_; }
  // The frame documents below this one (direct children only).
  std::vector<Document*> FrameDocuments() const;

  // ---- host and loading (document_loading.cpp) ----
  void SetHost(DocumentHost* host) noexcept { host_ = host; }
  DocumentHost* Host() const noexcept;
  void SetFetcher(Fetcher* fetcher) noexcept { fetcher_ = fetcher; }
  Fetcher* GetFetcher() const noexcept;
  // Asks for a resource for an element (a frame's document, an image, a
  // style sheet); the URL is made absolute against the base URL.
  void RequestData(const Element& element, std::string_view url, DataKind kind);
  // Data for a URL the document asked for: during the host's OnLoadData or
  // for a request still open. False when no request waits for that URL.
  bool DataReady(std::string_view url, std::string_view bytes);
  // The end of a load the fetcher started: the data, or nullopt on failure.
  void CompleteRequest(std::uint64_t request_id, std::optional<std::string> bytes);
  bool IsComplete() const noexcept { return loaded_ && open_requests_.empty(); }
  // A request for the URL (made absolute) is still waiting for its answer.
  bool IsRequestOpen(std::string_view url) const;
  const std::string* ImageData(std::string_view url) const;
  // Loads markup into a frame element of this document as its document. The
  // frame of a remote document is remote whatever the origin given.
  bool LoadFrame(const Element& frame, std::string_view html, DocumentOrigin origin);

  // ---- style sheets (document_style.cpp) ----
  // Adds a page style sheet (after the ones of the markup). False when it is
  // left out: its media is not the screen, or it is not UTF-8 text without NUL.
  bool AddStyleSheet(std::string_view css, std::string_view base_url, std::string_view media = "screen");
  // The page's style sheets in order: <style> elements, then added and loaded ones.
  std::vector<StyleSheetText> PageStyleSheets() const;
  std::optional<std::string> ComputedStyle(const detail::Node& node, std::string_view property) const;

  // ---- changes ----
  // Grows with every change of the tree, attributes, states, styles or data.
  std::uint64_t Version() const noexcept { return version_; }
  // Called (on the top document) after changes; the view repaints from it.
  void SetChangeCallback(std::function<void()> callback) { change_callback_ = std::move(callback); }
  // Brings behaviors in line with the styles, here and in frame documents.
  void Update();
  void MarkChanged();
  // Asks the owner to repaint without a change of the document (scrolling).
  void RequestRepaint();

  // ---- events (document_events.cpp) ----
  bool DispatchBehaviorEvent(BehaviorEvent& event);
  bool DispatchMouse(MouseEvent& event);
  bool DispatchKey(KeyEvent& event);
  bool DispatchFocus(FocusEvent& event);
  bool DispatchDraw(const Element& element, DrawEvent& event);
  std::optional<Value> DispatchScriptCall(const Element& element, ScriptCall& call);
  bool DispatchMethod(const Element& element, BehaviorMethod& method);
  void PostEvent(BehaviorEvent event);
  // Runs the posted events; true when there were any.
  bool ProcessPostedEvents();
  bool HasPostedEvents() const noexcept { return !Top().posted_.empty(); }
  // A handler for every event of the window (after the root when bubbling).
  void AttachWindowHandler(std::shared_ptr<EventHandler> handler);
  void DetachWindowHandler(const EventHandler* handler);
  // Called when posted events or timers wait, so the owner's loop can run them.
  void SetWakeCallback(std::function<void()> callback) { wake_callback_ = std::move(callback); }

  // ---- focus (document_focus.cpp) ----
  Element FocusElement() const;
  // Moves the focus (FOCUS_LOST to the old element, FOCUS_GOT to the new);
  // a null element clears it. False when the element cannot take it.
  bool SetFocus(const Element& element, bool by_keyboard = false);
  bool IsFocusable(const Element& element) const;
  // Enabled, visible focusable elements in document order, frames included.
  std::vector<Element> TabStops() const;
  Element NextTabStop(const Element& from, bool backwards) const;

  // ---- popups (document_popups.cpp) ----
  bool ShowPopup(const Element& popup, const Element& anchor, int placement = kPopupBelowAnchor);
  bool HidePopup(const Element& popup);
  std::vector<PopupInfo> Popups() const;

  // ---- timers (document_timers.cpp) ----
  void SetTimer(const Element& element, std::chrono::milliseconds period, std::uintptr_t id);
  // When the next timer is due on the kit's clock; nullopt without timers.
  std::optional<std::chrono::milliseconds> NextTimerDue() const;
  // Runs the timers that are due now; true when any ran.
  bool FireDueTimers();

  // ---- pictures (document_budget.cpp) ----
  // What the next picture of this document may take decoded, in bytes: what
  // is left of the budget of the outermost document from the network above
  // (or at) this one, else of this one's.
  std::size_t PictureBytesLeft() const;
  // The same for the pixels its decoder may produce.
  std::size_t PictureWorkLeft() const;
  // A picture decoded (`bytes` kept, `work` done), or cut at the budget's
  // size, work or formats (BudgetCap bits, each reported once per load).
  void SpendPicture(std::size_t bytes, std::size_t work, std::uint32_t cut = 0);

  // Internal to the kit: nodes use these to keep the document's indexes.
  void Adopt(detail::Node& node);
  void Release(detail::Node& node);
  // Reports the caps (BudgetCap bits) the document met, each once per load.
  void ReportCuts(std::uint32_t cuts) const;
  detail::Node* RootNode() const noexcept { return root_.get(); }

 private:
  friend class Element;
  struct OpenRequest {
    std::uint64_t id = 0;
    LoadRequest request;
    bool waiting_for_fetcher = false;
  };

  Document(std::shared_ptr<const Kit> kit, DocumentOrigin origin, Document* parent, std::weak_ptr<detail::Node> frame,
           std::shared_ptr<detail::UidRegistry> uids);

  // Holds this document while it calls out: null for a document the kit does
  // not own (a window's own), which no frame can let go.
  std::shared_ptr<Document> KeepAlive() { return weak_from_this().lock(); }
  // The frame element lets its document go (see the class comment).
  void DropFrameDocument(detail::Node& frame);
  void Detach();
  std::vector<std::shared_ptr<Document>> FrameDocumentsHeld() const;
  void ReplaceRoot(std::shared_ptr<detail::Node> root);
  void RequestResourcesOf(detail::Node& subtree);
  bool IsImageOnItsWay(std::string_view absolute_url) const;
  // False when the budget of the document from the network above (or at)
  // this one leaves no room for one more request of that kind.
  bool CountLoad(DataKind kind);
  // The document whose budget pays for this one's loads and pictures.
  const Document& Payer() const;
  Document& Payer();
  void ApplyData(const LoadRequest& request, std::string_view bytes, DocumentOrigin::Kind source);
  void FinishRequest(std::uint64_t id);
  void CheckComplete();
  void UpdateBehaviors();
  void UpdateBehaviorsOf(detail::Node& node);
  const std::vector<StyleRule>& PageRules() const;
  template <typename Call>
  bool DispatchAlongPath(const std::shared_ptr<detail::Node>& target, std::uint32_t group_bit, std::uint32_t& code,
                         Call call);
  void Wake();

  std::shared_ptr<const Kit> kit_;
  DocumentOrigin origin_;
  std::string base_url_;
  Document* parent_ = nullptr;
  std::weak_ptr<detail::Node> frame_;
  int frame_depth_ = 0;
  bool detached_ = false;
  std::shared_ptr<detail::UidRegistry> uids_;
  std::shared_ptr<detail::Node> root_;
  std::size_t element_count_ = 0;
  mutable std::uint32_t reported_cuts_ = 0;
  std::size_t loads_ = 0;  // asked for since the markup was loaded, frames' requests included
  std::size_t frame_loads_ = 0;
  std::size_t picture_bytes_ = 0;  // decoded since the markup was loaded, frames' pictures included
  std::size_t picture_work_ = 0;   // the same in pixels produced

  DocumentHost* host_ = nullptr;
  Fetcher* fetcher_ = nullptr;
  std::vector<OpenRequest> open_requests_;
  std::uint64_t next_request_id_ = 1;
  const OpenRequest* answering_ = nullptr;  // the request in the host's OnLoadData
  bool answered_ = false;
  bool loaded_ = false;
  bool complete_reported_ = false;
  std::map<std::string, std::string, std::less<>> images_;

  std::vector<StyleSheetText> added_sheets_;
  mutable std::uint64_t page_rules_version_ = ~std::uint64_t{0};
  mutable std::vector<StyleRule> page_rules_;
  mutable std::string page_css_text_;

  std::uint64_t version_ = 0;
  std::uint64_t behaviors_version_ = ~std::uint64_t{0};
  std::uint64_t updated_version_ = ~std::uint64_t{0};
  bool updating_ = false;
  std::function<void()> change_callback_;
  std::function<void()> wake_callback_;

  std::vector<std::shared_ptr<EventHandler>> window_handlers_;
  std::deque<BehaviorEvent> posted_;
  std::weak_ptr<detail::Node> focus_;
  std::vector<PopupInfo> popups_;
  std::vector<std::unique_ptr<detail::TimerEntry>> timers_;
};

}  // namespace platform::htmlkit
