#include "shell/wayland/margin_drag.hpp"
