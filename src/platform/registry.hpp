#pragma once
// The per-user settings store ("registry"): keys under the current user that hold named,
// typed values. The host only reads it; an installer or the user writes it.
//
// Implementations: linux/ (small files under the user's configuration folder) and fake/
// (in memory, for tests). A key stays open as long as its RegistryKey object lives; the
// destructor closes it.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vellorin::platform {

// The type of a stored value. The numbers are the conventional registry type codes, so
// that a backend on a system with a native registry can pass them on unchanged.
enum class ValueType : std::uint32_t {
  none = 0,
  string = 1,             // one text
  expandable_string = 2,  // one text that may name environment variables (never expanded here)
  binary = 3,
  number = 4,             // a 32-bit number
  link = 6,
  multi_string = 7,       // several texts, each ended by a NUL, the list ended by one more
  number64 = 11,
};

// A value as stored: its type and its raw data as UTF-16 code units. Texts keep their
// terminating NULs here; whoever reads a text decides what to make of them.
struct RegistryValue {
  ValueType type = ValueType::none;
  std::u16string data;
};

enum class ReadError {
  missing,     // the key holds no value of that name
  unreadable,  // there is one but it could not be read
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;  // closes the key
  virtual std::expected<RegistryValue, ReadError> read(std::string_view name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `path` (such as "Software\\Vellorin") under the current user for reading.
  // Null when the key does not exist or cannot be opened.
  virtual std::unique_ptr<RegistryKey> open_current_user(std::string_view path) = 0;
};

}  // namespace vellorin::platform
