// The update check's ties to the system: the thread, the HTTP client and the opener.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/linux/http.hpp"
#include "platform/linux/url_opener.hpp"
#include "update/update.hpp"

namespace vellorin {

void update_check_loop(shell::App& app) {
  // A write to a connection the server closed must fail, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const UpdateServer& server = update_server();
  platform::linux_http::CurlHttp http;
  run_update_checks(app, http, server, [](std::chrono::seconds interval) {
    std::this_thread::sleep_for(interval);
    return true;
  });
  for (;;) pause();  // not reached: the checks never stop
}

shell::Status start_update_thread(shell::App& app) {
  try {
    (void)update_server();  // read before any other thread can change the environment
    std::thread thread([&app] { update_check_loop(app); });
    pthread_setname_np(thread.native_handle(), "vellorin-update");
    thread.detach();
    return {};
  } catch (const std::exception& e) {
    return shell::fail(std::string("the update thread cannot be started: ") + e.what());
  }
}

shell::Status open_download(shell::App& app) {
  platform::linux_url::XdgOpen opener;
  return open_download(app, opener, update_server().download_prefix());
}

}  // namespace vellorin
