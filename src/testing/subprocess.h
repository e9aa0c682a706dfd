// Runs a program as a child process for tests that need the real executable
// (self-update replaces the file it runs from), with exactly the given
// environment, and captures its exit status, standard output and standard
// error. The outputs go through unnamed temporary files, so a child that
// writes a lot cannot block on a full pipe.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace zandrel::testing {

struct ProcessResult {
  int status = -1;  // exit status; -1 when the child did not exit normally
  std::string out;
  std::string err;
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

// `args` excludes the program path, which becomes argv[0].
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
  ProcessResult result;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : argv_text) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int wait_status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  }
  result.out = subprocess_detail::ReadAll(out);
  result.err = subprocess_detail::ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace zandrel::testing
