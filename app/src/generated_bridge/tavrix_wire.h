// The native entry points of the core, bound lazily by symbol name.
#pragma once

#include "generated_bridge/tavrix_operation_table.h"

#include <QString>

#include <array>
#include <functional>
#include <stdexcept>

// A core symbol that could not be found.
struct TavrixLookupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The symbols besides the operations.
enum class TavrixExtraSymbol : int {
    NewUint8List = kTavrixOpCount,
    NewStringList,
    NewInt32List,
    FreeWireSyncReturn,
    SetPostFunction,
    End
};

// Holds the library's lookup function and, per symbol, the function once found; a failed lookup
// leaves the slot unset so the next call tries again. Owned by one window instance's TavrixPlatform.
class TavrixWire {
public:
    // Returns the symbol's address, or null and sets *error.
    using Lookup = std::function<void*(const char* symbol, QString* error)>;

    explicit TavrixWire(Lookup lookup);

    template <class Fn> Fn op(TavrixOp op)
    {
        return reinterpret_cast<Fn>(bind(static_cast<int>(op), tavrixOp(op).symbol.data()));
    }
    template <class Fn> Fn extra(TavrixExtraSymbol symbol)
    {
        return reinterpret_cast<Fn>(bind(static_cast<int>(symbol), extraSymbolName(symbol)));
    }

    bool isBound(TavrixOp op) const { return m_slots[static_cast<int>(op)] != nullptr; }

    static const char* extraSymbolName(TavrixExtraSymbol symbol);

private:
    // Throws TavrixLookupError.
    void* bind(int slot, const char* symbol);

    Lookup m_lookup;
    std::array<void*, static_cast<int>(TavrixExtraSymbol::End)> m_slots{};
};
