#pragma once

#include "platform/htmlkit/dom/document.h"

#include <memory>
#include <mutex>
#include <string>

// The fragment pool: small pieces of HTML the program shows in several places
// (toaster bodies, fall-back texts), kept in the page resource "IDR_HTM_POOL"
// and parsed once into an off-screen document. Any thread may read it: every
// use of the document holds the lock. Pictures in the pool are never loaded.
class QvHtm_File final : public platform::htmlkit::DocumentHost {
 public:
  QvHtm_File();
  ~QvHtm_File() override;
  QvHtm_File(const QvHtm_File&) = delete;
  QvHtm_File& operator=(const QvHtm_File&) = delete;

  // True when the pool page was found and parsed into a document with a root.
  bool LoadPool();
  // The [IDS] pass over the pool (again after the UI language is chosen).
  void ApplyLanguage();
  // The outer or inner HTML of the pool element with that id, as UTF-8; false
  // (the output untouched) when there is none.
  bool GetFragmentUtf8(const std::string& id, std::string& out, bool outer);
  bool GetFragmentText(const std::wstring& id, std::wstring& out);

  platform::htmlkit::LoadResult OnLoadData(platform::htmlkit::Document& document,
                                           const platform::htmlkit::LoadRequest& request) override;

 private:
  std::mutex lock_;
  std::unique_ptr<platform::htmlkit::Document> document_;  // guarded by lock_
};
