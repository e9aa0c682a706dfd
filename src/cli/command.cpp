#include "cli/command.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/quote.h"
#include "cli/help.h"

namespace zandrel::cli {

Status ArgsRule::Check(const Command& command, const std::vector<std::string>& args) const {
  const int received = static_cast<int>(args.size());
  switch (kind_) {
    case Kind::kAny:
      return Status::OK();
    case Kind::kExactly:
      if (received == count_) return Status::OK();
      return Status::Error("accepts " + std::to_string(count_) + " arg(s), received " +
                           std::to_string(received));
    case Kind::kAtLeast:
      if (received >= count_) return Status::OK();
      return Status::Error("requires at least " + std::to_string(count_) +
                           " arg(s), only received " + std::to_string(received));
    case Kind::kNone:
      if (args.empty()) return Status::OK();
      // args[0] exists here because the empty case has already returned.
      return Status::Error("unknown command " + QuoteText(args[0]) + " for " +
                           QuoteText(command.CommandPath()));
  }
  return Status::OK();
}

Command::Command(Text use_text, Text short_description, Text long_description)
    : use(std::move(use_text)),
      short_text(std::move(short_description)),
      long_text(std::move(long_description)) {}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  AttachPendingChildren();
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::AddCommand(Text use_text, Text short_description, Text long_description) {
  return AddCommand(std::make_unique<Command>(std::move(use_text), std::move(short_description),
                                              std::move(long_description)));
}

void Command::AttachChildrenWhenNeeded(std::function<void(Command&)> attach) {
  AttachPendingChildren();
  pending_children_ = std::move(attach);
}

void Command::AttachPendingChildren() const {
  if (!pending_children_) return;
  const std::function<void(Command&)> attach = std::move(pending_children_);
  pending_children_ = nullptr;
  attach(const_cast<Command&>(*this));
}

const std::vector<std::unique_ptr<Command>>& Command::children() const {
  AttachPendingChildren();
  return children_;
}

// Returns this command for chaining, whereas AddCommand returns the new child.
Command& Command::AddFlag(Flag flag) {
  local_flags_.push_back(std::move(flag));
  return *this;
}

Command& Command::AddPersistentFlag(Flag flag) {
  persistent_flags_.push_back(std::move(flag));
  return *this;
}

// Has to follow the declaration of the flag, since it only searches flags already stored.
Command& Command::MarkFlagRequired(std::string_view name) {
  for (auto* flags : {&local_flags_, &persistent_flags_}) {
    for (Flag& flag : *flags) {
      if (flag.name == name) flag.required = true;
    }
  }
  return *this;
}

namespace {

// The name within a use text, without a copy: lookups compare it often.
std::string_view NameIn(std::string_view use) { return use.substr(0, use.find(' ')); }

}  // namespace

std::string Command::Name() const { return std::string(NameIn(use)); }

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath().append(" ").append(Name());
}

std::string Command::UseLine() const {
  std::string line =
      parent_ == nullptr ? std::string(use) : parent_->CommandPath().append(" ").append(use);
  // Every command has flags to show: at least its help flag.
  if (!disable_flags_in_use_line && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

const Command& Command::Root() const { return parent_ == nullptr ? *this : parent_->Root(); }

Command* Command::FindChild(std::string_view word) const {
  for (const auto& child : children()) {
    if (NameIn(child->use) == word) return child.get();
    if (std::find(child->aliases.begin(), child->aliases.end(), word) != child->aliases.end()) {
      return child.get();
    }
  }
  return nullptr;
}

bool Command::IsAvailable() const {
  if (hidden || NameIn(use) == "help") return false;
  return static_cast<bool>(handler) || HasAvailableSubcommands();
}

bool Command::HasAvailableSubcommands() const {
  if (pending_children_) return true;
  return std::any_of(children().begin(), children().end(),
                     [](const auto& child) { return child->IsAvailable(); });
}

namespace {

void SortByName(std::vector<Flag>& flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag& a, const Flag& b) { return a.name.view() < b.name.view(); });
}

bool Declares(const std::vector<Flag>& flags, std::string_view name) {
  return std::any_of(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == name; });
}

// The words end in a space so that they can be put straight before "flag" in the error text, or
// left out without a double space.
const char* KindWord(FlagKind kind) {
  switch (kind) {
    case FlagKind::kText: return "text ";
    case FlagKind::kInt: return "whole-number ";
    case FlagKind::kBool: return "on/off ";
  }
  return "";
}

}  // namespace

std::vector<Flag> Command::OwnFlags(bool with_help_flag) const {
  std::vector<Flag> own = local_flags_;
  for (const Flag& flag : persistent_flags_) {
    if (!Declares(own, flag.name)) own.push_back(flag);
  }
  if (with_help_flag && !Declares(own, "help")) own.push_back(HelpFlag(NameIn(use)));
  SortByName(own);
  return own;
}

std::vector<Flag> Command::InheritedFlags() const {
  std::vector<Flag> inherited;
  // The nearest ancestor's declaration wins over one further up; the own
  // flags (help included) shadow them all.
  for (const Command* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    for (const Flag& flag : ancestor->persistent_flags_) {
      const bool own = flag.name == "help" || Declares(local_flags_, flag.name) ||
                       Declares(persistent_flags_, flag.name);
      if (!own && !Declares(inherited, flag.name)) inherited.push_back(flag);
    }
  }
  SortByName(inherited);
  return inherited;
}

FlagSet Command::NewFlagSet() const {
  std::vector<FlagValue> values;
  // The boolean separates own flags (false) from inherited ones (true). InheritedFlags has already
  // dropped names found among the own flags, so the two loops do not clash.
  for (Flag& flag : OwnFlags()) values.emplace_back(std::move(flag), false);
  for (Flag& flag : InheritedFlags()) values.emplace_back(std::move(flag), true);
  return FlagSet(std::move(values));
}

// Keeps only pointers to the command and the environment, so both must outlive the invocation.
Invocation::Invocation(const Command& command, std::string invoked_as, std::vector<std::string> args,
                       FlagSet flags, IOStreams streams, const Env* env)
    : command_(&command),
      invoked_as_(std::move(invoked_as)),
      args_(std::move(args)),
      flags_(std::move(flags)),
      streams_(streams),
      env_(env) {}

const FlagValue& Invocation::Declared(std::string_view name, std::optional<FlagKind> kind) const {
  const FlagValue* value = flags_.Find(name);
  // Changed passes no kind and accepts any flag. GetInt on a text flag "name" fails just like a
  // missing one: "app get" has no whole-number flag "name".
  if (value == nullptr || (kind && value->flag.kind != *kind)) {
    throw std::logic_error("\"" + command_->CommandPath() + "\" has no " +
                           (kind ? KindWord(*kind) : "") + "flag \"" +
                           std::string(name) + "\"");
  }
  return *value;
}

std::string Invocation::GetString(std::string_view name) const {
  return Declared(name, FlagKind::kText).text;
}

int64_t Invocation::GetInt(std::string_view name) const {
  return Declared(name, FlagKind::kInt).integer;
}

bool Invocation::GetBool(std::string_view name) const {
  return Declared(name, FlagKind::kBool).on;
}

bool Invocation::Changed(std::string_view name) const {
  return Declared(name, std::nullopt).changed;
}

std::optional<std::string> Invocation::GetEnv(std::string_view name) const {
  if (env_ == nullptr) return std::nullopt;
  return env_->GetEnv(name);
}

void Invocation::PrintHelp() { streams_.out.Write(HelpScreen(*command_)); }

}  // namespace zandrel::cli
