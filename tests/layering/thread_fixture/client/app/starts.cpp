void Start() {
  g_thread_new("loader", &Load, nullptr);
}
