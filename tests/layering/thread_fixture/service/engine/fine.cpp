// Declarations, ids and the platform's starters are not thread starts.
struct Holder {
  std::thread thread;
  std::thread::id owner;
};
void Start() {
  auto thread = platform::os::StartStdThread([] {});
  platform::os::Thread::Start([] { return 0u; });
  std::this_thread::yield();
}
