#include "host/worker_pool.h"

#include <algorithm>

#include "pindrel/clsCheckMa.h"

namespace pindrel::host {
namespace {

// How long a job may wait with every worker busy before another worker is started, and how
// often that is looked at: often while jobs wait, seldom while none does (an idle server
// should not be woken a thousand times a second).
constexpr std::chrono::milliseconds kLongestWait{5};
constexpr std::chrono::milliseconds kSupervisePeriod{2};
constexpr std::chrono::milliseconds kIdleSupervisePeriod{10};
constexpr std::chrono::steady_clock::time_point kFree{};

}  // namespace

Worker::Worker() = default;
Worker::~Worker() = default;

clsCheckMa& Worker::Service() {
  if (!service_) service_ = std::make_unique<clsCheckMa>();
  return *service_;
}

WorkerPool::WorkerPool(unsigned core, unsigned most)
    : most_(std::max({core, most, 1u})), busy_since_(most_) {
  std::lock_guard lock(mutex_);
  threads_.reserve(most_);
  for (unsigned i = 0; i < std::max(core, 1u); ++i) StartWorker();
  supervisor_ = std::thread([this] { Supervise(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  stop_.notify_all();
  supervisor_.join();
  // No worker starts once stopping_ is set, so threads_ no longer changes.
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(job), std::chrono::steady_clock::now()});
  }
  ready_.notify_one();
}

void WorkerPool::StartWorker() {
  // Free from the start (busy_since_ empty): a worker still making its service instance is
  // about to take the next job.
  const size_t index = threads_.size();
  threads_.emplace_back([this, index] { Run(index); });
}

bool WorkerPool::AllStuck(std::chrono::steady_clock::time_point now) const {
  for (size_t i = 0; i < threads_.size(); ++i) {
    if (busy_since_[i] == kFree || now - busy_since_[i] < kLongestWait) return false;
  }
  return true;
}

void WorkerPool::Supervise() {
  std::unique_lock lock(mutex_);
  // Once the pool is at its most workers there is nothing left to watch for but the stop.
  while (threads_.size() < most_ &&
         !stop_.wait_for(lock, jobs_.empty() ? kIdleSupervisePeriod : kSupervisePeriod,
                         [this] { return stopping_; })) {
    const auto now = std::chrono::steady_clock::now();
    if (!jobs_.empty() && now - jobs_.front().since >= kLongestWait && AllStuck(now)) {
      StartWorker();
    }
  }
  stop_.wait(lock, [this] { return stopping_; });
}

void WorkerPool::Run(size_t index) {
  Worker worker;
  // Made before the first request arrives, so that it does not wait for the settings load; a
  // failure here is met again, and answered, by the first job.
  try {
    worker.Service();
  } catch (...) {
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front().job);
    jobs_.pop_front();
    busy_since_[index] = std::chrono::steady_clock::now();
    lock.unlock();
    job(worker);
    job = nullptr;
    lock.lock();
    busy_since_[index] = kFree;
  }
}

}  // namespace pindrel::host
