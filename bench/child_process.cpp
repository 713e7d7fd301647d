/*
 * Forks and execs the benchmark's child processes and turns what wait4 reports about each into a
 * Measured. Clients and simulators share the path through exec_child, which sets scheduling,
 * environment and standard output before the new program takes over. Clients are collected by
 * process group in whatever order they end, while a simulator is reaped by its own pid after
 * SIGTERM. In both classes a pid of -1 marks a child that no longer needs to be signalled or
 * reaped.
 */
#include "bench/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

extern char** environ;

namespace velk_bench {
namespace {

double now_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Names are compared up to the first '='. With overrides {"LOG=warn", "VELK_LOG"}, inherited LOG
// and VELK_LOG entries are both dropped, then only "LOG=warn" is appended because the other has no
// '='.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : overrides) {
      if (o.substr(0, o.find('=')) == name) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& o : overrides) {
    if (o.find('=') != std::string::npos) env.push_back(o);
  }
  return env;
}

// The result points into `strings`, which must outlive it unmodified. The closing null is the
// terminator execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child: never returns.
[[noreturn]] void exec_child(std::vector<std::string> argv, std::vector<std::string> env,
                             int stdout_fd, int priority) {
  // The driver itself may run under SCHED_FIFO, and a child inherits that.
  const sched_param param{priority};
  // SCHED_OTHER accepts only priority 0, which is what the non-positive case is meant to carry. A
  // refusal ends the child with 126, distinct from 127 for a failed exec.
  if (sched_setscheduler(0, priority > 0 ? SCHED_FIFO : SCHED_OTHER, &param) != 0) _exit(126);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  // The duplicate does not inherit close-on-exec, so standard output survives execve while the
  // original descriptor closes.
  dup2(stdout_fd, STDOUT_FILENO);
  execve(args[0], args.data(), envp.data());
  std::fprintf(stderr, "velk-bench: cannot run %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

// wall_s stays 0 here because rusage holds no elapsed time; wait_next fills it in.
Measured measured(int status, const rusage& usage) {
  Measured m;
  m.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.user_s = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6;
  m.sys_s = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
  m.max_rss_kib = usage.ru_maxrss;
  return m;
}

}  // namespace

bool realtime_permitted() {
  // The attempt is made in a throwaway child, so the caller's own scheduling stays unchanged.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const sched_param param{kRealtimePriority};
    _exit(sched_setscheduler(0, SCHED_FIFO, &param) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Clients::~Clients() {
  for (const pid_t pid : pids_) {
    // Besides being needless, kill(-1, ...) would signal every process this user may signal.
    if (pid < 0) continue;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool Clients::start(const std::vector<std::string>& argv,
                    const std::vector<std::string>& env_overrides, int priority) {
  std::vector<std::string> env = environment_with(env_overrides);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return false;
  const double started = now_s();
  const pid_t pid = fork();
  if (pid < 0) {
    close(null_fd);
    return false;
  }
  if (pid == 0) {
    // For the first child group_ is 0, which makes it leader of a new group numbered by its own
    // pid; later children join that group.
    setpgid(0, group_);
    exec_child(argv, env, null_fd, priority);
  }
  close(null_fd);
  // Both sides set the group, so that it is in place whichever runs first.
  setpgid(pid, group_);
  if (group_ == 0) group_ = pid;
  pids_.push_back(pid);
  started_s_.push_back(started);
  ++running_;
  return true;
}

std::optional<std::pair<std::size_t, Measured>> Clients::wait_next() {
  while (running_ > 0) {
    int status = 0;
    rusage usage{};
    // A negative pid restricts the wait to that process group.
    const pid_t pid = wait4(-group_, &status, 0, &usage);
    if (pid < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    const double ended = now_s();
    for (std::size_t i = 0; i < pids_.size(); ++i) {
      if (pids_[i] != pid) continue;
      // The slot is kept rather than erased, so indexes still match start order and started_s_.
      pids_[i] = -1;
      --running_;
      Measured m = measured(status, usage);
      m.wall_s = ended - started_s_[i];
      return std::pair{i, m};
    }
  }
  return std::nullopt;
}

std::optional<Measured> run_measured(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env_overrides, int priority) {
  // A program that cannot be executed still gives a result, with exit status 127; nullopt means
  // that starting or waiting failed.
  Clients one;
  if (!one.start(argv, env_overrides, priority)) return std::nullopt;
  auto ended = one.wait_next();
  if (!ended) return std::nullopt;
  return ended->second;
}

std::optional<Simulator> Simulator::start(const std::vector<std::string>& argv, int priority) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) exec_child(argv, environment_with({}), out[1], priority);
  // While the parent held a write end, read would never report end of file if the child died
  // early.
  close(out[1]);
  // The port is the first line; the simulator prints nothing else there.
  std::string port;
  bool ended = false;
  while (!ended) {
    pollfd p{out[0], POLLIN, 0};
    // The ten seconds apply to each byte, not to the whole line.
    if (poll(&p, 1, 10'000) <= 0) break;
    char c = 0;
    if (read(out[0], &c, 1) != 1) break;
    if (c == '\n') {
      ended = true;
    } else {
      port += c;
    }
  }
  close(out[0]);
  Simulator sim(pid, port);
  if (!ended || port.empty()) return std::nullopt;  // the destructor stops it
  return sim;
}

// The source is left with -1, so its destructor does not stop the simulator now owned here.
Simulator::Simulator(Simulator&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(std::move(other.port_)) {}

Simulator::~Simulator() {
  stop();
}

std::optional<Measured> Simulator::stop() {
  if (pid_ < 0) return std::nullopt;
  kill(pid_, SIGTERM);
  int status = 0;
  rusage usage{};
  pid_t reaped = -1;
  while ((reaped = wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  // Makes a later stop(), including the destructor's, return at once instead of signalling a pid
  // that may have been reused.
  pid_ = -1;
  if (reaped < 0) return std::nullopt;
  return measured(status, usage);
}

}  // namespace velk_bench
