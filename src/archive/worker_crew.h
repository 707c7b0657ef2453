// Worker threads for work done ahead of the one thread that shows and
// writes: each worker owns one codec job, reused task after task, and takes
// the heaviest task waiting, tasks of equal weight in the order they were
// posted. Tasks report nothing and end nothing; the main thread waits for
// each one and uses its result.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "coding/codec_job.h"

class AheadTask {
 public:
  virtual ~AheadTask() = default;
  virtual void Run(CodecJob& job) = 0;

  // How the task's run ended; OutOfMemory also when it could not get the
  // memory it needed outside its codec run.
  CodecResult result = CodecResult::Ok;

 private:
  friend class WorkerCrew;
  bool done_ = false;  // under the crew's lock
};

class WorkerCrew {
 public:
  // Starts up to `threads` workers, each with a job of its own that
  // `prepare` readies once; the number started, fewer (down to none) when
  // the host has no more threads or memory for them. With none, nothing
  // may be posted.
  unsigned Start(unsigned threads, void (*prepare)(CodecJob& job));
  bool Started() const { return !workers_.empty(); }
  // Main thread: the task is run by a free worker, before any lighter one
  // waiting. A long task started first keeps it off the end of the run.
  void Post(AheadTask* task, uint64_t weight = 0);
  // Main thread: whether the task has run.
  bool Done(AheadTask* task);
  // Main thread: until the task has run.
  void WaitFor(AheadTask* task);
  // True from Stop on: a running task is to end as soon as it can.
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }
  // Stops and joins the workers and frees their jobs; tasks not yet taken
  // are dropped.
  void Stop();

 private:
  void Work(CodecJob& job);

  std::mutex lock_;
  std::condition_variable workReady_;
  std::condition_variable taskDone_;
  // Heaviest first, then the earliest posted.
  struct Waiting {
    uint64_t weight;
    uint64_t sequence;
    AheadTask* task;
    bool operator<(const Waiting& other) const {
      return weight != other.weight ? weight < other.weight : sequence > other.sequence;
    }
  };
  std::priority_queue<Waiting> queue_;
  uint64_t posted_ = 0;
  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<CodecJob>> jobs_;  // by worker
  std::atomic<bool> stopping_{false};
};
