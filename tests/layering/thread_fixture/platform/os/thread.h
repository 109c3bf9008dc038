// The one place that makes std::threads: the check leaves it alone.
template <typename Procedure>
std::thread StartStdThread(Procedure procedure) {
  return std::thread([procedure] { procedure(); });
}
