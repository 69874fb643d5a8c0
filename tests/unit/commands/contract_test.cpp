// The pages' description of the host (web/src/bus/contract.ts) against the host itself: the
// program's command table, the argument readers each command runs, the answer records and the
// events the host sends. The pages' types are made from that description, so a command, key or
// type changed on one side only fails here.
//
// The argument readers are tried through the dispatcher, as a page's call reaches them: for
// each described key, values the described type takes and values it refuses, each with every
// other key valid, and the key left out. A value the readers take lets the command's body run;
// the app is the fake one and no X display is named, so the bodies touch nothing outside.
// What probing cannot find: an optional key that the readers take but the description leaves
// out (a call without it is taken either way).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/monitors.hpp"
#include "commands/answers.hpp"
#include "commands/dispatcher.hpp"
#include "commands/json.hpp"
#include "overlay/compositor_notice.hpp"
#include "platform/fake/platform.hpp"
#include "shell/fake/fake.hpp"
#include "shortcuts/registry.hpp"
#include "toolbar/toolbar.hpp"
#include "update/update.hpp"

#ifndef VELLORIN_CONTRACT_PATH
#error "VELLORIN_CONTRACT_PATH names web/src/bus/contract.ts"
#endif

namespace vellorin::commands {
namespace {

using shell::Answer;
using shell::fake::FakeApp;
using shell::fake::make_request;
using shell::fake::RecordingSink;

// The JSON between the two marks of the contract file.
json::Value load_contract() {
  std::ifstream in(VELLORIN_CONTRACT_PATH);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  constexpr std::string_view begin = "/* contract JSON begins */";
  constexpr std::string_view end = "/* contract JSON ends */";
  const auto b = s.find(begin);
  const auto e = s.find(end);
  if (b == std::string::npos || e == std::string::npos || e < b) {
    ADD_FAILURE() << "no contract JSON in " << VELLORIN_CONTRACT_PATH;
    return json::Value::object();
  }
  auto parsed = json::parse(std::string_view(s).substr(b + begin.size(), e - b - begin.size()));
  if (!parsed) {
    ADD_FAILURE() << "the contract is no JSON: " << parsed.error();
    return json::Value::object();
  }
  return std::move(*parsed);
}

const json::Value& contract() {
  static const json::Value value = load_contract();
  return value;
}

const json::Value& section(std::string_view name) {
  static const json::Value none = json::Value::object();
  const json::Value* v = contract().find(name);
  return v != nullptr ? *v : none;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A JSON text of a value that the type text takes.
std::string valid_value(std::string_view type) {
  if (ends_with(type, "?")) return valid_value(type.substr(0, type.size() - 1));
  if (ends_with(type, "[]")) return "[" + valid_value(type.substr(0, type.size() - 2)) + "]";
  if (type == "number") return "2.5";
  if (type == "int32" || type == "uint32") return "3";
  if (type == "bool") return "true";
  if (type == "string") return "\"a\"";
  if (type == "StringMap") return R"({"a": "b"})";
  const json::Value* record = section("records").find(type);
  if (record == nullptr) {
    ADD_FAILURE() << "no record " << type;
    return "null";
  }
  std::string out;
  if (record->is_array()) {
    for (const auto& item : record->items()) out += (out.empty() ? "" : ", ") + valid_value(item.as_string());
    return "[" + out + "]";
  }
  for (const auto& [key, member] : record->members())
    out += (out.empty() ? "\"" : ", \"") + key + "\": " + valid_value(member.as_string());
  return "{" + out + "}";
}

struct Probe {
  std::string value;  // JSON text; empty: the key left out
  bool taken;
};

// Values that tell the type text apart from the others the readers know.
std::vector<Probe> probes(std::string_view type) {
  if (ends_with(type, "?")) {
    auto list = probes(type.substr(0, type.size() - 1));
    for (auto& p : list)
      if (p.value == "null" || p.value.empty()) p.taken = true;
    return list;
  }
  if (type == "number") return {{"2.5", true}, {"-1e3", true}, {"\"1\"", false}, {"null", false}, {"", false}};
  if (type == "int32")
    return {{"-2147483648", true}, {"1.5", false}, {"2147483648", false}, {"\"1\"", false}, {"", false}};
  if (type == "uint32") return {{"4294967295", true}, {"-1", false}, {"1e0", false}, {"4294967296", false}, {"", false}};
  if (type == "bool") return {{"false", true}, {"1", false}, {"\"true\"", false}, {"null", false}, {"", false}};
  if (type == "string") return {{"\"x\"", true}, {"1", false}, {"null", false}, {"", false}};
  if (ends_with(type, "[]")) {
    const std::string item = valid_value(type.substr(0, type.size() - 2));
    std::vector<Probe> list{{"[]", true}, {"[" + item + ", " + item + "]", true}, {"{}", false}, {"", false}};
    // Each item is read as its type: an array holding a value its type refuses is refused.
    for (const auto& p : probes(type.substr(0, type.size() - 2)))
      if (!p.taken && !p.value.empty()) list.push_back({"[" + item + ", " + p.value + "]", false});
    return list;
  }
  // A record: itself, each member left out, and no object at all.
  std::vector<Probe> list{{valid_value(type), true}, {"1", false}, {"null", false}, {"", false}};
  if (const json::Value* record = section("records").find(type); record != nullptr && record->is_object()) {
    for (const auto& [left_out, member] : record->members()) {
      std::string out;
      for (const auto& [key, m] : record->members())
        if (key != left_out) out += (out.empty() ? "\"" : ", \"") + key + "\": " + valid_value(m.as_string());
      list.push_back({"{" + out + "}", false});
    }
  }
  return list;
}

// The argument object of `args` (the contract's), each key valid, `key` replaced by `value`
// (left out when empty); the optional keys left out when `with_optional` is false.
std::string args_text(const json::Value& args, std::string_view key, const std::string& value, bool with_optional) {
  std::string out;
  for (const auto& [k, type] : args.members()) {
    std::string v;
    if (k == key) {
      v = value;
    } else if (with_optional || !ends_with(type.as_string(), "?")) {
      v = valid_value(type.as_string());
    }
    if (!v.empty()) out += (out.empty() ? "\"" : ", \"") + k + "\": " + v;
  }
  return "{" + out + "}";
}

class Contract : public ::testing::Test {
 protected:
  // The answer to one call; nullopt when none came (quit_app answers none).
  std::optional<Answer> call(const std::string& command, const std::string& args) {
    sink = std::make_shared<RecordingSink>();
    auto request = make_request(command, args, sink);
    EXPECT_TRUE(dispatch(program_commands(), app, fakes, request)) << command;
    app.wait_idle();
    auto answers = sink->answers();
    if (answers.empty()) return std::nullopt;
    EXPECT_EQ(answers.size(), 1u) << command;
    return answers.front();
  }

  platform::fake::FakePlatform fakes;  // outlives the app's tasks
  FakeApp app;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(Contract, DescribesExactlyTheProgramsCommands) {
  std::set<std::string> described;
  for (const auto& [name, spec] : section("commands").members()) {
    EXPECT_TRUE(described.insert(name).second) << "described twice: " << name;
    ASSERT_NE(spec.find("args"), nullptr) << name;
    EXPECT_TRUE(spec.find("args")->is_object()) << name;
    ASSERT_NE(spec.find("answer"), nullptr) << name;
  }
  std::set<std::string> served;
  for (const auto& c : program_commands()) served.insert(std::string(c.name));
  EXPECT_EQ(served, described);
  for (const auto& [name, spec] : section("shellCommands").members()) {
    EXPECT_TRUE(name.starts_with("plugin:")) << name;
    EXPECT_FALSE(served.contains(name)) << name;
  }
}

TEST_F(Contract, EveryDescribedKeyIsReadWithItsTypeAndNoOtherIsNeeded) {
  std::ostringstream err;  // log_warning's lines
  auto* old = std::cerr.rdbuf(err.rdbuf());
  for (const auto& [name, spec] : section("commands").members()) {
    SCOPED_TRACE(name);
    const json::Value& args = *spec.find("args");
    // The required keys alone: nothing is refused, so the readers need no undescribed key.
    if (auto a = call(name, args_text(args, "", "", false))) {
      EXPECT_FALSE(a->kind == Answer::Kind::Error && a->data.starts_with("invalid args")) << a->data;
    }
    for (const auto& [key, type] : args.members()) {
      for (const auto& probe : probes(type.as_string())) {
        SCOPED_TRACE(key + " = " + (probe.value.empty() ? std::string("(left out)") : probe.value));
        auto a = call(name, args_text(args, key, probe.value, true));
        const std::string refused = shell::errors::invalid_args(name, key, "");
        const bool was_refused = a && a->kind == Answer::Kind::Error && a->data.starts_with(refused);
        EXPECT_EQ(was_refused, !probe.taken) << (a ? a->data : "no answer");
        if (probe.taken && a && a->kind == Answer::Kind::Error) {
          EXPECT_FALSE(a->data.starts_with("invalid args")) << a->data;
        }
      }
    }
  }
  std::cerr.rdbuf(old);
}

// The members of a JSON object text, in order.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> out;
  auto v = json::parse(text);
  EXPECT_TRUE(v && v->is_object()) << text;
  if (v)
    for (const auto& [k, m] : v->members()) out.push_back(k);
  return out;
}

std::vector<std::string> record_keys(std::string_view name) {
  std::vector<std::string> out;
  const json::Value* r = section("records").find(name);
  EXPECT_NE(r, nullptr) << name;
  if (r != nullptr)
    for (const auto& [k, m] : r->members()) out.push_back(k);
  return out;
}

std::string answer_of(std::string_view command) {
  const json::Value* spec = section("commands").find(command);
  const json::Value* answer = spec != nullptr ? spec->find("answer") : nullptr;
  return answer != nullptr && answer->is_string() ? answer->as_string() : std::string();
}

TEST_F(Contract, TheAnswerRecordsHaveTheHostsMembers) {
  EXPECT_EQ(answer_of("toolbar_space"), "ToolbarSpace");
  EXPECT_EQ(keys_of(answers::to_json(ToolbarSpace{})), record_keys("ToolbarSpace"));
  EXPECT_EQ(answer_of("update_info"), "UpdateInfo?");
  EXPECT_EQ(keys_of(answers::to_json(UpdateInfo{})), record_keys("UpdateInfo"));
  EXPECT_EQ(answers::to_json(std::optional<UpdateInfo>()), "null");
  EXPECT_EQ(answer_of("save_screenshot"), "SavedShot?");
  EXPECT_EQ(keys_of(answers::to_json(SavedShot{})), record_keys("SavedShot"));
  EXPECT_EQ(answer_of("cursor_position"), "Point?");
  EXPECT_EQ(answers::to_json(std::optional<std::array<double, 2>>({1, 2})), "[1,2]");
  EXPECT_EQ(section("records").find("Point")->items().size(), 2u);
  EXPECT_EQ(answer_of("set_global_shortcuts"), "string[]");
  EXPECT_EQ(answer_of("installer_language"), "string?");
  EXPECT_EQ(answer_of("compositing"), "bool");
  EXPECT_EQ(call("compositing", "{}")->data, "true");  // the fake app composites
  for (const char* bytes : {"capture_region", "capture_window_region"}) EXPECT_EQ(answer_of(bytes), "bytes") << bytes;

  // The answers that the fake app lets a body give.
  const std::pair<const char*, std::optional<std::string>> answered[] = {
      {"raise_toolbar_now", "null"}, {"cancel_screenshot", "null"}, {"log_warning", "null"}, {"quit_app", std::nullopt}};
  for (const auto& [name, expected] : answered) {
    SCOPED_TRACE(name);
    auto a = call(name, "{}");
    EXPECT_EQ(a.has_value(), expected.has_value());
    if (a && expected) {
      EXPECT_EQ(a->data, *expected);
    }
    EXPECT_EQ(answer_of(name), expected ? *expected : std::string("none"));
  }
}

const json::Value* event_named(std::string_view name) {
  for (const auto& [key, e] : section("events").members()) {
    const json::Value* n = e.find("name");
    if (n != nullptr && n->is_string() && n->as_string() == name) return &e;
  }
  return nullptr;
}

std::string payload_of(std::string_view event) {
  const json::Value* e = event_named(event);
  EXPECT_NE(e, nullptr) << event << " is not described";
  const json::Value* p = e != nullptr ? e->find("payload") : nullptr;
  return p != nullptr && p->is_string() ? p->as_string() : std::string();
}

TEST_F(Contract, TheHostsEventsAreDescribedWithTheirPayloads) {
  std::set<std::string> names;
  for (const auto& [key, e] : section("events").members()) {
    const json::Value* n = e.find("name");
    ASSERT_TRUE(n != nullptr && n->is_string()) << key;
    EXPECT_TRUE(names.insert(n->as_string()).second) << "named twice: " << n->as_string();
    EXPECT_NE(e.find("payload"), nullptr) << key;
  }
  EXPECT_EQ(payload_of(toggle_draw_event), "null");
  EXPECT_EQ(payload_of(clear_all_event), "null");
  EXPECT_EQ(payload_of(update_event), "UpdateInfo");
  EXPECT_EQ(payload_of(kCompositingEvent), "bool");
  EXPECT_EQ(payload_of(kMonitorsChangedEvent), "null");
  EXPECT_EQ(keys_of(serialize_update_info(UpdateInfo{"1.0", "https://example.org/"})), record_keys("UpdateInfo"));

  // The toolbar's rectangle, as publish_strip_rect sends it.
  EXPECT_EQ(payload_of(kToolbarRectEvent), "Rect");
  auto& toolbar = app.add_window("toolbar");
  toolbar.position = {100, 100};
  toolbar.size = {56, 560};
  auto& overlay = app.add_window("overlay");
  overlay.size = {1920, 1080};
  auto a = call("publish_strip_rect", R"({"x": 0, "y": 0, "w": 56, "h": 300})");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->data, "null");
  bool seen = false;
  for (const auto& e : app.events()) {
    if (e.event != kToolbarRectEvent) continue;
    seen = true;
    EXPECT_EQ(keys_of(e.payload), record_keys("Rect"));
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace vellorin::commands
