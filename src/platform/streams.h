// Output sinks for standard output and standard error. Commands, the printer
// and the client write to an OutputStream handed to them, so tests run them
// in-process and compare the exact bytes; only main() binds the real streams.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zandrel {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void Write(std::string_view bytes) = 0;
  // True when the stream is an interactive terminal (console); output that
  // carries other people's text escapes control characters then.
  virtual bool IsTerminal() const = 0;
  virtual void Flush() {}
  // True once a write has failed (a closed pipe, a full disk): what was
  // written is lost, so a writer of much output may stop early. A failed
  // write is not an error of the run.
  virtual bool Failed() const { return false; }
};

// Collects everything written; for tests.
class StringOutputStream : public OutputStream {
 public:
  explicit StringOutputStream(bool terminal = false) : terminal_(terminal) {}
  void Write(std::string_view bytes) override { text_.append(bytes); }
  bool IsTerminal() const override { return terminal_; }
  const std::string& str() const { return text_; }
  void clear() { text_.clear(); }

 private:
  bool terminal_;
  std::string text_;
};

struct IOStreams {
  OutputStream& out;
  OutputStream& err;
};

// The process's standard output and standard error. Standard output is
// buffered and flushed before anything goes to standard error, so the two
// keep their relative order when both go to one file. On a Windows console
// text is written through the wide-character interface.
OutputStream& StandardOutput();
OutputStream& StandardError();

}  // namespace zandrel
