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

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child: never returns.
[[noreturn]] void exec_child(std::vector<std::string> argv, std::vector<std::string> env,
                             int stdout_fd, bool realtime) {
  if (realtime) {
    const sched_param param{kRealtimePriority};
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) _exit(126);
  }
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  dup2(stdout_fd, STDOUT_FILENO);
  execve(args[0], args.data(), envp.data());
  std::fprintf(stderr, "velk-bench: cannot run %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

}  // namespace

bool realtime_permitted() {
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

std::optional<Measured> run_measured(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env_overrides, bool realtime) {
  std::vector<std::string> env = environment_with(env_overrides);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return std::nullopt;
  const double started = now_s();
  const pid_t pid = fork();
  if (pid < 0) {
    close(null_fd);
    return std::nullopt;
  }
  if (pid == 0) exec_child(argv, env, null_fd, realtime);
  close(null_fd);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  Measured m;
  m.wall_s = now_s() - started;
  m.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.user_s = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6;
  m.sys_s = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
  m.max_rss_kib = usage.ru_maxrss;
  return m;
}

std::optional<Simulator> Simulator::start(const std::vector<std::string>& argv, bool realtime) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) exec_child(argv, environment_with({}), out[1], realtime);
  close(out[1]);
  // The port is the first line; the simulator prints nothing else there.
  std::string port;
  bool ended = false;
  while (!ended) {
    pollfd p{out[0], POLLIN, 0};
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

Simulator::Simulator(Simulator&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(std::move(other.port_)) {}

Simulator::~Simulator() {
  stop();
}

void Simulator::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace velk_bench
