/*
 * Keeps a document and its nested frame documents laid out through mirrors, and places popups and
 * open lists over them as separate layers. Layout is the gate: the size, measuring and popup calls
 * go through it first, and it returns early while nothing it depends on has changed. Measuring
 * calls such as MinWidth lay the same tree out at another width and clear laid_out_, so that the
 * next Layout restores it. popups_ and popup_states_ run in parallel and are rebuilt together; the
 * states carry scroll positions from one layout to the next.
 */
#include "platform/htmlkit/render/view.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/mirror.h"

#include <algorithm>

namespace platform::htmlkit {
namespace {

// Goes down through nested frames as well, because frames_ holds mirrors for them too and Layout
// drops each one whose document is not in this set.
void CollectFrames(Document& document, std::set<const Document*>& frames) {
  for (Document* frame : document.FrameDocuments()) {
    frames.insert(frame);
    CollectFrames(*frame, frames);
  }
}

// Keeps a popup's rectangle inside the area: below its anchor when it fits
// there, else on the side with more room, as tall as that room allows; moved
// left or right so that it does not cross the area's sides.
void FitIntoArea(const Rect& area, const Rect& anchor, Rect& rect) {
  // With an area 600 high from 0 and an anchor from 500 to 520, below is 80 and above is 500. A
  // popup 200 high then goes above at y 300; one 700 high is cut to 500 at y 0. With equal room on
  // both sides it stays below.
  const int below = area.Bottom() - anchor.Bottom();
  const int above = anchor.y - area.y;
  if (rect.height > below && above > below) {
    rect.height = std::max(1, std::min(rect.height, above));
    rect.y = anchor.y - rect.height;
  } else {
    rect.height = std::max(1, std::min(rect.height, below));
  }
  // The outer max makes the left side win: a popup wider than the area starts at its left edge and
  // crosses the right one.
  rect.x = std::max(area.x, std::min(rect.x, area.Right() - rect.width));
}

// Lays a popup root out shrink-to-fit, no wider than `limit`.
void LayOutAlone(litehtml::element& root, int limit) {
  // The first pass only measures. With a limit of 800, a natural width of 250 gives a second pass
  // at 250, and one of 900 gives 800.
  const int natural = root.render(0, 0, limit);
  root.render(0, 0, std::min(std::max(natural, 1), limit));
}

}  // namespace

View::View(Document& document) : document_(document) {}
// Defined here, where Mirror is a complete type, as the unique_ptr members need it to delete their
// mirrors.
View::~View() = default;

void View::SetOptions(const RenderOptions& options) {
  options_ = options;
  fonts_.SetSmoothing(options.font_smoothing);
  laid_out_ = false;
  // laid_out_ covers only the top document's layout, so the frame mirrors must be told separately.
  for (auto& [frame, mirror] : frames_) mirror->ForgetLayout();
}

void View::SetViewport(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  laid_out_ = false;
}

// The mirror is made on first use and then kept for the view's life, so references to it stay
// valid.
Mirror& View::TopMirror() {
  if (!top_) top_ = std::make_unique<Mirror>(document_, fonts_, *this);
  return *top_;
}

Mirror* View::MirrorFor(const Document* document) {
  if (document == nullptr) return nullptr;
  if (document == &document_) return &TopMirror();
  // Tables of a document from the network go on counting in its frames.
  std::size_t outer_tables = 0;
  const Element frame = document->FrameElement();
  const Document* parent = frame.GetDocument();
  if (parent != nullptr && parent->Origin().kind == DocumentOrigin::Kind::kRemote) {
    // Climbs the frame's ancestors through MirrorFor, so counts add up over nested remote
    // documents. The climb stops with a count of 0 at the first parent that is not remote.
    if (Mirror* around = MirrorFor(parent)) outer_tables = around->TablesAround(frame.Raw());
  }
  auto& slot = frames_[document];
  if (!slot) slot = std::make_unique<Mirror>(*const_cast<Document*>(document), fonts_, *this);
  slot->Sync(outer_tables);
  return slot.get();
}

bool View::Layout() {
  Mirror& top = TopMirror();
  // Frame documents that went away take their copies with them.
  std::set<const Document*> live;
  CollectFrames(document_, live);
  std::erase_if(frames_, [&live](const auto& entry) { return !live.contains(entry.first); });

  const bool rebuilt = top.Sync();
  // The height is not compared here because SetViewport clears laid_out_ when it changes.
  if (!rebuilt && laid_out_ && laid_out_width_ == width_ && laid_out_version_ == document_.Version()) {
    // Only the popup area changed, so the page keeps its layout and the popups alone are placed
    // again.
    if (!popups_stale_) return false;
    LayoutPopups();
    return true;
  }
  top.Container().SetViewport(width_, height_);
  top.Html().render(std::max(width_, 1));
  // These three must be set before LayoutPopups: it calls Box, which calls Layout again, and that
  // inner call has to find the page up to date instead of starting over.
  laid_out_ = true;
  laid_out_width_ = width_;
  laid_out_version_ = document_.Version();
  LayoutPopups();
  ClampScroll();
  RequestWantedImages(top);
  for (auto& [frame, mirror] : frames_) RequestWantedImages(*mirror);
  return true;
}

void View::RequestWantedImages(Mirror& mirror) {
  // A new root in the top document starts the record afresh, so its images are asked for again.
  // Layout passes the top mirror first, so the reset comes before the frames add their keys.
  if (requested_for_root_ != mirror.GetDocument().RootNode() && &mirror == top_.get()) {
    requested_images_.clear();
    requested_for_root_ = mirror.GetDocument().RootNode();
  }
  for (const std::string& url : mirror.TakeWantedImages()) {
    // The root's address is part of the key, so the same URL wanted by two documents is requested
    // once for each.
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(mirror.GetDocument().RootNode())) + url;
    if (!requested_images_.insert(key).second) continue;
    mirror.GetDocument().RequestData(Element(), url, DataKind::kImage);
  }
}

