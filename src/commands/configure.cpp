// `zandrel configure`: stores the API key and default base URL in
// config.json, shows the stored configuration with the key masked, or
// deletes the file. Every message goes to standard error.
#include "commands/commands.h"
#include "config/config.h"

namespace zandrel::commands {
namespace {

// The local --api-key and --base-url shadow the global options: here they
// always name values to store.
struct ConfigureOptions {
  std::string api_key;
  std::string base_url;
  bool show = false;
  bool clear = false;
};

const cli::OptionTable<ConfigureOptions>& ConfigureOptionTable() {
  using Row = cli::OptionTable<ConfigureOptions>::Row;
  static const cli::OptionTable<ConfigureOptions> table = {
      Row::Text(&ConfigureOptions::api_key, "api-key", "Store API key in config"),
      Row::Text(&ConfigureOptions::base_url, "base-url", "Store default base URL in config"),
      Row::Bool(&ConfigureOptions::show, "show", "Display current configuration"),
      Row::Bool(&ConfigureOptions::clear, "clear", "Delete configuration file"),
  };
  return table;
}

std::string ConfigureLongText(const Env& env) {
  return std::string("Store API credentials and settings for ") + config::kProgramName +
         ".\n\nConfiguration is stored at: " + config::Path(env) +
         "\n\nPrecedence for API key: --api-key flag > " + config::kAPIKeyEnvVar +
         " env var > config file";
}

Status ShowConfiguration(Env& env, const BuildInfo& build, OutputStream& err) {
  auto cfg = config::Load(env);
  if (!cfg.ok()) return cfg.status();
  err.Write("Config file: " + config::Path(env) + "\n\n");
  if (cfg->APIKey.empty()) {
    err.Write("  API Key:   (not set)\n");
  } else {
    err.Write("  API Key:   " + config::MaskKey(cfg->APIKey) + "\n");
  }
  if (!cfg->BaseURL.empty()) {
    err.Write("  Base URL:  " + cfg->BaseURL + "\n");
  } else {
    err.Write("  Base URL:  " + build.default_base_url + " (default)\n");
  }
  return Status::OK();
}

Status RunConfigure(Context& ctx, cli::Invocation& invocation) {
  const ConfigureOptions options = ConfigureOptionTable().Read(invocation);
  if (options.clear) {
    if (Status s = config::Clear(ctx.env); !s.ok()) return s;
    invocation.err().Write("Configuration cleared.\n");
    return Status::OK();
  }
  if (options.show) return ShowConfiguration(ctx.env, ctx.build, invocation.err());

  if (options.api_key.empty() && options.base_url.empty()) {
    invocation.PrintHelp();
    return Status::OK();
  }
  // Held until the new file is in place: a configure run started meanwhile
  // reads the file after this one has written it.
  auto lock = config::LockForUpdate(ctx.env);
  if (!lock.ok()) return lock.status();
  auto cfg = config::Load(ctx.env);
  if (!cfg.ok()) return cfg.status();
  if (!options.api_key.empty()) cfg->APIKey = options.api_key;
  if (!options.base_url.empty()) cfg->BaseURL = options.base_url;
  if (Status s = config::Save(ctx.env, *cfg); !s.ok()) return s;
  invocation.err().Write("Configuration saved.\n");
  return Status::OK();
}

}  // namespace

std::unique_ptr<cli::Command> NewConfigureCommand(Context& ctx) {
  auto command = std::make_unique<cli::Command>("configure", "Manage CLI configuration",
                                                ConfigureLongText(ctx.env));
  ConfigureOptionTable().AddTo(*command);
  command->handler = [&ctx](cli::Invocation& invocation) { return RunConfigure(ctx, invocation); };
  return command;
}

}  // namespace zandrel::commands
