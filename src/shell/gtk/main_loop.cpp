/*
 * Runs closures on the GLib default main context: post_to_main gives each one, moved into a heap
 * std::function, to a one-shot idle source. mark_main_thread stores the thread id that
 * on_main_thread compares against.
 */
#include "shell/gtk/main_loop.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace vellorin::shell::gtk {
namespace {

std::atomic<std::thread::id> g_main_thread{};

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
    // A failing task must not take the loop with it.
  }
  // Removing the source after its single run makes GLib call delete_posted, which frees the
  // function.
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace vellorin::shell::gtk
