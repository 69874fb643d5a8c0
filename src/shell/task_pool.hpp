#pragma once
// The task runtime behind App::spawn_task: a small fixed set of worker threads that take
// tasks in the order they were queued. spawn() never blocks and is safe from any thread.
//
// A task that throws is dropped (its own objects clean up as the stack unwinds); the worker
// goes on. A task may wait for the main thread (a dialog): the other workers keep running.
//
// Ending: the workers are detached and share the queue with the pool, so destroying the
// pool (or ending the process) never waits for a running task and never leaves one on
// freed state: a running task finishes on its own, a queued one is dropped unrun (on the
// thread that destroys the pool), and each worker ends after its current task.

#include <cstddef>
#include <functional>
#include <memory>

namespace vellorin::shell {

class TaskPool {
 public:
  // Two workers at least.
  explicit TaskPool(std::size_t workers = default_workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);

  // A save dialog, a window capture and the update request may all wait at once.
  static constexpr std::size_t default_workers = 4;

 private:
  struct Shared;
  static void work(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vellorin::shell
