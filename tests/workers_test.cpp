#include "workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace {

// However many jobs are given, no more run at once than the pool has
// workers; each gives its own result.
TEST(WorkerPool, RunsNoMoreJobsAtOnceThanItHasWorkers) {
  std::atomic<int> running{0}, most{0};
  std::vector<std::future<int>> results;
  {
    WorkerPool pool(3);
    ASSERT_EQ(pool.workers(), 3u);
    for (int k = 0; k < 40; ++k) {
      results.push_back(pool.add([&, k] {
        const int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        return k * k;
      }));
    }
  }
  // The pool ended once every job given was done.
  for (int k = 0; k < 40; ++k) EXPECT_EQ(results[k].get(), k * k);
  EXPECT_EQ(most.load(), 3);
}

// A job given first goes before those waiting, in the order such jobs came.
TEST(WorkerPool, JobsGivenFirstGoBeforeTheOthers) {
  WorkerPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> order;
  std::mutex guard;
  auto note = [&](int k) {
    std::lock_guard<std::mutex> lock(guard);
    order.push_back(k);
  };
  std::future<void> blocking = pool.add([released] { released.wait(); });
  std::vector<std::future<void>> done;
  done.push_back(pool.add([&] { note(1); }));
  done.push_back(pool.add([&] { note(2); }));
  done.push_back(pool.add([&] { note(3); }, true));
  done.push_back(pool.add([&] { note(4); }, true));
  release.set_value();
  for (std::future<void>& job : done) job.get();
  EXPECT_EQ(order, (std::vector<int>{3, 4, 1, 2}));
}

// Without a worker a job runs where its result is waited for.
TEST(WorkerPool, WithoutWorkersAJobRunsWhenItsResultIsWaitedFor) {
  WorkerPool pool(0);
  EXPECT_EQ(pool.workers(), 0u);
  const std::thread::id caller = std::this_thread::get_id();
  std::future<std::thread::id> job = pool.add([] { return std::this_thread::get_id(); });
  EXPECT_EQ(job.get(), caller);
  EXPECT_EQ(poolWorkers(1), 2u);
  EXPECT_EQ(poolWorkers(0), 2u);
  EXPECT_EQ(poolWorkers(15), 15u);
}

}  // namespace
