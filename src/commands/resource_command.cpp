// The one handler behind every resource command: resolve the API key and
// base URL, build the request from the command's row, send it once, print
// the answer in the chosen output mode.
#include "client/client.h"
#include "commands/commands.h"
#include "commands/look_as_it_arrives.h"
#include "commands/request_builder.h"
#include "config/config.h"
#include "output/printer.h"

namespace zandrel::commands {
namespace {

// The key and the request parts are settled before the client sends, so a key that cannot be
// resolved or a malformed list returns its status with no request made.
Status RunResource(const ResourceSpec& row, Context& ctx, cli::Invocation& invocation) {
  const GlobalOptions options = GlobalOptionTable().Read(invocation);
  std::string api_key;  // registration sends no key at all
  if (row.authenticated) {
    auto key = config::ResolveAPIKey(ctx.env, options.api_key);
    if (!key.ok()) return key.status();
    api_key = std::move(*key);
  }
  const std::string base_url =
      config::ResolveBaseURL(ctx.env, options.base_url, ctx.build.default_base_url);
  auto transport = ctx.new_transport();
  auto client = client::Client::New(
      base_url, api_key, *transport, [&ctx](std::chrono::seconds wait) { ctx.env.Sleep(wait); },
      invocation.err());

  auto parts = BuildRequest(row, invocation, invocation.args());
  if (!parts.ok()) return parts.status();
  const output::Mode mode = ResolveOutputMode(options);
  // Lives in this scope because Print uses the look after the exchange has ended. Raw output
  // passes no watcher to the client, so look() is null then.
  LookAsItArrives watcher;
  auto body = client.Request(std::string(row.method), std::string(row.path),
                             parts->path_params ? &*parts->path_params : nullptr,
                             parts->query_params ? &*parts->query_params : nullptr, parts->body,
                             mode == output::Mode::kRaw ? nullptr : &watcher);
  if (!body.ok()) return body.status();
  output::Print(*body, mode, invocation.streams(), watcher.look());
  return Status::OK();
}

// Goes by the end of the usage text: "get [id]" and "cast [topic-id]" take an identifier, "list"
// does not.
bool TakesIdentifier(std::string_view use) {
  return use.ends_with("[id]") || use.ends_with("[topic-id]");
}

// kText leaves the switch for the last return, which also serves a value outside the enumerators.
cli::Flag ToCliFlag(const FlagSpec& row) {
  switch (row.kind) {
    case cli::FlagKind::kInt:
      return cli::IntFlag(row.name, row.usage);
    case cli::FlagKind::kBool:
      return cli::BoolFlag(row.name, row.usage);
    case cli::FlagKind::kText:
      break;
  }
  return cli::TextFlag(row.name, row.usage);
}

}  // namespace

// The handler keeps references to the row and the context, so both must outlive the command. Rows
// from ResourceCommands() do, as they are static.
std::unique_ptr<cli::Command> NewResourceCommand(const ResourceSpec& row, Context& ctx) {
  auto command = std::make_unique<cli::Command>(row.use, row.short_text, row.long_text);
  for (const FlagSpec& flag : row.flags) {
    command->AddFlag(ToCliFlag(flag));
    if (flag.required) command->MarkFlagRequired(flag.name);
  }
  if (TakesIdentifier(row.use)) command->args = cli::ArgsRule::Exactly(1);
  command->handler = [&row, &ctx](cli::Invocation& invocation) {
    return RunResource(row, ctx, invocation);
  };
  return command;
}

// The switches win over --output, and --raw over --json: --json with --output raw gives kJson, and
// both switches together give kRaw.
output::Mode ResolveOutputMode(const GlobalOptions& options) {
  if (options.raw) return output::Mode::kRaw;
  if (options.json) return output::Mode::kJson;
  if (options.output == "raw") return output::Mode::kRaw;
  if (options.output == "json") return output::Mode::kJson;
  return output::Mode::kTable;
}

}  // namespace zandrel::commands
