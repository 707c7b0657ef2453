/*
 * Checks the order in which a single worker takes waiting tasks, by holding it in a gate task
 * while six weighted ones are queued and then comparing the recorded ids.
 */
#include "archive/worker_crew.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Records the order the tasks ran in; the first one holds the only worker
// until all the others are posted.
struct Log {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;  // the first task holds the worker
  bool open = false;
  std::vector<int> order;
};

class Task final : public AheadTask {
 public:
  Task(Log& log, int id, bool gate) : log_(log), id_(id), gate_(gate) {}
  void Run(CodecJob&) override {
    std::unique_lock<std::mutex> hold(log_.lock);
    if (gate_) {
      log_.started = true;
      log_.changed.notify_all();
      // Waiting releases log.lock, so the test can set open while the worker stays held here.
      log_.changed.wait(hold, [&] { return log_.open; });
    }
    log_.order.push_back(id_);
  }

 private:
  Log& log_;
  int id_;
  bool gate_;
};

TEST(WorkerCrew, TakesTheHeaviestWaitingTaskFirstAndEqualWeightsInOrder) {
  Log log;
  WorkerCrew crew;
  crew.Start(1, [](CodecJob&) {});
  Task gate(log, 0, true);
  crew.Post(&gate);
  {
    // Until the gate is running, a heavier task posted later could be taken before it.
    std::unique_lock<std::mutex> hold(log.lock);
    log.changed.wait(hold, [&] { return log.started; });
  }
  std::vector<Task> tasks;
  tasks.reserve(6);
  const uint64_t weights[] = {0, 5, 0, 9, 5, 0};
  // All tasks exist before the first is posted, because the crew gets pointers into the vector.
  for (int i = 0; i < 6; ++i) tasks.emplace_back(log, i + 1, false);
  for (int i = 0; i < 6; ++i) crew.Post(&tasks[i], weights[i]);
  {
    std::lock_guard<std::mutex> hold(log.lock);
    log.open = true;
  }
  log.changed.notify_all();
  for (Task& t : tasks) crew.WaitFor(&t);
  crew.Stop();
  // Ids are index + 1: after the gate come weight 9 (4), the fives (2, 5) and the zeros (1, 3, 6).
  EXPECT_EQ(log.order, (std::vector<int>{0, 4, 2, 5, 1, 3, 6}));
}

}  // namespace
