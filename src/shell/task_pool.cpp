#include "shell/task_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vellorin::shell {

struct TaskPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
};

TaskPool::TaskPool(std::size_t workers) : shared_(std::make_shared<Shared>()) {
  workers = std::max<std::size_t>(workers, 2);
  for (std::size_t i = 0; i < workers; ++i) {
    std::thread([s = shared_] { work(s); }).detach();
  }
}

TaskPool::~TaskPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> g(shared_->mutex);
    shared_->stopping = true;
    dropped.swap(shared_->queue);
  }
  shared_->wake.notify_all();
  // `dropped` goes here, outside the lock: a task's destructor may answer a request.
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> g(shared_->mutex);
    if (shared_->stopping) return;  // unreachable through a live pool; the task is dropped
    shared_->queue.push_back(std::move(task));
  }
  shared_->wake.notify_one();
}

void TaskPool::work(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> l(shared->mutex);
      shared->wake.wait(l, [&] { return shared->stopping || !shared->queue.empty(); });
      if (shared->stopping) return;
      task = std::move(shared->queue.front());
      shared->queue.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Dropped; the task's own objects answered or cleaned up while unwinding.
    }
    task = nullptr;  // its captures go now, not when the next task arrives
  }
}

}  // namespace vellorin::shell
