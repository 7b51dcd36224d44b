// Constant descriptors of the core's operations, made from the operation table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// How an operation answers: by one awaited reply on a port, by a record returned from the call
// itself, or by items posted to a stream port.
enum class TavrixCallKind { Async, Sync, Stream };

// One index per operation, in table order.
enum class TavrixOp : int {
// Only the wire name is used in this pass. The argument entries disappear unused, so TAVRIX_ARG
// and TAVRIX_FIXED need not be defined yet.
#define TAVRIX_OP(KIND, wire, method, Result, ...) wire,
#include "generated_bridge/tavrix_operations.def"
#undef TAVRIX_OP
    // Must stay last: values run from 0, so three rows get 0 to 2 and Count becomes 3.
    Count
};

constexpr int kTavrixOpCount = static_cast<int>(TavrixOp::Count);
constexpr int kTavrixMaxArgs = 12;

// The views point at string literals made by the macros below, which live as long as the program.
struct TavrixArgDescriptor {
    std::string_view typeWord;
    std::string_view name;
    std::string_view fixedValue; // the literal every caller passes, as written; empty when none
    bool fixed = false;
};

// Only the first argCount entries of args are filled from the row; the rest are default entries
// with empty views, so loops should stop at argCount.
struct TavrixOpDescriptor {
    TavrixCallKind kind;
    std::string_view wireName; // the symbol without "wire_"
    std::string_view symbol;
    std::string_view methodName;
    std::string_view resultWord;
    std::size_t argCount;
    std::array<TavrixArgDescriptor, kTavrixMaxArgs> args;
};

namespace tavrix_op_detail {
constexpr TavrixCallKind kindOf(std::string_view k)
{
    // Every word other than ASYNC and SYNC ends up as Stream.
    return k == "ASYNC" ? TavrixCallKind::Async : k == "SYNC" ? TavrixCallKind::Sync : TavrixCallKind::Stream;
}
template <class... A> constexpr std::size_t count(A...)
{
    return sizeof...(A);
}
} // namespace tavrix_op_detail

#define TAVRIX_ARG(Type, name)                                                                               \
    TavrixArgDescriptor                                                                                      \
    {                                                                                                        \
#Type, #name, {}, false                                                                              \
    }
// #literal stores the source spelling, so a string literal keeps its quotes in fixedValue.
#define TAVRIX_FIXED(Type, name, literal)                                                                    \
    TavrixArgDescriptor                                                                                      \
    {                                                                                                        \
#Type, #name, #literal, true                                                                         \
    }
// Adjacent literals merge, so a row with wire name abc gets the symbol "wire_abc". The trailing
// comma separates it from the next row.
#define TAVRIX_OP(KIND, wire, method, Result, ...)                                                           \
    TavrixOpDescriptor{tavrix_op_detail::kindOf(#KIND),      #wire,        "wire_" #wire, #method, #Result,  \
                       tavrix_op_detail::count(__VA_ARGS__), {__VA_ARGS__}},
// Includes the same rows as the enum, so element i describes the operation whose TavrixOp value is
// i.
inline constexpr std::array<TavrixOpDescriptor, kTavrixOpCount> kTavrixOps{{
#include "generated_bridge/tavrix_operations.def"
}};
#undef TAVRIX_OP
#undef TAVRIX_ARG
#undef TAVRIX_FIXED

// op must be a real row: Count is one past the last element, and no range check is made.
constexpr const TavrixOpDescriptor& tavrixOp(TavrixOp op)
{
    return kTavrixOps[static_cast<std::size_t>(op)];
}
