// Objects the connection serves and the signals it sends.
#include "platform/dbus/bus.h"
#include "platform/dbus/bus_state.h"
#include "platform/dbus/message.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::dbus {

// sd-bus gets raw pointers to this entry, to its table and to the texts in its interface, so
// Export makes it on the heap behind a shared_ptr and it must stay at one address until its slot
// is released.
struct ExportedObject::Entry {
  explicit Entry(ExportedInterface exported) : interface(std::move(exported)) {}

  // Constant, because a changed or reallocated text would leave the pointers in the table
  // dangling.
  const ExportedInterface interface;
  // Filled by Export once the interface is in its final place: a short text lives inside its
  // std::string, so a pointer taken before the move would be lost.
  std::vector<sd_bus_vtable> vtable;
  sd_bus_slot* slot = nullptr;  // guarded by State::mutex
};

namespace {

constexpr char kFailed[] = "org.freedesktop.DBus.Error.Failed";
// A table row packs its type into 8 bits and its flags into the other 56 of one 64-bit word.
constexpr std::uint64_t kFlagBits = (std::uint64_t{1} << 56) - 1;

// sd-bus gives null for a header field the message lacks, and a std::string must not be built from
// null.
std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Joined without outer brackets, as a method's signature is declared: a string and a uint32 give
// "su", no values give an empty text.
std::string SignatureOf(const std::vector<OutValue>& values) {
  std::string signature;
  for (const auto& value : values) signature += value.Signature();
  return signature;
}

// Runs for every exported method, with the entry that Export registered as its data. A negative
// result makes sd-bus answer the caller with an error.
int OnMethod(sd_bus_message* message, void* data, sd_bus_error*) {
  const auto* entry = static_cast<const ExportedObject::Entry*>(data);
  MethodCallInfo call;
  call.sender = TextOf(sd_bus_message_get_sender(message));
  call.member = TextOf(sd_bus_message_get_member(message));
  const ExportedMethod* method = nullptr;
  for (const auto& candidate : entry->interface.methods) {
    if (candidate.name == call.member) method = &candidate;
  }
  if (method == nullptr) return -ENOENT;  // sd-bus routes only what the table names
  // Exactly 4096 values still pass; one more gives -E2BIG, which is tested first because the
  // general check for negative results would catch it too.
  const int read = detail::ReadAll(message, call.arguments, kMaxArgumentValues);
  if (read == -E2BIG) {
    return sd_bus_reply_method_errorf(message, kLimitsExceeded, "more than %zu argument values", kMaxArgumentValues);
  }
  if (read < 0) {
    return sd_bus_reply_method_errorf(message, "org.freedesktop.DBus.Error.InvalidArgs", "unreadable arguments");
  }
  const MethodReply reply = method->handler(call);
  // An error name wins over any values. The message goes through "%s" so that a percent sign in it
  // is not taken as a format.
  if (!reply.error_name.empty()) {
    return sd_bus_reply_method_errorf(message, reply.error_name.c_str(), "%s", reply.error_message.c_str());
  }
  // Compared before a reply is built: a method declared "u" whose handler gives an Int32 ("i")
  // answers with an error.
  if (SignatureOf(reply.values) != method->out_signature) {
    return sd_bus_reply_method_errorf(message, kFailed, "the reply does not have its declared type");
  }
  sd_bus_message* raw = nullptr;
  int result = sd_bus_message_new_method_return(message, &raw);
  if (result < 0) return result;
  const MessagePtr answer(raw);
  // If a value fails, the half-written answer is dropped unsent and the caller gets only the
  // error.
  for (const auto& value : reply.values) {
    if ((result = detail::AppendOut(answer.get(), value)) < 0) {
      return sd_bus_reply_method_errorf(message, kFailed, "the reply cannot be written");
    }
  }
  return sd_bus_send(nullptr, answer.get(), nullptr);
}

// sd-bus has already opened a variant of the declared signature in the reply, so the value is
// appended bare and must match that signature.
int OnProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
               sd_bus_error*) {
  const auto* entry = static_cast<const ExportedObject::Entry*>(data);
  for (const auto& candidate : entry->interface.properties) {
    if (candidate.name != TextOf(property)) continue;
    const OutValue value = candidate.getter();
    if (value.Signature() != candidate.signature) return -EINVAL;
    return detail::AppendOut(reply, value);
  }
  return -ENOENT;
}

