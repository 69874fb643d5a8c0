#pragma once
// An in-memory registry for tests: keys that open or refuse to, values of any type with
// raw UTF-16 data, values that fail to read, and a count of the keys left open.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace vellorin::platform::fake {

class FakeRegistry final : public Registry {
 public:
  FakeRegistry();
  ~FakeRegistry() override;

  // Creates the key (opening works) when it does not exist yet.
  void add_key(std::string path);
  // The key exists but opening it fails, as without access rights.
  void refuse_open(std::string path);
  // Stores a value; creates the key when needed.
  void set_value(std::string path, std::string name, RegistryValue value);
  // Conveniences for the common types. `text` is taken as raw code units, so tests may
  // put unpaired surrogates or NULs into it.
  void set_string(std::string path, std::string name, std::u16string text);
  void set_number(std::string path, std::string name, std::uint32_t number);
  // The value exists, but reading it fails.
  void fail_read(std::string path, std::string name);

  std::unique_ptr<RegistryKey> open_current_user(std::string_view path) override;

  int opened() const;     // how many keys were opened so far
  int open_now() const;   // how many of them are still open

 private:
  struct Entry;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vellorin::platform::fake
