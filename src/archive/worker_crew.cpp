#include "archive/worker_crew.h"

#include <memory>

#include "platform/break_signal.h"

void WorkerCrew::Start(unsigned threads, void (*prepare)(CodecJob& job)) {
  stopping_ = false;
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, prepare] { Work(prepare); });
}

void WorkerCrew::Post(AheadTask* task, uint64_t weight) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    task->done_ = false;
    queue_.push(Waiting{weight, posted_++, task});
  }
  workReady_.notify_one();
}

bool WorkerCrew::Done(AheadTask* task) {
  std::lock_guard<std::mutex> hold(lock_);
  return task->done_;
}

void WorkerCrew::WaitFor(AheadTask* task) {
  std::unique_lock<std::mutex> hold(lock_);
  taskDone_.wait(hold, [&] { return task->done_; });
}

void WorkerCrew::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    queue_ = {};
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void WorkerCrew::Work(void (*prepare)(CodecJob& job)) {
  BlockBreakSignals();
  // Some 440 KB: on the heap, once per worker.
  auto job = std::make_unique<CodecJob>();
  prepare(*job);
  for (;;) {
    AheadTask* task = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      workReady_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = queue_.top().task;
      queue_.pop();
    }
    task->Run(*job);
    {
      std::lock_guard<std::mutex> hold(lock_);
      task->done_ = true;
    }
    taskDone_.notify_all();
  }
}
