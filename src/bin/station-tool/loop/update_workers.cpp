/*
 * Runs each update on its own thread and carries what it reports to the station's thread through
 * one queue guarded by a mutex. start() first joins threads that have finished, then launches a
 * new one; its Forwarder thins out the progress before post() queues it, and the outcome is queued
 * last. take() empties the queue for the station's thread.
 */
#include "bin/station-tool/loop/update_workers.hpp"

#include "bin/station-tool/loop/stop_signals.hpp"

namespace station_tool {

using velk_update::UpdateProgress;
using velk_update::UpdateStage;

namespace {

// Passes on what the screen can show: a change of stage or of the whole
// percentage, not every chunk.
class Forwarder final : public velk_update::ProgressObserver {
 public:
  Forwarder(std::function<void(const UpdateProgress&)> send, std::function<void()> unseen)
      : send_(std::move(send)), unseen_(std::move(unseen)) {}

  void not_every_process_seen() override { unseen_(); }

  void progress(const UpdateProgress& now) override {
    // A total of 0 counts as 0 percent, which avoids dividing by zero; 512 of 2048 gives 25.
    const unsigned percent =
        now.total == 0 ? 0 : static_cast<unsigned>(now.acknowledged * 100 / now.total);
    if (last_ && last_->stage == now.stage && percent == last_percent_) return;
    last_ = now;
    last_percent_ = percent;
    send_(now);
  }

 private:
  std::function<void(const UpdateProgress&)> send_;
  std::function<void()> unseen_;
  std::optional<UpdateProgress> last_;
  unsigned last_percent_ = 0;
};

}  // namespace

UpdateWorkers::~UpdateWorkers() {
  // Joined without the lock: a running update needs it to queue its outcome and would otherwise
  // never end.
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void UpdateWorkers::post(WorkerMessage message) {
  {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  posted_.notify_one();
}

void UpdateWorkers::start(const std::string& port) {
  join_finished();
  Worker* worker = nullptr;
  {
    const std::lock_guard lock(mutex_);
    // A list keeps this address valid while other workers are added or spliced away.
    worker = &workers_.emplace_back();
  }
  const WorkerSignalMask mask;
  worker->thread = std::thread([this, port, worker] {
    Forwarder forwarder([&](const UpdateProgress& now) { post({port, now}); },
                        [&] { post({port, NotEveryProcessSeen{}}); });
    auto outcome = update_(port, forwarder);
    // The outcome and the flag are set under one lock, so a worker seen as finished has already
    // queued its last message.
    const std::lock_guard lock(mutex_);
    messages_.push_back({port, std::move(outcome)});
    worker->finished = true;
    posted_.notify_one();
  });
}

void UpdateWorkers::join_finished() {
  std::list<Worker> done;
  {
    const std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->finished && it->thread.joinable()) {
        auto next = std::next(it);
        done.splice(done.end(), workers_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // The lock is released by now, so other updates can post while these joins wait.
  for (Worker& worker : done) worker.thread.join();
}

std::vector<WorkerMessage> UpdateWorkers::take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  posted_.wait_for(lock, wait, [&] { return !messages_.empty(); });
  std::vector<WorkerMessage> taken(std::make_move_iterator(messages_.begin()),
                                   std::make_move_iterator(messages_.end()));
  messages_.clear();
  return taken;
}

}  // namespace station_tool
