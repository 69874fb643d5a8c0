/*
 * Keys and their values live in a State shared through a pointer; the setters change it, and
 * open_current_user copies one key's values into a FakeKey, so settings made after opening do not
 * reach an open key. Each FakeKey counts itself in open_now while it lives, through a pointer that
 * also keeps the State alive after the registry is gone.
 */
#include "platform/fake/registry.hpp"

#include <optional>
#include <utility>

namespace vellorin::platform::fake {

struct FakeRegistry::Entry {
  bool openable = true;
  // An empty optional is a value whose read fails.
  std::map<std::string, std::optional<RegistryValue>, std::less<>> values;
};

struct FakeRegistry::State {
  std::map<std::string, Entry, std::less<>> keys;
  int opened = 0;
  int open_now = 0;
};

namespace {

class FakeKey final : public RegistryKey {
 public:
  using Values = std::map<std::string, std::optional<RegistryValue>, std::less<>>;
  FakeKey(std::shared_ptr<int> open_now, Values values)
      : open_now_(std::move(open_now)), values_(std::move(values)) {
    ++*open_now_;
  }
  ~FakeKey() override { --*open_now_; }
  FakeKey(const FakeKey&) = delete;
  FakeKey& operator=(const FakeKey&) = delete;

  std::expected<RegistryValue, ReadError> read(std::string_view name) override {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::unexpected(ReadError::missing);
    // An entry set by fail_read answers unreadable, which differs from a name never set (missing).
    if (!it->second) return std::unexpected(ReadError::unreadable);
    return *it->second;
  }

 private:
  std::shared_ptr<int> open_now_;
  Values values_;
};

}  // namespace

FakeRegistry::FakeRegistry() : state_(std::make_shared<State>()) {}
FakeRegistry::~FakeRegistry() = default;

// An existing key keeps its values and its refusal.
void FakeRegistry::add_key(std::string path) { state_->keys.try_emplace(std::move(path)); }

// The index operator creates the key when absent, so this alone makes a key that exists but will
// not open.
void FakeRegistry::refuse_open(std::string path) { state_->keys[std::move(path)].openable = false; }

void FakeRegistry::set_value(std::string path, std::string name, RegistryValue value) {
  // A later value for the same name replaces the earlier one, a read failure included.
  state_->keys[std::move(path)].values[std::move(name)] = std::move(value);
}

void FakeRegistry::set_string(std::string path, std::string name, std::u16string text) {
  set_value(std::move(path), std::move(name), {ValueType::string, std::move(text)});
}

void FakeRegistry::set_number(std::string path, std::string name, std::uint32_t number) {
  // A 32-bit number is four bytes of data: two code units, low half first.
  std::u16string data{static_cast<char16_t>(number & 0xFFFF), static_cast<char16_t>(number >> 16)};
  set_value(std::move(path), std::move(name), {ValueType::number, std::move(data)});
}

void FakeRegistry::fail_read(std::string path, std::string name) {
  state_->keys[std::move(path)].values[std::move(name)] = std::nullopt;
}

std::unique_ptr<RegistryKey> FakeRegistry::open_current_user(std::string_view path) {
  const auto it = state_->keys.find(path);
  // An unknown or refused path answers null and is not counted in opened.
  if (it == state_->keys.end() || !it->second.openable) return nullptr;
  ++state_->opened;
  // The key counts itself in and out through a shared counter, so it may outlive us.
  auto counter = std::shared_ptr<int>(state_, &state_->open_now);
  return std::make_unique<FakeKey>(std::move(counter), it->second.values);
}

int FakeRegistry::opened() const { return state_->opened; }
int FakeRegistry::open_now() const { return state_->open_now; }

}  // namespace vellorin::platform::fake
