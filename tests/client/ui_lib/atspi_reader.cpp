// A screen reader's view of one program through AT-SPI: finds the
// application of the process id given and
//   <pid>                          prints its accessible tree, one line per
//                                  object: depth, role, name, child count,
//                                  states, key binding and value, by '|'
//                                  (a line feed in a name as "\n");
//   <pid> do <role> <name>         runs the first action of the first object
//                                  of that role and name: "did|1" or "did|0";
//   <pid> listen <event> <seconds> prints "ready", then "event|<role>|<name>"
//                                  for each event of that type from the
//                                  program, until the time is up.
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

// A text as one field of a line: its line feeds written as "\n".
std::string Field(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.replace(at, 1, "\\n");
  }
  return text;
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

// Reads the object and its subtree as a reader does; prints a line for each when `show`.
void Print(AtspiAccessible* object, int depth, bool show = true) {
  if (object == nullptr || depth > kMaxDepth || ++printed > kMaxObjects) return;
  const std::string role = Owned(atspi_accessible_get_role_name(object, nullptr));
  const std::string name = Field(Owned(atspi_accessible_get_name(object, nullptr)));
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
  if (show)
    std::printf("%d|%s|%s|%d|%s|%s|%s\n", depth, role.c_str(), name.c_str(), children, StatesOf(object).c_str(),
                key.c_str(), value.c_str());
  for (int i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    Print(child, depth + 1, show);
    if (child != nullptr) g_object_unref(child);
  }
}

// The first object of the role and name under `object`, depth first; a reference, or null.
AtspiAccessible* FindObject(AtspiAccessible* object, const std::string& role, const std::string& name, int depth) {
  if (object == nullptr || depth > kMaxDepth) return nullptr;
  if (Owned(atspi_accessible_get_role_name(object, nullptr)) == role &&
      Owned(atspi_accessible_get_name(object, nullptr)) == name) {
    return ATSPI_ACCESSIBLE(g_object_ref(object));
  }
  const int children = atspi_accessible_get_child_count(object, nullptr);
  for (int i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    AtspiAccessible* found = FindObject(child, role, name, depth + 1);
    if (child != nullptr) g_object_unref(child);
    if (found != nullptr) return found;
  }
  return nullptr;
}

int DoAction(AtspiAccessible* application, const std::string& role, const std::string& name) {
  AtspiAccessible* object = FindObject(application, role, name, 0);
  if (object == nullptr) return 4;
  gboolean done = FALSE;
  if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
    done = atspi_action_do_action(action, 0, nullptr);
    g_object_unref(action);
  }
  g_object_unref(object);
  std::printf("did|%d\n", done ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

struct Listening {
  guint pid = 0;
  GMainLoop* loop = nullptr;
};

void OnEvent(AtspiEvent* event, void* data) {
  const auto* listening = static_cast<const Listening*>(data);
  AtspiAccessible* source = event->source;
  if (source != nullptr && atspi_accessible_get_process_id(source, nullptr) == listening->pid) {
    std::printf("event|%s|%s\n", Owned(atspi_accessible_get_role_name(source, nullptr)).c_str(),
                Field(Owned(atspi_accessible_get_name(source, nullptr))).c_str());
    std::fflush(stdout);
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

int Listen(AtspiAccessible* application, guint pid, const char* type, int seconds) {
  Listening listening{pid, g_main_loop_new(nullptr, FALSE)};
  AtspiEventListener* listener = atspi_event_listener_new(OnEvent, &listening, nullptr);
  if (!atspi_event_listener_register(listener, type, nullptr)) return 5;
  // The bus takes the listener's match rules without an answer, and the
  // program's connection is made at its first question: calls answered by
  // the bus and by the program make sure both are in place before "ready".
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_get_child_count(desktop, nullptr);
  g_object_unref(desktop);
  Print(application, 0, false);
  std::printf("ready\n");
  std::fflush(stdout);
  g_timeout_add_seconds(
      static_cast<guint>(seconds),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      listening.loop);
  g_main_loop_run(listening.loop);
  atspi_event_listener_deregister(listener, type, nullptr);
  g_object_unref(listener);
  g_main_loop_unref(listening.loop);
  return 0;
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
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "do" && argc == 5) return DoAction(application, argv[3], argv[4]);
  if (mode == "listen" && argc == 5) return Listen(application, pid, argv[3], std::atoi(argv[4]));
  Print(application, 0);
  std::fflush(stdout);
  return 0;
}
