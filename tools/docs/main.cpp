// zandrel-docs: writes the command reference and the sandbox's manual page;
// a build tool, not part of the program. The reference covers the commands
// that the help screens lead to (cli::ListedCommandTree, the walk the help
// goldens take too) in the tree a run builds: the program's commands and the
// help and completion commands the framework adds. The sandbox's page comes
// from its option and endpoint tables.
//
//   zandrel-docs man DIR          manual pages, DIR/zandrel.1 and one per command
//   zandrel-docs markdown DIR     the Markdown reference (docs/reference/)
//   zandrel-docs check DIR        exit status 1 when DIR's Markdown differs,
//                                 is missing or documents no command
//   zandrel-docs sandbox-man DIR  the sandbox's page, DIR/zandrel-sandbox.1
//
// The tree is built against an Env with an empty environment and "~" as the
// home folder, so that texts holding the configuration path read the same
// on every machine.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/framework_commands.h"
#include "commands/commands.h"
#include "docs/reference_docs.h"
#include "docs/sandbox_page.h"
#include "platform/env.h"
#include "transport/transport.h"
#include "version/version.h"

namespace {

namespace docs = zandrel::docs;

class DocumentationEnv : public zandrel::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::optional<std::string> GetEnv(std::string_view) const override { return std::nullopt; }
  std::string HomeDir() const override { return "~"; }
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool WriteFiles(const std::filesystem::path& folder, const std::vector<docs::DocFile>& files) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const docs::DocFile& file : files) {
    std::ofstream out(folder / file.name, std::ios::binary | std::ios::trunc);
    out << file.content;
    if (!out.flush()) {
      std::cerr << "zandrel-docs: cannot write " << (folder / file.name).string() << "\n";
      return false;
    }
  }
  return true;
}

// Names the files of `folder` that differ from `files`, are missing or are
// left over.
bool CheckFiles(const std::filesystem::path& folder, const std::vector<docs::DocFile>& files) {
  std::vector<std::string> problems;
  std::set<std::string> expected;
  for (const docs::DocFile& file : files) {
    expected.insert(file.name);
    const std::filesystem::path path = folder / file.name;
    if (!std::filesystem::exists(path)) {
      problems.push_back(file.name + " is missing");
    } else if (ReadFile(path) != file.content) {
      problems.push_back(file.name + " differs from the help texts");
    }
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".md" && expected.count(name) == 0) {
      problems.push_back(name + " documents no command");
    }
  }
  for (const std::string& problem : problems) {
    std::cerr << "zandrel-docs: " << folder.string() << "/" << problem << "\n";
  }
  if (!problems.empty()) {
    std::cerr << "zandrel-docs: regenerate with: zandrel-docs markdown " << folder.string() << "\n";
  }
  return problems.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2 ||
      (args[0] != "man" && args[0] != "markdown" && args[0] != "check" && args[0] != "sandbox-man")) {
    std::cerr << "usage: zandrel-docs man|markdown|check|sandbox-man DIR\n";
    return 2;
  }
  const zandrel::BuildInfo build = zandrel::version::ThisBuild();
  const std::filesystem::path folder = args[1];
  if (args[0] == "sandbox-man") {
    return WriteFiles(folder, {{"zandrel-sandbox.1", docs::SandboxManualPage(build.version)}}) ? 0 : 1;
  }
  std::unique_ptr<zandrel::Env> platform = zandrel::NewPlatformEnv();
  DocumentationEnv env(*platform);
  zandrel::commands::Context ctx{env, zandrel::DefaultTransportFactory(env, build.UserAgent()),
                                 build};
  auto root = zandrel::commands::BuildRootCommand(ctx);
  zandrel::cli::AddHelpCommand(*root);
  zandrel::cli::AddCompletionCommand(*root);

  if (args[0] == "man") {
    return WriteFiles(folder, docs::ManualPages(*root, build.version)) ? 0 : 1;
  }
  const std::vector<docs::DocFile> reference = docs::MarkdownReference(*root);
  if (args[0] == "markdown") return WriteFiles(folder, reference) ? 0 : 1;
  return CheckFiles(folder, reference) ? 0 : 1;
}
