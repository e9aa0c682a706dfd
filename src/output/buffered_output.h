// Collects output text and hands it to a stream in large chunks, so that a
// table of a hundred thousand rows costs a few hundred writes, not millions.
// Once the stream has failed (its reader is gone) nothing more is handed to
// it, and the writer learns so from Stopped() and can stop formatting.
#pragma once

#include <string>
#include <string_view>

#include "platform/streams.h"

namespace zandrel::output {

class BufferedOutput {
 public:
  static constexpr size_t kChunkBytes = 64 * 1024;

  explicit BufferedOutput(OutputStream& stream) : stream_(stream) { text_.reserve(kChunkBytes * 2); }
  ~BufferedOutput() { Flush(); }
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  // The pending text, to append to directly; call Done() after a piece.
  std::string* text() { return &text_; }
  void Done() {
    if (text_.size() >= kChunkBytes) Flush();
  }
  // Hands over `text` after the pending text; a chunk's worth with nothing
  // pending goes to the stream as it is, without a copy.
  void Append(std::string_view text) {
    if (text_.empty() && text.size() >= kChunkBytes) {
      if (!stream_.Failed()) stream_.Write(text);
      return;
    }
    text_.append(text);
    Done();
  }
  void Flush() {
    if (!text_.empty() && !stream_.Failed()) stream_.Write(text_);
    text_.clear();
  }
  bool Stopped() const { return stream_.Failed(); }

 private:
  OutputStream& stream_;
  std::string text_;
};

}  // namespace zandrel::output
