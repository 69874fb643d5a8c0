#include "shell/context.hpp"

namespace vellorin::shell {

// Wildcard match with '*' (any run, also empty) and '?' (one character); the rest compares exactly.
bool LabelPattern::matches(std::string_view label) const {
  std::string_view p = pattern_;
  std::size_t pi = 0, li = 0, star = std::string_view::npos, mark = 0;
  while (li < label.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == label[li])) {
      ++pi;
      ++li;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = li;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      li = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace vellorin::shell
