/*
 * Stands in for the client behind the toaster decisions. A test sets the public fields beforehand,
 * the decisions read them through the overridden methods, and what was written or requested is
 * appended to vectors that the test reads afterwards. Settings written this way are seen by later
 * reads, since both use the same map. The manager comes from the test and is held by reference, so
 * it must outlive the fake.
 */
#pragma once

#include "client/app/toasters/toaster_decisions.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath::testing {

// The client as the toaster decisions see it: settings in memory, the
// toaster pool's fragments, a switch for a full-screen window, and what the
// seams were asked.
class FakeToasterServices final : public ToasterServices {
 public:
  explicit FakeToasterServices(KWToasterManager& manager) : manager_(manager) {}

  std::wstring ReadUserSetting(const std::wstring& section, const std::wstring& key,
                               const std::wstring& fallback) override {
    const auto found = settings.find(section + L"/" + key);
    return found != settings.end() ? found->second : fallback;
  }
  void WriteUserSetting(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
    settings[section + L"/" + key] = value;
    // The log leaves out the section, so the same key written in two sections gives two like
    // entries.
    written.push_back(key + L"=" + value);
  }
  std::uint32_t OemBuildKind() override { return oem; }
  bool GetHtmlFragment(const std::wstring& id, std::wstring& text) override {
    const auto found = fragments.find(id);
    // On a miss the caller's text keeps its old value.
    if (found == fragments.end()) return false;
    text = found->second;
    return true;
  }
  bool FullScreenWindowInFront() override { return full_screen; }
  KWToasterManager& ToasterManager() override { return manager_; }
  std::wstring OfferQuery(bool offer) override { return offer ? L"&p_offer=1" : L"&p_offer=0"; }
  std::optional<std::wstring> BuildRemoteContentUrl(const std::wstring& extra_query, std::int32_t code) override {
    // Logged before the host is looked at, so a request counts even when no URL comes of it: code
    // 5 with "&p_offer=1" logs "5&p_offer=1".
    url_requests.push_back(std::to_wstring(code) + extra_query);
    if (!messaging_host) return std::nullopt;
    return *messaging_host + L"/api/?action=1&p_elm=" + std::to_wstring(code) + extra_query;
  }
  void ShowRemoteContentDialog(const std::wstring& url, bool auto_close) override {
    dialogs.push_back(url + (auto_close ? L" (auto-close)" : L""));
  }
  void SendAnalyticsErrorEvent(std::int32_t error) override { analytics.push_back(error); }

  std::map<std::wstring, std::wstring> settings;  // "section/key"
  std::vector<std::wstring> written;
  std::uint32_t oem = 3;
  std::map<std::wstring, std::wstring> fragments;
  bool full_screen = false;
  std::optional<std::wstring> messaging_host;
  std::vector<std::wstring> url_requests;
  std::vector<std::wstring> dialogs;
  std::vector<std::int32_t> analytics;

 private:
  KWToasterManager& manager_;
};

}  // namespace Veilpath::testing
