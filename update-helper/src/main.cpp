// veskara-update-helper: the elevated console program that replaces the installation as one
// transaction. One run performs the one operation its arguments name.
#include "vesk_update_dispatch.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vesk::run_update_helper(arguments, {std::cout, std::cerr});
}
