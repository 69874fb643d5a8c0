#pragma once
// The JSON answers of the commands that answer records: members in their fixed order,
// numbers in the writer's form (see json.hpp).

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/json.hpp"
#include "records.hpp"

namespace vellorin::answers {

inline std::string null() { return "null"; }

// {"left","right","top","bottom"}
std::string to_json(const ToolbarSpace& space);
// {"version","url"}, or null
std::string to_json(const UpdateInfo& info);
std::string to_json(const std::optional<UpdateInfo>& info);
// {"path","dir"}, or null
std::string to_json(const SavedShot& shot);
std::string to_json(const std::optional<SavedShot>& shot);
// [x, y], or null
std::string to_json(const std::optional<std::array<double, 2>>& point);
// A JSON string, or null.
std::string to_json(const std::optional<std::string>& text);
// An array of strings (the action ids that were not registered).
std::string to_json(const std::vector<std::string>& texts);

}  // namespace vellorin::answers
