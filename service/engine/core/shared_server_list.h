#pragma once

#include "service/engine/core/server_entry.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace Veilpath {

// The server list as the status holds it: one immutable list that every copy
// of the status shares, so that a copy costs a reference count however long
// the list is. A change makes a new list and replaces the old one whole: a
// copy taken before keeps the entries it saw.
class SharedServerList {
 public:
  using value_type = ServerEntry;
  using const_iterator = ServerList::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  SharedServerList() = default;
  // Takes the entries over.
  SharedServerList(ServerList entries)  // NOLINT(google-explicit-constructor): a list stands for its snapshot
      : list_(std::make_shared<const Snapshot>(std::move(entries))) {}
  SharedServerList(std::initializer_list<ServerEntry> entries) : SharedServerList(ServerList(entries)) {}

  [[nodiscard]] const ServerList& entries() const { return list_ ? list_->entries : Empty(); }
  [[nodiscard]] const_iterator begin() const { return entries().begin(); }
  [[nodiscard]] const_iterator end() const { return entries().end(); }
  [[nodiscard]] size_type size() const { return entries().size(); }
  [[nodiscard]] bool empty() const { return entries().empty(); }
  [[nodiscard]] const ServerEntry& front() const { return entries().front(); }
  [[nodiscard]] const ServerEntry& operator[](size_type index) const { return entries()[index]; }
  // Throws std::out_of_range past the end.
  [[nodiscard]] const ServerEntry& at(size_type index) const { return entries().at(index); }

  // A new list: a copy of these entries with `change` applied to it.
  template <typename Change>
  [[nodiscard]] SharedServerList With(Change&& change) const {
    ServerList copy = entries();
    std::forward<Change>(change)(copy);
    return SharedServerList(std::move(copy));
  }

  // A form of the entries that `make` (entries -> Form) builds: while anyone
  // holds the form it made, every caller (on any thread) gets that one; once
  // nobody does, the next caller builds it again. The list itself never
  // keeps it. One form per list; a form of another type, or of no list, is
  // built on every call.
  template <typename Form, typename Make>
  [[nodiscard]] std::shared_ptr<const Form> Derived(Make&& make) const {
    if (!list_) return std::make_shared<const Form>(std::forward<Make>(make)(Empty()));
    const std::lock_guard lock(list_->derived_mutex);
    if (list_->derived_type == typeid(Form)) {
      if (auto held = list_->derived.lock()) return std::static_pointer_cast<const Form>(held);
    }
    auto form = std::make_shared<const Form>(std::forward<Make>(make)(list_->entries));
    if (list_->derived_type == typeid(Form) || list_->derived.expired()) {
      list_->derived = form;
      list_->derived_type = typeid(Form);
    }
    return form;
  }

  // Both hold the very same list, not only equal entries.
  [[nodiscard]] bool SharesWith(const SharedServerList& other) const { return list_ == other.list_; }

  friend bool operator==(const SharedServerList& left, const SharedServerList& right) {
    return left.SharesWith(right) || left.entries() == right.entries();
  }
  friend bool operator==(const SharedServerList& left, const ServerList& right) { return left.entries() == right; }

 private:
  struct Snapshot {
    explicit Snapshot(ServerList list) : entries(std::move(list)) {}

    const ServerList entries;
    mutable std::mutex derived_mutex;
    mutable std::weak_ptr<const void> derived;            // guarded by derived_mutex
    mutable std::type_index derived_type = typeid(void);  // guarded by derived_mutex
  };

  static const ServerList& Empty() {
    static const ServerList empty;
    return empty;
  }

  std::shared_ptr<const Snapshot> list_;  // null: no entries
};

}  // namespace Veilpath
