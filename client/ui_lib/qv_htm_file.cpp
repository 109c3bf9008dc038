/*
 * Holds one parsed HTML page off screen and hands out pieces of its markup by element id. LoadPool
 * fills the document from the program's resources and then runs the language pass; the getters
 * find an element and copy its markup out. The object is the document's host for its whole life,
 * so the document's load requests come to OnLoadData.
 */
#include "client/ui_lib/qv_htm_file.h"

#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/res_dll.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/clock.h"
#include "platform/os/utf8.h"

namespace {

// With no application object the kit is made on first use, on the real clock, and shared by later
// calls.
std::shared_ptr<const platform::htmlkit::Kit> PoolKit() {
  if (QvApp* app = QvApp::Current()) return app->GetKit();
  static const auto kit = std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance());
  return kit;
}

}  // namespace

QvHtm_File::QvHtm_File()
    : document_(std::make_unique<platform::htmlkit::Document>(PoolKit(), platform::htmlkit::DocumentOrigin{})) {
  document_->SetHost(this);
}

QvHtm_File::~QvHtm_File() {
  const std::lock_guard lock(lock_);
  document_->SetHost(nullptr);
}

platform::htmlkit::LoadResult QvHtm_File::OnLoadData(platform::htmlkit::Document&,
                                                     const platform::htmlkit::LoadRequest& request) {
  return request.kind == platform::htmlkit::DataKind::kImage ? platform::htmlkit::LoadResult::kDiscard
                                                             : platform::htmlkit::LoadResult::kOk;
}

bool QvHtm_File::LoadPool() {
  const auto* entry = ProgramModuleHandle()->Find(L"IDR_HTM_POOL", kzr::common_ui::kRtHtml);
  if (entry == nullptr) return false;
  bool loaded = false;
  {
    const std::lock_guard lock(lock_);
    document_->LoadHtml(std::string_view(reinterpret_cast<const char*>(entry->data.data()), entry->data.size()));
    loaded = static_cast<bool>(document_->Root());
  }
  // Called after the block has released lock_: ApplyLanguage takes the same std::mutex, which one
  // thread must not lock twice.
  ApplyLanguage();
  return loaded;
}

void QvHtm_File::ApplyLanguage() {
  const std::lock_guard lock(lock_);
  ::ApplyLanguage(document_->Root());
}

bool QvHtm_File::GetFragmentUtf8(const std::string& id, std::string& out, bool outer) {
  const std::lock_guard lock(lock_);
  const platform::htmlkit::Element element = FindByAttribute(document_->Root(), "id", id);
  if (!element) return false;
  out = outer ? element.OuterHtml() : element.InnerHtml();
  return true;
}

// Gives the element's outer HTML, tags included, not its bare text.
bool QvHtm_File::GetFragmentText(const std::wstring& id, std::wstring& out) {
  std::string utf8;
  if (!GetFragmentUtf8(platform::os::Utf8FromWide(id), utf8, true)) return false;
  out = platform::os::WideFromUtf8(utf8);
  return true;
}
