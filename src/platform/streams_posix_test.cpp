/*
 * Exercises the real standard streams in forked children whose descriptors 1 and 2 point at a file
 * or a pipe, then checks the exit status and the bytes written from the parent. Children are
 * needed because the streams live as long as their process, keeping their buffer and failure flag,
 * and because flushing at exit can only be seen once a process ends. A child reports through its
 * exit code or its output.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "testing/fake_env.h"
#include "platform/streams.h"
#include "testing/temp_dir.h"
#include "testing/status_matchers.h"

namespace zandrel {
namespace {

using testing::RealEnv;

using zandrel::testing::TempDir;

// Runs `body` in a child process whose standard output and standard error
// are the given descriptors, lets it end through exit() (so exit handlers
// run) and returns its wait status.
int RunInChild(int out_fd, int err_fd, const std::function<void()>& body) {
  std::fflush(nullptr);  // or the child's exit would write the test runner's pending output
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    body();
    // exit() runs the handler that flushes standard output, and keeps the child from returning
    // into the test runner.
    std::exit(0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(StreamsTest, BothStreamsKeepTheirOrderInOneFileAndOutputIsFlushedAtExit) {
  TempDir dir;
  const std::string path = dir / "both";
  // Both streams share this one open file and so one file offset; opening the path twice would let
  // them overwrite each other.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string large(100'000, 'L');
  int status = RunInChild(fd, fd, [&] {
    StandardOutput().Write("out1 ");
    StandardError().Write("err1 ");
    StandardOutput().Write("out2 ");
    // This exceeds the 64 KiB buffer, so the pending "out2 " is flushed first and the large text
    // is then written directly.
    StandardOutput().Write(large);
    StandardOutput().Write(" out3");
    StandardError().Write(" err2 ");
    StandardOutput().Write("out4");  // left in the buffer for the exit handler
  });
  ::close(fd);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Result<std::string> written = RealEnv().ReadFile(path, kNoSizeLimit);
  ASSERT_OK(written);
  const std::string expected = "out1 err1 out2 " + large + " out3 err2 out4";
  // A plain truth check avoids printing 100,000 bytes on failure. The min() keeps the tail's start
  // from wrapping below zero when the file is short.
  EXPECT_TRUE(*written == expected) << "got " << written->size() << " bytes: "
                                    << written->substr(0, 40) << "..."
                                    << written->substr(written->size() - std::min<size_t>(40, written->size()));
}

TEST(StreamsTest, WritingToAClosedPipeReportsAFailedWriteAndDoesNotEndTheProcess) {
  TempDir dir;
  // The read end is closed before the fork, so no process can read and the child's writes fail
  // with EPIPE.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  const std::string err_path = dir / "err";
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err_fd, 0);
  int status = RunInChild(pipe_fds[1], err_fd, [] {
    std::string seen = StandardOutput().Failed() ? "failed" : "fine";
    // Larger than the buffer, so it reaches the pipe at once; "tail" is only buffered and needs
    // the Flush.
    StandardOutput().Write(std::string(200'000, 'x'));
    StandardOutput().Write("tail");
    StandardOutput().Flush();
    seen += StandardOutput().Failed() ? ", then failed" : ", then fine";
    StandardError().Write("still running: " + seen);
  });
  ::close(pipe_fds[1]);
  ::close(err_fd);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(*RealEnv().ReadFile(err_path, kNoSizeLimit), "still running: fine, then failed");
}

TEST(StreamsTest, RedirectedStreamsAreNotTerminals) {
  TempDir dir;
  int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  int status = RunInChild(fd, fd, [] {
    bool any_terminal = StandardOutput().IsTerminal() || StandardError().IsTerminal();
    // Exits here with its own code, before RunInChild's exit(0) could hide the answer.
    std::exit(any_terminal ? 3 : 0);
  });
  ::close(fd);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zandrel
