// The threads that run requests: each owns one service instance, made on the thread and used
// by it alone, one call at a time (instances share nothing), so a slow request occupies one
// worker and never the threads that do the network I/O.
//
// The pool starts with its core of workers. When a job has waited while every worker has been
// on its current job for a while (slow requests, such as registers waiting on a lock, hold them
// all), one more worker is started, up to the most allowed: the requests behind slow ones are
// delayed by a few milliseconds, not by the slow ones. A queue that is long only because the
// CPUs are busy with short jobs does not grow the pool. Workers once started stay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pindrel {
class clsCheckMa;
}

namespace pindrel::host {

// What a job finds on its worker.
class Worker {
 public:
  Worker();
  ~Worker();
  // The worker's service instance, made on first use. Raises what the creation raised (a
  // broken settings file); the next call tries again.
  clsCheckMa& Service();

 private:
  std::unique_ptr<clsCheckMa> service_;
};

class WorkerPool {
 public:
  using Job = std::function<void(Worker&)>;

  // Starts `core` workers (at least one); grows to `most` (at least `core`) as jobs wait.
  WorkerPool(unsigned core, unsigned most);
  // Runs the jobs still queued, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job` for the next free worker. A job must not raise.
  void Submit(Job job);

 private:
  struct Queued {
    Job job;
    std::chrono::steady_clock::time_point since;
  };

  void Run(size_t index);
  // Whether every worker has been on its current job for the longest wait; mutex_ held.
  bool AllStuck(std::chrono::steady_clock::time_point now) const;
  // Starts a worker when the oldest job has waited too long with no worker free. Runs until
  // the pool stops.
  void Supervise();
  // Starts one worker; mutex_ held.
  void StartWorker();

  const unsigned most_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable stop_;
  std::deque<Queued> jobs_;
  // When each worker took its current job; the epoch while it has none.
  std::vector<std::chrono::steady_clock::time_point> busy_since_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::thread supervisor_;
};

}  // namespace pindrel::host
