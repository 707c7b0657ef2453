#include "archive/worker_crew.h"

#include <memory>
#include <new>
#include <system_error>

#include "platform/break_signal.h"

unsigned WorkerCrew::Start(unsigned threads, void (*prepare)(CodecJob& job)) {
  stopping_ = false;
  // A thread or a job the host cannot give means fewer workers, never an
  // abort: the main thread does what no worker does.
  try {
    while (workers_.size() < threads) {
      // Some 440 KB each: on the heap, once per worker.
      jobs_.push_back(std::make_unique<CodecJob>());
      CodecJob& job = *jobs_.back();
      prepare(job);
      workers_.emplace_back([this, &job] { Work(job); });
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  jobs_.resize(workers_.size());
  return static_cast<unsigned>(workers_.size());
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
  jobs_.clear();
}

void WorkerCrew::Work(CodecJob& job) {
  BlockBreakSignals();
  for (;;) {
    AheadTask* task = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      workReady_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = queue_.top().task;
      queue_.pop();
    }
    try {
      task->Run(job);
    } catch (const std::bad_alloc&) {
      task->result = CodecResult::OutOfMemory;  // the main thread does it again, or ends the run
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      task->done_ = true;
    }
    taskDone_.notify_all();
  }
}
