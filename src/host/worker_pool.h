// The threads that run requests: each owns one service instance, made on the thread and used
// by it alone, one call at a time (instances share nothing), so a slow request occupies one
// worker and never the threads that do the network I/O.
#pragma once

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

  // Starts `threads` workers (at least one).
  explicit WorkerPool(unsigned threads);
  // Runs the jobs still queued, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job` for the next free worker. A job must not raise.
  void Submit(Job job);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pindrel::host
