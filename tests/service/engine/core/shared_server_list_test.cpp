/*
 * Checks that a form computed from a server list is made once while somebody holds it, is shared
 * by every copy of that list, and is made again after the last holder has let go. A counter inside
 * the maker function shows how often the derivation really ran.
 */
#include "service/engine/core/shared_server_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

// The form a test derives: the host names, and how often it was made.
struct HostNamesForm {
  std::vector<std::wstring> hosts;
};

SharedServerList TwoServers() {
  ServerEntry first;
  first.HostName = L"de1.example";
  ServerEntry second;
  second.HostName = L"fr1.example";
  return SharedServerList(ServerList{first, second});
}

TEST(SharedServerList, ADerivedFormIsSharedWhileHeldAndMadeAgainOnceLetGo) {
  std::atomic<int> made{0};
  const auto make = [&made](const ServerList& entries) {
    ++made;
    HostNamesForm form;
    for (const auto& entry : entries) form.hosts.push_back(entry.HostName);
    return form;
  };
  const SharedServerList list = TwoServers();
  const SharedServerList copy = list;
  std::weak_ptr<const HostNamesForm> kept;
  {
    // Eight threads ask at once, the even ones through the list and the odd ones through its copy.
    // Each writes only its own slot of a vector sized beforehand, so the slots need no lock.
    std::vector<std::thread> callers;
    std::vector<std::shared_ptr<const HostNamesForm>> forms(8);
    for (std::size_t i = 0; i < forms.size(); ++i) {
      callers.emplace_back([&, i] { forms[i] = (i % 2 == 0 ? list : copy).Derived<HostNamesForm>(make); });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(made.load(), 1) << "every copy of the list, from any thread, shares the one held";
    for (const auto& form : forms) EXPECT_EQ(form, forms.front());
    EXPECT_EQ(forms.front()->hosts, (std::vector<std::wstring>{L"de1.example", L"fr1.example"}));

    const SharedServerList changed = list.With([](ServerList& entries) { entries.pop_back(); });
    EXPECT_EQ(changed.Derived<HostNamesForm>(make)->hosts, std::vector<std::wstring>{L"de1.example"});
    EXPECT_EQ(made.load(), 2) << "a new list makes its own";
    // The weak pointer only watches the form. The vector that owns it ends with this block, so
    // nothing but the list could still keep it alive afterwards.
    kept = forms.front();
  }
  EXPECT_TRUE(kept.expired()) << "the list itself does not keep it";
  EXPECT_EQ(list.Derived<HostNamesForm>(make)->hosts.size(), 2u);
  EXPECT_EQ(made.load(), 3) << "made again once nobody held it";
}

}  // namespace
}  // namespace Veilpath::testing
