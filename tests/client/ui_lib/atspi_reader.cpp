// A screen reader's view of one program through AT-SPI: finds the
// application of the process id given and prints its accessible tree, one
// line per object: depth, role, name, child count, states, key binding and
// value, separated by '|'.
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kMaxDepth = 14;
constexpr int kMaxObjects = 400;
int printed = 0;

std::string Owned(gchar* text) {
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

std::string StatesOf(AtspiAccessible* object) {
  AtspiStateSet* set = atspi_accessible_get_state_set(object);
  std::string states;
  const std::pair<AtspiStateType, const char*> wanted[] = {{ATSPI_STATE_FOCUSED, "focused"},
                                                           {ATSPI_STATE_DEFUNCT, "defunct"},
                                                           {ATSPI_STATE_ENABLED, "enabled"},
                                                           {ATSPI_STATE_SHOWING, "showing"}};
  for (const auto& [state, name] : wanted) {
    if (set != nullptr && atspi_state_set_contains(set, state)) states += std::string(states.empty() ? "" : ",") + name;
  }
  if (set != nullptr) g_object_unref(set);
  return states;
}

void Print(AtspiAccessible* object, int depth) {
  if (object == nullptr || depth > kMaxDepth || ++printed > kMaxObjects) return;
  const std::string role = Owned(atspi_accessible_get_role_name(object, nullptr));
  const std::string name = Owned(atspi_accessible_get_name(object, nullptr));
  const int children = atspi_accessible_get_child_count(object, nullptr);
  std::string key;
  if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
    key = Owned(atspi_action_get_key_binding(action, 0, nullptr));
    g_object_unref(action);
  }
  std::string value;
  if (AtspiValue* numbers = atspi_accessible_get_value_iface(object)) {
    value = Owned(atspi_value_get_text(numbers, nullptr));
    g_object_unref(numbers);
  }
  std::printf("%d|%s|%s|%d|%s|%s|%s\n", depth, role.c_str(), name.c_str(), children, StatesOf(object).c_str(),
              key.c_str(), value.c_str());
  for (int i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    Print(child, depth + 1);
    if (child != nullptr) g_object_unref(child);
  }
}

AtspiAccessible* FindApplication(guint pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  const int count = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (application != nullptr && atspi_accessible_get_process_id(application, nullptr) == pid) return application;
    if (application != nullptr) g_object_unref(application);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || atspi_init() < 0) return 2;
  const auto pid = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
  AtspiAccessible* application = nullptr;
  for (int attempt = 0; attempt < 50 && application == nullptr; ++attempt) {
    application = FindApplication(pid);
    if (application == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (application == nullptr) return 3;
  Print(application, 0);
  std::fflush(stdout);
  return 0;
}
