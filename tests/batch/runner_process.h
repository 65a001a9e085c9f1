// SPDX-License-Identifier: Apache-2.0
#pragma once

// The real vellorin-batch (or a shell script with $B naming it) as a child process, with no
// Qt: started in a folder, limited (a resource limit set in the child), signalled, and
// waited for, its standard output and error read.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vellorin::experiments {

struct RunnerEnd {
  int status;  // the exit code, or 128 + the signal that ended it (as a shell reports it)
  std::string err, out;
};

class RunnerProcess {
 public:
  // Starts the runner in `folder`; `limit`, when given, is set in the child before it runs.
  // Its output goes through pipes, which no file size limit cuts short.
  RunnerProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                std::optional<std::pair<int, rlim_t>> limit = std::nullopt, const char* program = VELLORIN_BATCH_EXE) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (dup2(err[1], STDERR_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) _exit(126);
      setenv("B", VELLORIN_BATCH_EXE, 1);
      const int in = ::open("/dev/null", O_RDONLY);
      if (in >= 0) dup2(in, STDIN_FILENO);
      if (limit) {
        const rlimit value{limit->second, limit->second};
        if (setrlimit(limit->first, &value) != 0) _exit(126);
      }
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    outReader_ = std::thread(ReadAll, out[0], &out_);
    errReader_ = std::thread(ReadAll, err[0], &err_);
  }
  RunnerProcess(const RunnerProcess&) = delete;
  RunnerProcess& operator=(const RunnerProcess&) = delete;
  ~RunnerProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    Drain();
  }

  void Signal(int signal) const { ::kill(pid_, signal); }
  bool Running() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) Ended(status);
    return !ended_;
  }
  // Waits (up to ten minutes) until `seen` holds or the runner has ended; whether it held.
  bool WaitUntil(const std::function<bool()>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!seen()) {
      if (!Running() || std::chrono::steady_clock::now() > deadline) return seen();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  RunnerEnd Wait() {
    if (!ended_) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      Ended(status);
    }
    Drain();
    return {status_, err_, out_};
  }

 private:
  void Ended(int status) {
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static void ReadAll(int fd, std::string* text) {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text->append(buffer, std::size_t(n));
    }
    ::close(fd);
  }
  // Waits for the output to its end (the runner has ended, so it comes).
  void Drain() {
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

// Runs the runner to its end.
inline RunnerEnd RunRunner(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                           std::optional<std::pair<int, rlim_t>> limit = std::nullopt) {
  RunnerProcess runner(arguments, folder, limit);
  return runner.Wait();
}

}  // namespace vellorin::experiments
