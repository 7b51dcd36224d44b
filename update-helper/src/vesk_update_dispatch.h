// The program's main flow: the checks every privileged operation passes first, the operation
// itself on the run time, and its console lines and exit code.
#pragma once

#include "vesk_update_outcome.h"

#include <ostream>
#include <span>
#include <string>

namespace vesk {

struct Console {
    std::ostream& out;
    std::ostream& err;
};

namespace exit_code {
inline constexpr int success = 0;
inline constexpr int usage = 2;
inline constexpr int not_elevated = 3;
inline constexpr int refused = 4;
inline constexpr int cryptography = 5;
inline constexpr int runtime = 1;
} // namespace exit_code

// Runs the operation the arguments (without the program name) select and returns the process's
// exit code. Order: usage, elevation, cryptography initialisation, then the operation.
int run_update_helper(std::span<const std::string> arguments, Console console);

// Exit codes of a finished apply run (0 only for Committed) and recovery run (0 for RolledBack
// and for Rejected("recovery-not-needed")).
int apply_exit_code(const UpdateOutcome& outcome);
int recovery_exit_code(const UpdateOutcome& outcome);

} // namespace vesk
