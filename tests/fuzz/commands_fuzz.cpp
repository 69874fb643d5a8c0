// The command argument readers, through the dispatcher, over the fake shell: the first byte
// picks a command of the program's or the test table, the rest is its argument text (or,
// with the top bit of the first byte set, raw bytes). Every request the dispatcher takes is
// answered at most once (quit_app leaves it unanswered), the answers' JSON is valid, and
// nothing else may break.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/json.hpp"
#include "shell/fake/fake.hpp"

namespace {

using vellorin::shell::Answer;
using vellorin::shell::InvokeBody;
using vellorin::shell::InvokeRequest;
using vellorin::shell::Responder;

void broken(const char* what, const std::string& command) {
  std::fprintf(stderr, "broken: %s (%s)\n", what, command.c_str());
  std::abort();
}

struct Tables {
  std::vector<vellorin::commands::Command> all;
  Tables() {
    for (const auto& c : vellorin::commands::program_commands()) all.push_back(c);
    for (const auto& c : vellorin::commands::test_commands()) all.push_back(c);
  }
};

}  // namespace

// Bodies that reach past the fake shell (the X display, programs to start) find nothing to
// reach: whatever the inputs ask for stays inside this process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("PATH", "/nonexistent", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tables tables;
  if (size == 0 || tables.all.empty()) return 0;
  const auto& command = tables.all[(data[0] & 0x7F) % tables.all.size()];
  const bool raw = (data[0] & 0x80) != 0;
  const std::string name(command.name);
  std::string args(reinterpret_cast<const char*>(data + 1), size - 1);

  vellorin::shell::fake::FakeApp app;
  app.add_window("overlay");
  app.add_window("toolbar");
  vellorin::shell::Monitor monitor;
  monitor.size = {1920, 1080};
  monitor.primary = true;
  app.monitors.push_back(monitor);

  auto sink = std::make_shared<vellorin::shell::fake::RecordingSink>();
  {
    InvokeRequest request{name, InvokeBody{raw ? InvokeBody::Kind::Raw : InvokeBody::Kind::Json, std::move(args)},
                          "toolbar", Responder(sink, name)};
    const vellorin::commands::Command one[] = {command};
    if (!vellorin::commands::dispatch(one, app, request)) broken("a command of the table was not taken", name);
  }
  app.wait_idle();
  const auto answers = sink->answers();
  if (answers.size() > 1) broken("answered more than once", name);
  if (answers.empty() && name != "quit_app") broken("not answered", name);
  for (const Answer& a : answers) {
    if (a.kind == Answer::Kind::Json && !vellorin::json::parse(a.data)) broken("the answer is no JSON", name);
  }
  return 0;
}
