// Screenshot save: a 1920 x 1080 picture written as a PNG file by the program's writer (and
// encoded alone, without the file) and by libpng's own write calls at their default settings,
// each the median of several runs, with the file sizes. Prints one JSON line.
//
//   vellorin_bench_png DIR [--runs N]

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if VELLORIN_BENCH_PNG_WRITER
#include "capture/png.hpp"
#endif

namespace {

using Clock = std::chrono::steady_clock;
// Builds one synthetic screen-like RGBA picture and, in each run, writes it with plain libpng;
// when built with VELLORIN_BENCH_PNG_WRITER it also writes it with the program's writer and
// encodes it alone. time_ms turns a failed write into -1, and a -1 among the writes ends the
// program with status 1. There are seven runs unless --runs gives another count of at least 1.
// Without the writer, ours stays empty and only libpng's fields are printed.
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

// For an even count the two middle values are averaged.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A picture like a screen: a gradient desktop, flat windows with title bars and lines of small
// dark marks like text, a noisy photograph and a few strokes of ink, all opaque.
std::vector<std::uint8_t> screen_like() {
  // Four bytes a pixel, R G B A, row after row: 1920 x 1080 x 4 = 8294400 bytes.
  std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
  // A fixed seed draws the same picture in every run and build, so the file sizes can be compared.
  std::uint32_t seed = 12345;
  // Each call steps the 32-bit state and returns its top 16 bits.
  auto rnd = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Drops points outside the picture; a negative coordinate cast to uint32 wraps to a huge value
    // and is dropped too, so random walks may leave the edges.
    if (x >= kWidth || y >= kHeight) return;
    std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) put(x, y, std::uint8_t(30 + y / 12), std::uint8_t(60 + x / 24), 140);
  struct Box {
    std::uint32_t x, y, w, h;
  };
  // Later boxes paint over earlier ones where they overlap.
  for (Box b : {Box{100, 80, 900, 640}, Box{700, 300, 1000, 700}, Box{1500, 60, 380, 420}}) {
    for (std::uint32_t y = b.y; y < b.y + b.h; ++y)
      for (std::uint32_t x = b.x; x < b.x + b.w; ++x) {
        const bool border = x == b.x || y == b.y || x == b.x + b.w - 1 || y == b.y + b.h - 1;
        const bool title = y < b.y + 28;
        if (border) put(x, y, 90, 90, 90);
        else if (title) put(x, y, 220, 222, 226);
        else put(x, y, 250, 250, 250);
      }
    // Text lines start 44 px below the box's top and repeat every 20 px while a line's 12 rows
    // stay inside the box.
    for (std::uint32_t line = b.y + 44; line + 12 < b.y + b.h; line += 20) {
      std::uint32_t x = b.x + 16;
      // Each line ends a random 0 to w - 41 px past the left margin, so lines have different
      // lengths.
      const std::uint32_t end = b.x + 16 + (rnd() % (b.w - 40));
      while (x + 8 < end) {
        // Marks are 4 to 8 px wide and 11 high with about a third of their pixels dark; one gap in
        // seven is 6 px wider, like a space between words.
        const std::uint32_t glyph = 4 + rnd() % 5;
        for (std::uint32_t gy = 0; gy < 11; ++gy)
          for (std::uint32_t gx = 0; gx < glyph; ++gx)
            if (rnd() % 3 == 0) put(x + gx, line + gy, 30, 30, std::uint8_t(40 + rnd() % 30));
        x += glyph + 2 + (rnd() % 7 == 0 ? 6 : 0);
      }
    }
  }
  // A 400 x 300 patch of noise inside the second box, the part that compresses worst.
  for (std::uint32_t y = 340; y < 640; ++y)
    for (std::uint32_t x = 760; x < 1160; ++x)
      put(x, y, std::uint8_t((x * 3 + rnd() % 24) & 255), std::uint8_t((y * 2 + rnd() % 24) & 255),
          std::uint8_t((x + y + rnd() % 24) & 255));
  // Twelve random walks of 400 steps, each step moving up to 3.2 px on each axis and stamping a 7
  // x 7 square of ink.
  for (int s = 0; s < 12; ++s) {
    double x = 200 + rnd() % 1500, y = 150 + rnd() % 800;
    for (int k = 0; k < 400; ++k) {
      x += (int(rnd() % 9) - 4) * 0.8, y += (int(rnd() % 9) - 4) * 0.8;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) put(std::uint32_t(x + dx), std::uint32_t(y + dy), 255, 59, 48);
    }
  }
  return px;
}

// libpng's own write calls, nothing set beyond the header: the default compression and filters.
bool write_plain(const std::string& path, const std::vector<std::uint8_t>& rgba) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < kHeight; ++y) png_write_row(png, rgba.data() + std::size_t(y) * kWidth * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

template <class F>
double time_ms(F&& f) {
  auto t0 = Clock::now();
  // A false result gives -1 instead of a time.
  if (!f()) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [--runs N]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  int runs = 7;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  std::filesystem::create_directories(dir);
  const auto rgba = screen_like();
  const std::string plain_path = (dir / "libpng.png").string();
  const std::string ours_path = (dir / "ours.png").string();

  std::vector<double> plain, ours, encode;
  for (int i = 0; i < runs; ++i) {
    // Alternating, so that a busy moment of the machine falls on both alike.
    plain.push_back(time_ms([&] { return write_plain(plain_path, rgba); }));
#if VELLORIN_BENCH_PNG_WRITER
    ours.push_back(time_ms([&] { return vellorin::write_image(ours_path, rgba, kWidth, kHeight).has_value(); }));
    encode.push_back(time_ms([&] { return vellorin::encode_png(rgba, kWidth, kHeight).has_value(); }));
#endif
  }
  // The sizes printed below are those of the last run's files.
  if (std::ranges::any_of(plain, [](double t) { return t < 0; }) ||
      std::ranges::any_of(ours, [](double t) { return t < 0; })) {
    std::fprintf(stderr, "a write failed\n");
    return 1;
  }
  std::printf("{\"width\": %u, \"height\": %u, \"runs\": %d, \"libpng_ms\": %.3f, \"libpng_bytes\": %ju", kWidth,
              kHeight, runs, median(plain), std::uintmax_t(std::filesystem::file_size(plain_path)));
  if (!ours.empty()) {
    std::printf(", \"ours_ms\": %.3f, \"ours_encode_ms\": %.3f, \"ours_bytes\": %ju", median(ours), median(encode),
                std::uintmax_t(std::filesystem::file_size(ours_path)));
  }
  std::printf("}\n");
  return 0;
}
