// Benchmark driver: reads a file whole and prints it with output::Print in
// the given mode to standard output, as the program does with a response
// body. With --stats it reports elapsed time and peak memory on stderr.
//
//   print_file <file> <mode> [--stats]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "output/printer.h"
#include "platform/streams.h"

namespace {

class FdOutputStream : public zandrel::OutputStream {
 public:
  explicit FdOutputStream(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }
  bool IsTerminal() const override { return ::isatty(fd_) == 1; }

 private:
  int fd_;
};

bool ReadFile(const char* path, std::string* body) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  body->resize(static_cast<size_t>(size));
  const size_t read = std::fread(body->data(), 1, body->size(), file);
  std::fclose(file);
  return read == body->size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: print_file <file> <mode> [--stats]\n", stderr);
    return 2;
  }
  const bool stats = argc > 3 && std::string(argv[3]) == "--stats";
  std::string body;
  if (!ReadFile(argv[1], &body)) {
    std::perror(argv[1]);
    return 1;
  }
  FdOutputStream out(1);
  FdOutputStream err(2);
  zandrel::IOStreams io{out, err};
  const auto start = std::chrono::steady_clock::now();
  zandrel::output::Print(body, argv[2], io);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (stats) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "mode=%s body_mb=%.1f print_seconds=%.2f peak_rss_mb=%.1f ratio=%.2f\n", argv[2],
                 body.size() / 1e6, elapsed.count(), usage.ru_maxrss / 1024.0,
                 usage.ru_maxrss * 1024.0 / static_cast<double>(body.size()));
  }
  return 0;
}
