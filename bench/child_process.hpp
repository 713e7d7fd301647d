#pragma once

// The benchmark driver's children: velk-sim, which runs until told to stop and
// announces its port on the first line of its standard output, and the client
// under test, which runs to its end and is measured with wait4.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk_bench {

struct Measured {
  int exit_status = -1;  // -1 when the child did not exit normally
  double wall_s = 0;     // from fork to the end of wait4
  double user_s = 0;
  double sys_s = 0;
  long max_rss_kib = 0;  // ru_maxrss
};

// Children run under SCHED_FIFO at a priority of their own where permitted
// (0: normal scheduling), so that the other work on a shared machine does not
// stand between the device and the client; the policy carries over exec and
// to every thread.
inline constexpr int kRealtimePriority = 10;
// The simulators of many devices at once run above the clients: a device
// answers on its own clock however busy its host is, and a simulator waiting
// behind other work would put its own lateness into the clients' wall times.
inline constexpr int kSimulatorPriority = 20;
// Whether this process may start children under SCHED_FIFO.
bool realtime_permitted();

// Clients started together and measured as each ends: they share a process
// group of their own, so waiting for "any of them" never reaps a simulator.
// The destructor kills and reaps those still running.
class Clients {
 public:
  Clients() = default;
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;
  ~Clients();

  // Starts `argv` (argv[0] a path) with `env_overrides` ("NAME=value", or
  // "NAME" to remove) applied to this process's environment and standard
  // output to /dev/null. Its wall time counts from here.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env_overrides,
             int priority);
  // Waits for the next one to end: its number in start order and its figures;
  // nullopt once none is left.
  std::optional<std::pair<std::size_t, Measured>> wait_next();

 private:
  pid_t group_ = 0;
  std::vector<pid_t> pids_;  // -1 once reaped
  std::vector<double> started_s_;
  std::size_t running_ = 0;
};

// Starts one client and waits for it.
std::optional<Measured> run_measured(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env_overrides, int priority);

// A running velk-sim; stop() (or the destructor) sends SIGTERM and reaps it.
class Simulator {
 public:
  static std::optional<Simulator> start(const std::vector<std::string>& argv, int priority);
  Simulator(Simulator&& other) noexcept;
  Simulator& operator=(Simulator&&) = delete;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  ~Simulator();

  const std::string& port() const { return port_; }
  // Its CPU time and peak memory over its whole life (wall_s is left 0);
  // nullopt once stopped.
  std::optional<Measured> stop();

 private:
  Simulator(pid_t pid, std::string port) : pid_(pid), port_(std::move(port)) {}
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace velk_bench
