#include "app/run_app.hpp"

int main() { vellorin::run_app(); }
