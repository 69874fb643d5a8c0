// The task runtime of the real shell.

#include "shell/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace vellorin::shell {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsTasksSideBySide) {
  TaskPool pool(TaskPool::default_workers);
  // Every task waits until all of them run: only workers that run at once get past it.
  std::latch all(TaskPool::default_workers);
  std::atomic<int> done{0};
  for (std::size_t i = 0; i < TaskPool::default_workers; ++i) {
    pool.spawn([&] {
      all.arrive_and_wait();
      ++done;
    });
  }
  for (int i = 0; i < 2000 && done < static_cast<int>(TaskPool::default_workers); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done, static_cast<int>(TaskPool::default_workers));
}

TEST(TaskPool, AThrowingTaskLeavesTheWorkersRunning) {
  TaskPool pool(2);
  for (int i = 0; i < 4; ++i) pool.spawn([] { throw std::runtime_error("task failed"); });
  std::promise<void> ran;
  auto future = ran.get_future();
  pool.spawn([&] { ran.set_value(); });
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
}

TEST(TaskPool, EndingNeitherWaitsForRunningTasksNorRunsQueuedOnes) {
  // What the tasks touch outlives the pool, as the program's state outlives its shell.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto finished = std::make_shared<std::atomic<int>>(0);
  auto queued_ran = std::make_shared<std::atomic<bool>>(false);
  auto busy = std::make_shared<std::latch>(2);
  // Counts its destructions: a dropped task's captures are destroyed with it.
  struct Witness {
    explicit Witness(std::shared_ptr<std::atomic<int>> d) : drops(std::move(d)) {}
    ~Witness() { ++*drops; }
    std::shared_ptr<std::atomic<int>> drops;
  };
  auto drops = std::make_shared<std::atomic<int>>(0);
  {
    TaskPool pool(2);
    for (int i = 0; i < 2; ++i) {
      pool.spawn([busy, released, finished] {
        busy->count_down();
        released.wait();
        ++*finished;
      });
    }
    busy->wait();  // both workers are held
    auto witness = std::make_shared<Witness>(drops);
    pool.spawn([witness, queued_ran] { queued_ran->store(true); });
    witness.reset();
    // The pool ends here, while both of its workers are busy: this must not block.
  }
  EXPECT_EQ(*drops, 1);
  EXPECT_EQ(*finished, 0);
  release->set_value();
  for (int i = 0; i < 2000 && *finished < 2; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(*finished, 2);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(*queued_ran);
}

}  // namespace
}  // namespace vellorin::shell
