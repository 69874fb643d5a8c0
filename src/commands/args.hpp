#pragma once
// Reading the arguments of the pages' commands.
//
// A page sends one JSON object of named arguments (as JSON text) or raw bytes. Each reader
// takes one member by its key and refuses it with the shell's argument error, which names
// the command and the key and says why:
//
//   number             any JSON number (fraction and exponent allowed)
//   32-bit signed      a number written without fraction or exponent, -2147483648..2147483647
//   32-bit unsigned    the same, 0..4294967295 ("-0" reads as 0)
//   bool               the literals true and false only
//   text               a string
//   optional text      a string; null or a missing member is none
//   optional bool      true or false; null or a missing member is false
//   GlobalBinding list an array; each element {id, accel, label} (strings, other members
//                      ignored) or an array of exactly those three strings in that order
//   MenuLabels         {toggle, toolbar, clear, quit} (strings, other members ignored) or an
//                      array of exactly those four strings in that order
//
// Only the optional texts and bools may be missing. Members nobody reads are ignored; a key that
// appears twice reads as its last value. Raw bytes refuse every key, so a command that
// reads no key runs on raw bytes as well.
//
// The decoders read a command's arguments in its fixed order and stop at the first refused
// one, so that is the key the error names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.hpp"
#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin::commands {

using shell::Result;

class Args {
 public:
  Args(std::string command, const shell::InvokeBody& body);

  const std::string& command() const { return command_; }
  bool raw() const { return raw_; }

  Result<double> number(std::string_view key) const;
  Result<std::int32_t> int32(std::string_view key) const;
  Result<std::uint32_t> uint32(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // A bool; null or a missing member is false.
  Result<bool> optional_boolean(std::string_view key) const;
  Result<std::vector<GlobalBinding>> bindings(std::string_view key) const;
  Result<MenuLabels> menu_labels(std::string_view key) const;
  // Any JSON value (required).
  Result<const json::Value*> value(std::string_view key) const;

 private:
  // The member, nullptr when it is missing; an error when there is no object to look in.
  Result<const json::Value*> lookup(std::string_view key) const;
  Result<const json::Value*> required(std::string_view key) const;
  std::unexpected<std::string> refuse(std::string_view key, std::string_view why) const;

  std::string command_;
  bool raw_ = false;
  std::string unreadable_;  // why the JSON text could not be used, empty when it could
  json::Value value_;
};

// One decoder per command that reads arguments. The other commands (raise_toolbar_now,
// toolbar_space, center_toolbar_vertically, show_toolbar, compositing, begin_screenshot,
// cancel_screenshot, cursor_position, foreground_window, quit_app, update_info,
// open_download, installer_language) read none.
Result<ClickThroughArgs> decode_set_click_through(const Args& args);  // enabled sparePanels
Result<ToolbarFrame> decode_set_toolbar_frame(const Args& args);  // width height dx dy stripX stripY stripW stripH
Result<StripRect> decode_publish_strip_rect(const Args& args);    // x y w h
Result<std::vector<GlobalBinding>> decode_set_global_shortcuts(const Args& args);  // bindings
Result<MenuLabels> decode_set_menu_labels(const Args& args);                       // labels
Result<NoticeText> decode_notify_no_compositor(const Args& args);                  // summary body
Result<SaveScreenshotArgs> decode_save_screenshot(const Args& args);               // x y w h dir filterLabel
// x, y: 32-bit signed; w, h: 32-bit unsigned, the whole range of each.
Result<CaptureRequest> decode_capture_region(const Args& args);
Result<CaptureRequest> decode_capture_window_region(const Args& args);

}  // namespace vellorin::commands
