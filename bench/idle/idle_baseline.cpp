// The baseline of bench_idle: a plain C++ program with libcurl and OpenSSL
// that makes the service's location-list POST (the same body, to the same
// back end, TLS checked against the same CA), keeps the answer as the service
// keeps its list source, prints "ready <bytes>" and idles until it is ended.
//
//   bench_idle_baseline <url> <CA file> <body file>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* answer) {
  static_cast<std::string*>(answer)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_idle_baseline <url> <CA file> <body file>\n");
    return 2;
  }
  std::ostringstream read;
  read << std::ifstream(argv[3], std::ios::binary).rdbuf();
  const std::string body = read.str();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type:");
  curl_easy_setopt(easy, CURLOPT_URL, argv[1]);
  curl_easy_setopt(easy, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  const CURLcode result = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  if (result != CURLE_OK || answer.empty()) {
    std::printf("failed: %s\n", curl_easy_strerror(result));
    return 1;
  }
  std::printf("ready %zu\n", answer.size());
  std::fflush(stdout);
  for (;;) ::pause();
}
