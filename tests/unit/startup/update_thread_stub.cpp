// Stands in for the update thread in the start-up tests: records that it was started (as
// "update.thread" in the fake shell's log), or fails as told by the failure
// "start_update_thread".
#include "shell/fake/fake.hpp"
#include "update/update.hpp"

namespace vellorin {

shell::Status start_update_thread(shell::App& app, platform::Http&) {
  auto& fake = dynamic_cast<shell::fake::FakeApp&>(app);
  if (auto failure = fake.failures.check("start_update_thread")) return shell::fail(*failure);
  fake.record("update.thread");
  return {};
}

}  // namespace vellorin
