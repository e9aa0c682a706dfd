// Typed options: a command's flags declared as a table whose rows each bind
// one flag to one member of the command's options struct. The same row
// declares the flag and reads its value back, so a handler sees a filled
// struct and never names a flag a second time; a member's type decides the
// flag's kind, so a text flag cannot land in a bool.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/flag.h"

namespace zandrel::cli {

template <typename Options>
class OptionTable {
 public:
  class Row {
   public:
    static Row Text(std::string Options::*field, cli::Text name, cli::Text usage,
                    cli::Text default_value = {}) {
      return Row(TextFlag(std::move(name), std::move(usage), std::move(default_value)),
                 [field](const Invocation& invocation, std::string_view flag, Options& options) {
                   options.*field = invocation.GetString(flag);
                 });
    }
    static Row Int(int64_t Options::*field, cli::Text name, cli::Text usage,
                   int64_t default_value = 0) {
      return Row(IntFlag(std::move(name), std::move(usage), default_value),
                 [field](const Invocation& invocation, std::string_view flag, Options& options) {
                   options.*field = invocation.GetInt(flag);
                 });
    }
    static Row Bool(bool Options::*field, cli::Text name, cli::Text usage) {
      return Row(BoolFlag(std::move(name), std::move(usage)),
                 [field](const Invocation& invocation, std::string_view flag, Options& options) {
                   options.*field = invocation.GetBool(flag);
                 });
    }

    const Flag& flag() const { return flag_; }
    void Fill(const Invocation& invocation, Options& options) const {
      fill_(invocation, flag_.name, options);
    }

   private:
    Row(Flag flag, std::function<void(const Invocation&, std::string_view, Options&)> fill)
        : flag_(std::move(flag)), fill_(std::move(fill)) {}

    Flag flag_;
    std::function<void(const Invocation&, std::string_view, Options&)> fill_;
  };

  OptionTable(std::initializer_list<Row> rows) : rows_(rows) {}

  // Declares every flag of the table on `command`, as its own flags or as
  // global flags that every command below inherits.
  void AddTo(Command& command) const {
    for (const Row& row : rows_) command.AddFlag(row.flag());
  }
  void AddPersistentTo(Command& command) const {
    for (const Row& row : rows_) command.AddPersistentFlag(row.flag());
  }

  // The values of one run. The invoked command must carry the table's flags
  // (declared on it or inherited); one missing fails loudly in Invocation.
  Options Read(const Invocation& invocation) const {
    Options options{};
    for (const Row& row : rows_) row.Fill(invocation, options);
    return options;
  }

 private:
  std::vector<Row> rows_;
};

}  // namespace zandrel::cli
