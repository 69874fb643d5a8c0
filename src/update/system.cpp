// The update check's ties to the system: its thread.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "update/update.hpp"

namespace vellorin {

void update_check_loop(shell::App& app, platform::Http& http) {
  // A write to a connection the server closed must fail, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const UpdateServer& server = update_server();
  run_update_checks(app, http, server, [](std::chrono::seconds interval) {
    std::this_thread::sleep_for(interval);
    return true;
  });
  for (;;) pause();  // not reached: the checks never stop
}

shell::Status start_update_thread(shell::App& app, platform::Http& http) {
  try {
    (void)update_server();  // read before any other thread can change the environment
    std::thread thread([&app, &http] { update_check_loop(app, http); });
    pthread_setname_np(thread.native_handle(), "vellorin-update");
    thread.detach();
    return {};
  } catch (const std::exception& e) {
    return shell::fail(std::string("the update thread cannot be started: ") + e.what());
  }
}

}  // namespace vellorin
