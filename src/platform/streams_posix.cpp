#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/streams.h"

namespace zandrel {
namespace {

// Writes everything to `fd`, resuming after partial writes and interruptions.
// Other failures (a closed pipe, a full disk) drop the bytes and return
// false: output is best effort and must never end the run.
bool WriteToDescriptor(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A closed reader must show up as a failed write, not as a fatal signal.
void IgnoreBrokenPipes() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

class DescriptorStream : public OutputStream {
 public:
  // `flush_first`, when set, is flushed before every write to this stream so
  // that both streams keep their order when they share a file.
  DescriptorStream(int fd, size_t buffer_capacity, OutputStream* flush_first)
      : fd_(fd),
        capacity_(buffer_capacity),
        flush_first_(flush_first) {
    buffer_.reserve(capacity_);
  }

  void Write(std::string_view bytes) override {
    if (flush_first_ != nullptr) flush_first_->Flush();
    if (buffer_.size() + bytes.size() > capacity_) Flush();
    if (bytes.size() >= capacity_) {
      Send(bytes);
    } else {
      buffer_.append(bytes);
    }
  }

  // Asked afresh each time: the descriptor may have been redirected since.
  bool IsTerminal() const override { return ::isatty(fd_) == 1; }

  void Flush() override {
    if (buffer_.empty()) return;
    Send(buffer_);
    buffer_.clear();
  }

  bool Failed() const override { return failed_; }

 private:
  void Send(std::string_view bytes) {
    if (!WriteToDescriptor(fd_, bytes)) failed_ = true;
  }

  int fd_;
  size_t capacity_;
  OutputStream* flush_first_;
  std::string buffer_;
  bool failed_ = false;
};

constexpr size_t kStandardOutputBuffer = 64 * 1024;

}  // namespace

OutputStream& StandardOutput() {
  // Never destroyed, so writes from other exit handlers still work; the
  // exit handler flushes whatever a run left in the buffer.
  static DescriptorStream* const stream = [] {
    IgnoreBrokenPipes();
    auto* created = new DescriptorStream(STDOUT_FILENO, kStandardOutputBuffer, nullptr);
    std::atexit([] { StandardOutput().Flush(); });
    return created;
  }();
  return *stream;
}

OutputStream& StandardError() {
  static DescriptorStream* const stream = [] {
    IgnoreBrokenPipes();
    return new DescriptorStream(STDERR_FILENO, 0, &StandardOutput());
  }();
  return *stream;
}

}  // namespace zandrel