Rect View::ContentSize() {
  Layout();
  litehtml::document& html = TopMirror().Html();
  return Rect{0, 0, std::max(html.width(), width_), std::max(html.height(), 0)};
}

int View::MinWidth() {
  Layout();
  // Rendering at width 1 makes the content as narrow as it can go, and the width it still needs is
  // the result. The tree is left in that shape, hence the cleared laid_out_.
  const int width = TopMirror().Html().render(1);
  laid_out_ = false;
  return width;
}

int View::MaxWidth() {
  Layout();
  const int width = TopMirror().Html().render(kUnbounded);
  laid_out_ = false;
  return width;
}

int View::HeightForWidth(int width) {
  Layout();
  litehtml::document& html = TopMirror().Html();
  html.render(std::max(width, 1));
  laid_out_ = false;
  return html.height();
}

void View::SetPopupArea(std::optional<Rect> area) {
  if (area == popup_area_) return;
  popup_area_ = area;
  popups_stale_ = true;
}

void View::LayoutPopups() {
  // Cleared before any Box call below, or the nested Layout would enter this method again.
  popups_stale_ = false;
  popups_.clear();
  std::vector<PopupState> states;
  std::vector<std::pair<Mirror*, const Mirror::Popup*>> all;
  for (const auto& popup : TopMirror().Popups()) all.emplace_back(top_.get(), &popup);
  for (auto& [document, mirror] : frames_) {
    for (const auto& popup : mirror->Popups()) all.emplace_back(mirror.get(), &popup);
  }
  for (const auto& [mirror, popup] : all) {
    // Box looks an anchor inside another popup up in popups_, which is being refilled here. Such
    // an anchor is found only if its popup came earlier in the order.
    const auto anchor = Box(popup->anchor, BoxKind::kBorder);
    const int limit = std::max(width_, 320);
    if (popup->list && anchor) {
      const int natural = popup->root->render(0, 0, limit);
      // A list is at least as wide as its drop-down: natural 90 under an anchor of 140 gives 140.
      popup->root->render(0, 0, std::max(natural, anchor->width));
    } else {
      LayOutAlone(*popup->root, limit);
    }
    const litehtml::element& root = *popup->root;
    Rect rect;
    rect.width = root.width() - root.margin_left() - root.margin_right();
    rect.height = root.height() - root.margin_top() - root.margin_bottom();
    // Taken before FitIntoArea shortens the rectangle; the difference between the two is how far
    // the layer can scroll.
    const int content_height = rect.height;
    if (anchor) {
      rect.x = anchor->x;
      rect.y = anchor->Bottom();
      if (popup_area_) FitIntoArea(*popup_area_, *anchor, rect);
    }
    const Element& owner = popup->owner;
    const auto kept = std::find_if(popup_states_.begin(), popup_states_.end(),
                                   [&owner](const PopupState& state) { return state.owner == owner; });
    // A popup seen in the last layout keeps its scroll, clamped to the new range. States of popups
    // that are gone are not copied, so a reopened one starts at 0.
    PopupState state = kept != popup_states_.end() ? *kept : PopupState{owner, 0, {}};
    state.scroll = std::clamp(state.scroll, 0, std::max(0, content_height - rect.height));
    popups_.push_back({popup->owner, popup->anchor, rect, popup->list, state.scroll, content_height});
    states.push_back(state);
  }
  popup_states_ = std::move(states);
  ShowChosenOptions();
}

