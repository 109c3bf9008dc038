void Start() {
  std::thread worker([] {});
  watcher_ = std::thread([this] { Watch(); });
  std::jthread reaper{[] {}};
}
