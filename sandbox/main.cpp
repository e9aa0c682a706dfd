// zandrel-sandbox: parses the command line, binds 127.0.0.1, opens the
// state, announces the address on the first line of standard output and
// serves until killed. Every failure to start ends with exit status 2.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/sandbox.h"
#include "options.h"

int main(int argc, char** argv) {
  using namespace zandrel::sandbox;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const Result<CommandLine> line = ParseCommandLine(args);
  if (!line.ok()) {
    std::fprintf(stderr, "zandrel-sandbox: %s (see --help)\n", line.status().message().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }

  SandboxOptions options;
  options.rate_limit = line->rate_limit;
  options.log_requests = line->log_requests;
  options.data_file = line->data_file;
  options.auto_claim = line->auto_claim;
  options.start_time = line->start_time;
  options.random_seed = line->random_seed;
  if (!line->seed_file.empty()) {
    std::ifstream seed(line->seed_file, std::ios::binary);
    std::ostringstream text;
    text << seed.rdbuf();
    if (!seed) {
      std::fprintf(stderr, "zandrel-sandbox: cannot read the seed file %s\n", line->seed_file.c_str());
      return 2;
    }
    options.seed = text.str();
    options.seed_name = line->seed_file;
  }
  std::FILE* journal = nullptr;
  if (!line->journal_file.empty()) {
    journal = std::fopen(line->journal_file.c_str(), "a");
    if (journal == nullptr) {
      std::fprintf(stderr, "zandrel-sandbox: cannot open the journal file %s: %s\n", line->journal_file.c_str(),
                   std::strerror(errno));
      return 2;
    }
    options.journal_line = [journal](const std::string& entry) {
      std::fprintf(journal, "%s\n", entry.c_str());
      std::fflush(journal);
    };
  }
  Sandbox sandbox(options);
  const Result<int> port = sandbox.Bind(line->port);
  if (!port.ok()) {
    std::fprintf(stderr, "zandrel-sandbox: %s\n", port.status().message().c_str());
    return 2;
  }
  std::printf("listening on %s\n", sandbox.base_url().c_str());
  std::fflush(stdout);
  // SIGTERM and SIGINT end the serving cleanly, so that the database is
  // closed (and its write-ahead log folded in); SIGKILL loses nothing
  // either, as every answered change is already committed. Connections
  // that stall get half a second to end; the process then ends without them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  sandbox.Start();
  int received = 0;
  sigwait(&stop_signals, &received);
  const bool stopped = sandbox.Stop(std::chrono::milliseconds(500));
  sandbox.Close();
  if (journal != nullptr) std::fclose(journal);
  if (!stopped) _exit(0);
  return 0;
}
