// Runs a program directly (no shell) with its output sent to files, for
// tests that drive the Luau tools thousands of times: one process per run
// instead of a shell, a `timeout` and the tool.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace mordwyn::testing {

// The words of `args`, split at spaces (the tests pass no quoted words).
inline std::vector<std::string> splitWords(const std::string& args) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : args) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

namespace detail {

// Waits for `pid` for at most `seconds` (0: no limit) and kills it when
// the time runs out. Returns the raw wait status, or -1.
inline int waitWithLimit(pid_t pid, int seconds) {
  int status = 0;
  if (seconds <= 0) return waitpid(pid, &status, 0) == pid ? status : -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{pidfd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) break;
    }
    close(pidfd);
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    kill(pid, SIGKILL);
    return waitpid(pid, &status, 0) == pid ? status : -1;
  }
#endif
  // No process descriptors: poll the child's state with short sleeps.
  long sleepNs = 50'000;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    const timespec pause{0, sleepNs};
    nanosleep(&pause, nullptr);
    if (sleepNs < 5'000'000) sleepNs *= 2;
  }
  kill(pid, SIGKILL);
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

}  // namespace detail

// Runs `program` with `args`, standard output to the file `out` and
// standard error to `errors` (to `out` as well when empty). A limit above 0
// kills a program still running after that many seconds. Returns the exit
// status, or -1 when the program could not start or did not exit normally.
inline int runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& out, const std::filesystem::path& errors = {},
                      int timeLimitSeconds = 0) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  const int raw = detail::waitWithLimit(pid, timeLimitSeconds);
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace mordwyn::testing
