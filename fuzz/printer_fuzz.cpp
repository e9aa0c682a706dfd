// The printer on any body in every mode, on a terminal and redirected. The
// first byte picks the mode and the terminal; the rest is the body. Raw
// output is the body itself, an undecodable body goes out unchanged when
// redirected, and on a terminal nothing but tab and line feed below 0x20
// reaches the screen in json and table mode.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "json/json.h"
#include "output/printer.h"
#include "platform/streams.h"

using zandrel::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using zandrel::output::Mode;
  static const Mode kModes[] = {Mode::kRaw, Mode::kJson, Mode::kTable};
  const Mode mode = kModes[(data[0] & 0x7F) % 3];
  const bool terminal = (data[0] & 0x80) != 0;
  const std::string_view body = zandrel::fuzz::AsText(data + 1, size - 1);

  zandrel::StringOutputStream out(terminal);
  zandrel::StringOutputStream err(terminal);
  zandrel::IOStreams io{out, err};
  zandrel::output::Print(body, mode, io);

  if (mode == Mode::kRaw) {
    Expect(out.str() == body && err.str().empty(), "raw output is the body");
    return 0;
  }
  Expect(err.str().empty() || err.str() == "No results.\n", "only \"No results.\" on stderr");
  const bool decodes = zandrel::json::Parse(body).ok();
  if (!decodes && !terminal) Expect(out.str() == body, "an undecodable body goes out unchanged");
  if (terminal) {
    for (unsigned char c : out.str()) {
      Expect(c >= 0x20 || c == '\t' || c == '\n', "no control character reaches a terminal");
    }
  }
  return 0;
}
