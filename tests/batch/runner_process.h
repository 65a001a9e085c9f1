#pragma once

// The real vellorin-batch as a child process, with no Qt: started in a folder, limited
// (a resource limit set in the child), signalled, and waited for, its standard error read.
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

namespace vellorin::batch {

struct RunnerEnd {
  int status;  // the exit code, or 128 + the signal that ended it (as a shell reports it)
  std::string err;
};

class RunnerProcess {
 public:
  // Starts the runner in `folder`; `limit`, when given, is set in the child before it runs.
  RunnerProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                std::optional<std::pair<int, rlim_t>> limit = std::nullopt) {
    errPath_ = std::filesystem::temp_directory_path() /
               ("vellorin-runner-stderr-" + std::to_string(getpid()) + "-" + std::to_string(counter_++) + ".txt");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      if (in >= 0) dup2(in, STDIN_FILENO);
      if (limit) {
        const rlimit value{limit->second, limit->second};
        if (setrlimit(limit->first, &value) != 0) _exit(126);
      }
      std::vector<char*> argv{const_cast<char*>(VELLORIN_BATCH_EXE)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(VELLORIN_BATCH_EXE, argv.data());
      _exit(127);
    }
  }
  RunnerProcess(const RunnerProcess&) = delete;
  RunnerProcess& operator=(const RunnerProcess&) = delete;
  ~RunnerProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    std::filesystem::remove(errPath_);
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
    std::ifstream in(errPath_);
    std::stringstream text;
    text << in.rdbuf();
    return {status_, text.str()};
  }

 private:
  void Ended(int status) {
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static inline int counter_ = 0;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  std::filesystem::path errPath_;
};

// Runs the runner to its end.
inline RunnerEnd RunRunner(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                           std::optional<std::pair<int, rlim_t>> limit = std::nullopt) {
  RunnerProcess runner(arguments, folder, limit);
  return runner.Wait();
}

}  // namespace vellorin::batch
