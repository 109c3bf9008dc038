void Start() {
  auto done = std::async(std::launch::async, [] { return 1; });
  pthread_create(&id, nullptr, &Run, nullptr);
}
