// The command argument readers, through the dispatcher, over the fake shell. An input is a
// command name, a line end and the argument text; a name followed by " raw" sends the rest as
// raw bytes. A name that is no command picks one by the sum of its bytes, so that every input
// reaches some command. Every request the dispatcher takes is answered at most once (quit_app
// leaves it unanswered), the answers' JSON is valid, and nothing else may break.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/json.hpp"
#include "platform/fake/platform.hpp"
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

// The bodies run on a platform of fakes (the display, the registry, the folders, the URL
// opener), so whatever the inputs ask for stays inside this process.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tables tables;
  if (tables.all.empty()) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = std::min(input.find('\n'), input.size());
  std::string_view head = input.substr(0, line_end);
  const bool raw = head.ends_with(" raw");
  if (raw) head.remove_suffix(4);
  const vellorin::commands::Command* picked = nullptr;
  for (const auto& c : tables.all) {
    if (c.name == head) picked = &c;
  }
  if (picked == nullptr) {
    std::size_t sum = 0;
    for (unsigned char c : head) sum += c;
    picked = &tables.all[sum % tables.all.size()];
  }
  const auto& command = *picked;
  const std::string name(command.name);
  std::string args(input.substr(std::min(line_end + 1, input.size())));

  vellorin::platform::fake::FakePlatform fakes;  // outlives the app's tasks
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
    if (!vellorin::commands::dispatch(one, app, fakes, request)) broken("a command of the table was not taken", name);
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
