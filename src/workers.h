// The threads a rip's work runs on beside the main thread: a job that waits
// on a server or a tool gets a thread of its own (runBeside: the cover, a
// playlist's listing, each download run); the work of each track (measuring
// its loudness, writing its tagged copy) goes to one pool of as many workers
// as there are usable cores. Where no thread can be had, a job runs on the
// thread that waits for its result.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// Runs `job` on a thread of its own, or, when none can be started, when its
// result is waited for.
template <typename Job>
auto runBeside(Job job) -> std::future<std::invoke_result_t<Job>> {
  try {
    return std::async(std::launch::async, job);
  } catch (const std::exception&) {
    return std::async(std::launch::deferred, std::move(job));
  }
}

// How many workers the pool of a machine of `cores` usable cores (0 when
// unknown) has: one a core, two at least.
size_t poolWorkers(size_t cores);

// Workers that take the jobs given, in their order, each job on one worker.
class WorkerPool {
 public:
  // Starts up to `workers` workers (fewer when no more threads can be had).
  explicit WorkerPool(size_t workers);
  // Lets the workers finish the jobs given, then ends them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The workers that are running.
  size_t workers() const { return workers_.size(); }

  // Gives `job` to the next free worker, after the jobs given before it; a
  // job given `first` goes before every other job (after those given `first`
  // before it). With no worker, it runs when its result is waited for.
  template <typename Job>
  auto add(Job job, bool first = false) -> std::future<std::invoke_result_t<Job>> {
    using Value = std::invoke_result_t<Job>;
    if (workers_.empty()) return std::async(std::launch::deferred, std::move(job));
    auto task = std::make_shared<std::packaged_task<Value()>>(std::move(job));
    std::future<Value> result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      (first ? firstJobs_ : jobs_).push_back([task] { (*task)(); });
    }
    ready_.notify_one();
    return result;
  }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> firstJobs_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::vector<std::thread> workers_;
};
