// Runs a program as a child process for tests that need the real executable
// (self-update replaces the file it runs from), with exactly the given
// environment, and captures its exit status, standard output and standard
// error, with its wall-clock time and peak memory as measured from outside.
// The outputs go through unnamed temporary files, so a child that writes a
// lot cannot block on a full pipe.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zandrel::testing {

struct ProcessResult {
  int status = -1;  // exit status; -1 when the child did not exit normally
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};  // from start to exit
  long peak_memory_kib = 0;              // the child's largest resident set
};

namespace subprocess_detail {

inline std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

}  // namespace subprocess_detail

// A NUL-terminated array of C strings over its own copy of `words`, as
// posix_spawn takes argv and envp.
class CStringArray {
 public:
  explicit CStringArray(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// `args` excludes the program path, which becomes argv[0].
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
  ProcessResult result;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  CStringArray argv(std::move(argv_text));
  CStringArray envp(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
  pid_t pid;
  const auto start = std::chrono::steady_clock::now();
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int wait_status = 0;
    rusage usage{};
    pid_t waited;
    do {
      waited = wait4(pid, &wait_status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    result.peak_memory_kib = usage.ru_maxrss;
    if (waited == pid && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  }
  result.out = subprocess_detail::ReadAll(out);
  result.err = subprocess_detail::ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace zandrel::testing
