/*
 * Turns the commands' answer records into JSON text. Each call fills a fresh json::Writer and
 * hands back its text with take(). The optional overloads answer the literal null when empty, and
 * otherwise write the value the way the plain form would.
 */
#include "commands/answers.hpp"

namespace vellorin::answers {

std::string to_json(const ToolbarSpace& space) {
  json::Writer w;
  w.begin_object();
  w.key("left").number(space.left);
  w.key("right").number(space.right);
  w.key("top").number(space.top);
  w.key("bottom").number(space.bottom);
  w.end_object();
  return w.take();
}

std::string to_json(const UpdateInfo& info) {
  json::Writer w;
  w.begin_object();
  w.key("version").string(info.version);
  w.key("url").string(info.url);
  w.end_object();
  return w.take();
}

std::string to_json(const std::optional<UpdateInfo>& info) { return info ? to_json(*info) : null(); }

std::string to_json(const SavedShot& shot) {
  json::Writer w;
  w.begin_object();
  w.key("path").string(shot.path);
  w.key("dir").string(shot.dir);
  w.end_object();
  return w.take();
}

std::string to_json(const std::optional<SavedShot>& shot) { return shot ? to_json(*shot) : null(); }

// The point is written as a two-element array, x first and then y.
std::string to_json(const std::optional<std::array<double, 2>>& point) {
  if (!point) return null();
  json::Writer w;
  w.begin_array().number((*point)[0]).number((*point)[1]).end_array();
  return w.take();
}

std::string to_json(const std::optional<std::string>& text) {
  if (!text) return null();
  json::Writer w;
  w.string(*text);
  return w.take();
}

// An empty vector still writes an array with no items, never null.
std::string to_json(const std::vector<std::string>& texts) {
  json::Writer w;
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
  return w.take();
}

}  // namespace vellorin::answers
