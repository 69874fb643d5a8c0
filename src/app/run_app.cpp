#include "app/run_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

#include "records.hpp"

namespace vellorin {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  EmbeddedPageTable pages;
  const ContextBuilder* build;
  std::optional<ApplicationContext> result;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // Named from inside, so that the name is there for the whole of its work. A name that cannot
  // be set leaves the thread running under the process's name; that is worth a line, not a stop.
  if (int rc = pthread_setname_np(pthread_self(), kContextThreadName); rc != 0)
    std::cerr << "the context thread could not be named " << kContextThreadName << ": " << std::strerror(rc) << "\n";
  try {
    job->result = (*job->build)(job->pages);
  } catch (...) {
    job->result.reset();
  }
  return nullptr;
}

}  // namespace

ApplicationContext create_context(EmbeddedPageTable pages) { return build_app_context(pages); }

void register_managed_state(shell::Builder& builder) {
  builder.manage<ShortcutsState>();
  builder.manage<MenuLabelsState>(default_menu_labels());
  builder.manage<PendingShotState>();
  builder.manage<UpdateState>();
}

int run_app_on(shell::Backend& backend, EmbeddedPageTable pages, const ContextBuilder& build, AppParts parts) {
  shell::Builder builder;
  builder.plugin(shell::SingleInstancePlugin{std::move(parts.on_second_instance)});
  builder.plugin(shell::GlobalShortcutPlugin{std::move(parts.on_global_shortcut)});
  builder.plugin(shell::DialogPlugin{});
  register_managed_state(builder);
  builder.invoke_handler(std::move(parts.invoke_handler));
  builder.setup(std::move(parts.setup));

  // The context is built on a thread of its own with a large stack.
  ContextJob job{pages, &build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << "\n";
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::cerr << "the generated application context failed during its creation\n";
    return 101;
  }

  auto run = builder.run(backend, std::move(*job.result));
  if (!run) {
    std::cerr << "running the application failed: " << run.error() << "\n";
    return 101;
  }
  return 0;
}

}  // namespace vellorin
