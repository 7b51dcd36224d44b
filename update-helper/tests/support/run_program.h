// Runs a program to its end and collects what it printed, for tests that drive the helper (or
// another test program) as a process.
#pragma once

#include <string>
#include <vector>

namespace vesk::test {

struct ProgramResult {
    int exit_code = -1; // -1 when the program did not end normally
    std::string out;
    std::string err;
};

// argv[0] is the program's path; no shell is involved. Standard input is empty.
ProgramResult run_program(const std::vector<std::string>& argv);

} // namespace vesk::test
