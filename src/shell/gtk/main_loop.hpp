#pragma once
// The main thread of the gtk backend.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace vellorin::shell::gtk {

// Remembers the calling thread as the main thread (the one that runs the GTK loop).
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread from the main loop, soon, at default priority. Any thread.
// Exceptions that leave `fn` are dropped.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result: at once when already there.
// Must not be called from a thread the main thread waits for.
template <class F>
auto call_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace vellorin::shell::gtk