sd_bus_vtable VtableRow(std::uint8_t type, std::uint64_t flags) {
  // Unused parts of the union must be zero (sd-bus reads the table as a whole).
  sd_bus_vtable row;
  std::memset(&row, 0, sizeof row);
  row.type = type;
  row.flags = flags & kFlagBits;
  return row;
}

// sd-bus's table of the interface; its texts point into the entry's interface.
std::vector<sd_bus_vtable> MakeVtable(const ExportedInterface& exported) {
  // Start row, methods, properties, signals, end row: two methods and one signal make five rows.
  // sd-bus walks on until it meets the end row.
  std::vector<sd_bus_vtable> table;
  auto start = VtableRow(_SD_BUS_VTABLE_START, 0);
  // sd-bus steps from row to row by this size.
  start.x.start.element_size = sizeof(sd_bus_vtable);
  start.x.start.vtable_format_reference = &sd_bus_object_vtable_format;
  table.push_back(start);
  for (const auto& method : exported.methods) {
    // On a session bus only the user's own programs reach us: no privilege check.
    auto row = VtableRow(_SD_BUS_VTABLE_METHOD, SD_BUS_VTABLE_UNPRIVILEGED);
    row.x.method.member = method.name.c_str();
    row.x.method.signature = method.in_signature.c_str();
    row.x.method.result = method.out_signature.c_str();
    // All methods share one callback. The row's offset stays zero, so sd-bus passes the entry
    // pointer on unshifted.
    row.x.method.handler = &OnMethod;
    table.push_back(row);
  }
  for (const auto& property : exported.properties) {
    auto row = VtableRow(_SD_BUS_VTABLE_PROPERTY, 0);
    row.x.property.member = property.name.c_str();
    row.x.property.signature = property.signature.c_str();
    row.x.property.get = &OnProperty;
    table.push_back(row);
  }
  // These rows only describe the signals to introspection; EmitSignal does not consult them.
  for (const auto& signal : exported.signals) {
    auto row = VtableRow(_SD_BUS_VTABLE_SIGNAL, 0);
    row.x.signal.member = signal.name.c_str();
    row.x.signal.signature = signal.signature.c_str();
    table.push_back(row);
  }
  table.push_back(VtableRow(_SD_BUS_VTABLE_END, 0));
  return table;
}

}  // namespace

// Ends what the object held before, even if the new registration then fails. That comes before the
// lock because Reset takes the same kind of non-recursive mutex.
std::error_code Bus::Export(ExportedInterface exported, ExportedObject& out) {
  out.Reset();
  auto entry = std::make_shared<ExportedObject::Entry>(std::move(exported));
  entry->vtable = MakeVtable(entry->interface);
  {
    const std::lock_guard lock(state_->mutex);
    const int result = sd_bus_add_object_vtable(state_->bus, &entry->slot, entry->interface.path.c_str(),
                                                entry->interface.name.c_str(), entry->vtable.data(), entry.get());
    if (result < 0) return FromResult(result);
  }
  state_->Wake();
  out.state_ = state_;
  out.entry_ = std::move(entry);
  return {};
}

std::error_code Bus::EmitSignal(const std::string& path, const std::string& interface, const std::string& member,
                                const std::vector<OutValue>& arguments) {
  std::error_code error;
  {
    const std::lock_guard lock(state_->mutex);
    sd_bus_message* raw = nullptr;
    int result = sd_bus_message_new_signal(state_->bus, &raw, path.c_str(), interface.c_str(), member.c_str());
    if (result < 0) return FromResult(result);
    // Declared after the lock, so the message is released while the mutex is still held.
    const MessagePtr message(raw);
    for (const auto& argument : arguments) {
      if ((result = detail::AppendOut(message.get(), argument)) < 0) return FromResult(result);
    }
    error = FromResult(sd_bus_send(state_->bus, message.get(), nullptr));
  }
  state_->Wake();
  return error;
}

// Reset must come first: merely replacing entry_ could free an entry that sd-bus still points to.
ExportedObject& ExportedObject::operator=(ExportedObject&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

ExportedObject::~ExportedObject() { Reset(); }

void ExportedObject::Reset() {
  if (!entry_) return;
  {
    // Handlers run under this lock: none runs once it is taken.
    const std::lock_guard lock(state_->mutex);
    entry_->slot = sd_bus_slot_unref(entry_->slot);
  }
  // Freed only after the slot is gone. The state goes last and outside the lock, as dropping it
  // may destroy the mutex.
  entry_.reset();
  state_.reset();
}

}  // namespace platform::dbus
