#include "platform/fake/known_folders.hpp"
