#include "host/worker_pool.h"

#include "pindrel/clsCheckMa.h"

namespace pindrel::host {

Worker::Worker() = default;
Worker::~Worker() = default;

clsCheckMa& Worker::Service() {
  if (!service_) service_ = std::make_unique<clsCheckMa>();
  return *service_;
}

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkerPool::Run() {
  Worker worker;
  // Made before the first request arrives, so that it does not wait for the settings load; a
  // failure here is met again, and answered, by the first job.
  try {
    worker.Service();
  } catch (...) {
  }
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(worker);
  }
}

}  // namespace pindrel::host
