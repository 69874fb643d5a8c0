// Page serving: the time to decode and answer the largest embedded file, beside a plain copy
// of the same bytes. Prints one JSON line.
//
//   vellorin_bench_pages [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "context/pages.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Finds the embedded file that decodes to the most bytes, keeping the first of equal sizes, then
// times the table serving it against allocating and copying its decoded bytes. Each is timed runs
// times, 300 unless --runs gives another count of at least 1, and the median of each is printed.
// median sorts its own copy and averages the two middle values for an even count, so 1, 2, 4, 9
// gives 3. sink gathers results so the timed work cannot be left out, and only its last digit is
// printed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double time_ms(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 300;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  const vellorin::EmbeddedPageTable table = vellorin::embedded_page_table();
  std::string largest;
  std::size_t largest_size = 0, compressed = 0;
  for (const auto& e : table.entries()) {
    auto body = table.get(e.key);
    if (body && body->size() > largest_size) {
      largest_size = body->size();
      largest = std::string(e.key);
      compressed = e.data.size();
    }
  }
  if (largest.empty()) {
    std::fprintf(stderr, "no embedded file decodes\n");
    return 1;
  }

  std::vector<double> serve, copy;
  std::size_t sink = 0;
  const std::vector<std::uint8_t> source = *table.get(largest);
  for (int i = 0; i < runs; ++i) {
    serve.push_back(time_ms([&] {
      auto page = table.serve(largest);
      sink += page ? page->body.size() + page->content_type.size() : 0;
    }));
    copy.push_back(time_ms([&] {
      // A fresh buffer each time, as an answer needs one.
      std::vector<std::uint8_t> out(source.size());
      std::memcpy(out.data(), source.data(), source.size());
      // An empty asm that takes the buffer and clobbers memory, so the copy must actually be done.
      asm volatile("" : : "r"(out.data()) : "memory");
      sink += out[out.size() / 2];
    }));
  }
  std::printf("{\"file\": \"%s\", \"bytes\": %zu, \"compressed\": %zu, \"runs\": %d, \"serve_ms\": %.4f, "
              "\"memcpy_ms\": %.4f, \"sink\": %zu}\n",
              largest.c_str(), largest_size, compressed, runs, median(serve), median(copy), sink % 10);
  return 0;
}
