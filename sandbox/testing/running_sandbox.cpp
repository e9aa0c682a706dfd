/*
 * Starts the sandbox program as a child process, learns its port from the first line it prints,
 * and ends it again. The constructor blocks until that line or the end of the output arrives, so
 * port() can be asked straight after it. pid_ holds the child's id only until the child has been
 * waited for, and Stop and the destructor go by that.
 */
#include "testing/running_sandbox.h"

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace zandrel::sandbox::testing {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
  return text;
}

std::string RawExchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // The answer can come before the whole request is sent (a body too
    // large), so it is read meanwhile; the rest of the request then fails.
    std::thread reader([fd, &answer] { answer = ReadAll(fd); });
    for (std::size_t sent = 0; sent < request.size();) {
      // MSG_NOSIGNAL turns a send on a connection the other side has closed into an error return;
      // the default SIGPIPE would end the whole test program.
      const ssize_t count = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) break;
      sent += static_cast<std::size_t>(count);
    }
    reader.join();
  }
  close(fd);
  return answer;
}

void TempFolderTest::SetUp() {
  std::string pattern = std::filesystem::temp_directory_path() / "zandrel-sandbox-test.XXXXXX";
  // mkdtemp writes the unique name over the XXXXXX in place, so afterwards `pattern` holds the
  // real path.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
}

void TempFolderTest::TearDown() { std::filesystem::remove_all(folder_); }

RunningSandbox::RunningSandbox(std::vector<std::string> args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  args.insert(args.begin(), ZANDREL_SANDBOX_BINARY);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // As long as the parent holds a write end, reading that pipe never reports its end, and the loop
  // below would hang on a child that prints no line.
  close(out[1]);
  close(err[1]);
  err_ = err[0];
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
  close(out[0]);
}

RunningSandbox::~RunningSandbox() {
  Stop(SIGTERM);
  if (err_ >= 0) close(err_);
}

int RunningSandbox::port() const {
  std::smatch match;
  if (!std::regex_match(first_line_, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) return -1;
  return std::stoi(match[1].str());
}

int RunningSandbox::Stop(int signal, std::chrono::seconds limit) {
  if (pid_ <= 0) return status_;
  if (signal != 0) kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    status = -1;
  }
  // A later Stop, the destructor's included, now returns the stored status and cannot signal a
  // process id that has been reused.
  pid_ = -1;
  status_ = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

}  // namespace zandrel::sandbox::testing
