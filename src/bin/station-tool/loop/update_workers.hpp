#pragma once

// The updates running, one thread each, every one a run_update of its own:
// it claims its port, keeps the time-outs and gives the port back exactly as
// velk-update does. What the threads learn reaches the station's thread as
// messages: progress (only when the shown percentage or stage changes), a port
// that could not be checked against every process, and the outcome.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "byte_mode/error.hpp"
#include "lib/update_progress.hpp"

namespace station_tool {

// The update could not look at every process for other programs using its
// port.
struct NotEveryProcessSeen {};

struct WorkerMessage {
  std::string port;
  std::variant<velk_update::UpdateProgress, NotEveryProcessSeen,
               velk_update::Result<void, velk_update::ByteModeError>>
      what;
};

class UpdateWorkers {
 public:
  // What one update does; run_update in the program, scripted in tests.
  using Update = std::function<velk_update::Result<void, velk_update::ByteModeError>(
      const std::string& port, velk_update::ProgressObserver& observer)>;

  explicit UpdateWorkers(Update update) : update_(std::move(update)) {}
  UpdateWorkers(const UpdateWorkers&) = delete;
  UpdateWorkers& operator=(const UpdateWorkers&) = delete;
  // Waits for every update still running.
  ~UpdateWorkers();

  void start(const std::string& port);

  // The messages that came, oldest first; waits up to `wait` for the first.
  std::vector<WorkerMessage> take(std::chrono::milliseconds wait);

 private:
  void post(WorkerMessage message);
  void join_finished();

  Update update_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<WorkerMessage> messages_;
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  std::list<Worker> workers_;  // guarded by mutex_ for `finished`
};

}  // namespace station_tool