void View::ShowChosenOptions() {
  for (std::size_t index = 0; index < popups_.size(); ++index) {
    PopupLayer& layer = popups_[index];
    PopupState& state = popup_states_[index];
    if (!layer.list) continue;
    Element chosen;
    for (const Element& option : layer.owner.Select("option")) {
      if (option.State() & state::kCurrent) chosen = option;
    }
    if (chosen == state.shown) continue;
    // Remembered so that later layouts leave the user's own scrolling alone until another option
    // is chosen.
    state.shown = chosen;
    const auto box = chosen ? Box(chosen) : std::nullopt;
    if (!box) continue;
    // The box already has the current scroll taken off, so the overshoot is simply added. For a
    // layer from 100 to 200 and an option from 250 to 270, scroll grows by 70.
    int scroll = layer.scroll;
    if (box->y < layer.rect.y) scroll -= layer.rect.y - box->y;
    if (box->Bottom() > layer.rect.Bottom()) scroll += box->Bottom() - layer.rect.Bottom();
    layer.scroll = state.scroll = std::clamp(scroll, 0, std::max(0, layer.content_height - layer.rect.height));
  }
}

bool View::ScrollPopup(std::size_t index, int dy) {
  Layout();
  if (index >= popups_.size()) return false;
  PopupLayer& layer = popups_[index];
  const int scroll = std::clamp(layer.scroll + dy, 0, std::max(0, layer.content_height - layer.rect.height));
  if (scroll == layer.scroll) return false;
  // Both copies are written: the layer is what gets painted now, the state is what survives the
  // next LayoutPopups.
  layer.scroll = popup_states_[index].scroll = scroll;
  document_.RequestRepaint();
  return true;
}

std::vector<PopupLayer> View::PopupLayers() {
  Layout();
  return popups_;
}

litehtml::size View::FrameContentSize(const detail::Node& frame, int width) {
  Mirror* mirror = MirrorFor(frame.frame.get());
  if (mirror == nullptr) return {};
  return mirror->LayOutFrame(width, height_);
}

void View::ClampScroll() {
  const Element root = document_.Root();
  // With content 1000 high in a view of 600 the limit is 400, so a scroll of 500 left from a
  // longer page becomes 400.
  const int max_x = std::max(0, TopMirror().Html().width() - width_);
  const int max_y = std::max(0, TopMirror().Html().height() - height_);
  const int x = std::clamp(root.ScrollX(), 0, max_x);
  const int y = std::clamp(root.ScrollY(), 0, max_y);
  if (x != root.ScrollX() || y != root.ScrollY()) {
    root.Raw()->scroll_x = x;  // a correction, not a change of the document
    root.Raw()->scroll_y = y;
  }
}

}  // namespace platform::htmlkit
