// The standard streams on Windows. A console gets UTF-16 through
// WriteConsoleW so that characters such as → show whatever the console's code
// page; a redirected stream gets the UTF-8 bytes unchanged. Standard output
// is buffered and flushed before anything goes to standard error.
#include <string>

#include "platform/streams.h"
#include "platform/utf16_win.h"

namespace zandrel {
namespace {

// Bytes at the end of `text` that start a UTF-8 sequence the text does not
// finish; they wait for the next write so a character split across two
// writes is converted whole.
size_t IncompleteTailLength(std::string_view text) {
  const size_t lookback = text.size() < 3 ? text.size() : 3;
  for (size_t back = 1; back <= lookback; ++back) {
    const unsigned char byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte: keep looking
    size_t needed = 1;
    if ((byte & 0xE0) == 0xC0) needed = 2;
    else if ((byte & 0xF0) == 0xE0) needed = 3;
    else if ((byte & 0xF8) == 0xF0) needed = 4;
    return needed > back ? back : 0;
  }
  return 0;
}

class WindowsStream : public OutputStream {
 public:
  WindowsStream(DWORD which, bool buffered, WindowsStream* flush_first)
      : handle_(GetStdHandle(which)), buffered_(buffered), flush_first_(flush_first) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
               GetConsoleMode(handle_, &mode) != 0;
  }
  ~WindowsStream() override { Drain(/*final=*/true); }

  void Write(std::string_view bytes) override {
    if (flush_first_ != nullptr) flush_first_->Flush();
    pending_.append(bytes);
    if (!buffered_ || pending_.size() >= kBufferLimit) Drain(false);
  }

  bool IsTerminal() const override { return console_; }

  void Flush() override { Drain(/*final=*/false); }

  bool Failed() const override { return failed_; }

 private:
  static constexpr size_t kBufferLimit = 64 * 1024;

  // Writes what is pending. A console keeps an unfinished UTF-8 sequence
  // back until the process ends.
  void Drain(bool final) {
    if (pending_.empty()) return;
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
      pending_.clear();  // no such stream (a detached process): drop quietly
      return;
    }
    if (!console_) {
      WriteBytes(pending_);
      pending_.clear();
      return;
    }
    const size_t keep = final ? 0 : IncompleteTailLength(pending_);
    WriteConsoleText(win::Widen(std::string_view(pending_).substr(0, pending_.size() - keep)));
    pending_.erase(0, pending_.size() - keep);
  }

  void WriteBytes(std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) {
        failed_ = true;
        return;
      }
      bytes.remove_prefix(written);
    }
  }

  void WriteConsoleText(std::wstring_view text) {
    // Older consoles reject very large writes; slices never split a
    // surrogate pair.
    constexpr size_t kSlice = 8192;
    while (!text.empty()) {
      size_t length = text.size() < kSlice ? text.size() : kSlice;
      if (length < text.size() && IS_HIGH_SURROGATE(text[length - 1])) --length;
      DWORD written = 0;
      if (!WriteConsoleW(handle_, text.data(), static_cast<DWORD>(length), &written, nullptr) ||
          written == 0) {
        failed_ = true;
        return;
      }
      text.remove_prefix(written);
    }
  }

  HANDLE handle_;
  bool buffered_;
  WindowsStream* flush_first_;
  bool console_ = false;
  bool failed_ = false;
  std::string pending_;
};

WindowsStream& Stdout() {
  static WindowsStream stream(STD_OUTPUT_HANDLE, /*buffered=*/true, nullptr);
  return stream;
}

}  // namespace

OutputStream& StandardOutput() { return Stdout(); }

OutputStream& StandardError() {
  // Standard output is created first, so it is destroyed (and flushed) after
  // standard error at exit.
  static WindowsStream stream(STD_ERROR_HANDLE, /*buffered=*/false, &Stdout());
  return stream;
}

}  // namespace zandrel
