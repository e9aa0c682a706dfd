// The executable: its announcement line, which scripts wait for, and its
// exit statuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

// Runs the sandbox with `args` and returns its first line of standard output.
class RunningSandbox {
 public:
  explicit RunningSandbox(const char* port_arg) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(ZANDREL_SANDBOX_BINARY, ZANDREL_SANDBOX_BINARY, "--port", port_arg, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
    close(out[0]);
  }
  ~RunningSandbox() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  std::string first_line_;
};

int ExitStatusOf(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, count);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SandboxExecutableTest, FirstLineNamesTheAddressItServes) {
  RunningSandbox sandbox("0");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(sandbox.first_line(), match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))")))
      << sandbox.first_line();
  httplib::Client client("127.0.0.1", std::stoi(match[1].str()));
  const httplib::Result clock = client.Get("/sandbox/clock");
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->status, 200);
}

TEST(SandboxExecutableTest, HelpSucceedsAndBadOptionsFail) {
  std::string help;
  EXPECT_EQ(ExitStatusOf(std::string(ZANDREL_SANDBOX_BINARY) + " --help", &help), 0);
  EXPECT_EQ(help.rfind("Usage: zandrel-sandbox", 0), 0u);
  std::string ignored;
  EXPECT_EQ(ExitStatusOf(std::string(ZANDREL_SANDBOX_BINARY) + " --port nine 2>/dev/null", &ignored), 2);
  EXPECT_TRUE(ignored.empty());
}

}  // namespace
