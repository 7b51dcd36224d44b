/*
 * Turns an UpdateOutcome into one line of text by visiting the variant with Printer, which has an
 * overload for each alternative, so adding an alternative without an overload fails to compile.
 */
#include "vesk_update_outcome.h"

namespace vesk {
namespace {

// ErrorWord admits only lower-case letters, digits and hyphens, so no word needs an escape.
std::string quoted(ErrorWord word) {
    return "\"" + std::string(word.text()) + "\"";
}

struct Printer {
    std::string operator()(const Committed&) const { return "Committed"; }
    std::string operator()(const Rejected& r) const { return "Rejected(" + quoted(r.word) + ")"; }
    std::string operator()(const RolledBack& r) const {
        return "RolledBack { cause: " + quoted(r.cause) + " }";
    }
    std::string operator()(const RecoveryRequired& r) const {
        // None is printed bare, so an absent rollback word cannot be taken for a quoted one.
        const std::string rollback = r.rollback ? "Some(" + quoted(*r.rollback) + ")" : "None";
        return "RecoveryRequired { cause: " + quoted(r.cause) + ", rollback: " + rollback +
               ", journal: " + (r.journal ? "true" : "false") + " }";
    }
};

} // namespace

std::string format_outcome(const UpdateOutcome& outcome) {
    return std::visit(Printer{}, outcome);
}

} // namespace vesk
