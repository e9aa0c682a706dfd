// Test support: the zandrel-sandbox program run as a child process, as
// scripts and agent suites run it, and raw exchanges on a loopback socket
// for requests that an HTTP client library would not send.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel::sandbox::testing {

// Everything readable from `fd` until its end.
std::string ReadAll(int fd);

// Sends `request` to 127.0.0.1:`port` as it is and returns all that comes
// back before the sandbox closes the connection.
std::string RawExchange(int port, const std::string& request);

// A test with a fresh folder of its own (`folder_`), removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path folder_;
};

// Runs the sandbox with `args` and reads its first line of standard output
// (empty when it ends without one).
class RunningSandbox {
 public:
  explicit RunningSandbox(std::vector<std::string> args);
  ~RunningSandbox();
  RunningSandbox(const RunningSandbox&) = delete;
  RunningSandbox& operator=(const RunningSandbox&) = delete;

  const std::string& first_line() const { return first_line_; }
  // The port of the first line; -1 without one.
  int port() const;
  // Sends `signal` (unless 0 or the sandbox has ended) and returns the exit
  // status; -1 when it did not end by itself within `limit` (it is then
  // killed) or was ended by a signal.
  int Stop(int signal, std::chrono::seconds limit = std::chrono::seconds(60));
  // After Stop: what the sandbox wrote to standard error.
  std::string Errors() { return ReadAll(err_); }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string first_line_;
};

}  // namespace zandrel::sandbox::testing
