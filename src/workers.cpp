#include "workers.h"

#include <algorithm>
#include <system_error>

size_t poolWorkers(size_t cores) { return std::max<size_t>(cores, 2); }

WorkerPool::WorkerPool(size_t workers) {
  for (size_t i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return ending_ || !firstJobs_.empty() || !jobs_.empty(); });
      std::deque<std::function<void()>>& next = firstJobs_.empty() ? jobs_ : firstJobs_;
      if (next.empty()) return;
      job = std::move(next.front());
      next.pop_front();
    }
    job();
  }
}
