/*
 * Finds the core's functions by name on first use and caches the addresses. Operations and extra
 * symbols share one slot table, indexed by enum value, with the extras numbered after the last
 * operation.
 */
#include "generated_bridge/tavrix_wire.h"

TavrixWire::TavrixWire(Lookup lookup) : m_lookup(std::move(lookup)) {}

const char* TavrixWire::extraSymbolName(TavrixExtraSymbol symbol)
{
    switch (symbol) {
    case TavrixExtraSymbol::NewUint8List:
        return "new_uint_8_list_0";
    case TavrixExtraSymbol::NewStringList:
        return "new_StringList_0";
    case TavrixExtraSymbol::NewInt32List:
        return "new_int_32_list_0";
    case TavrixExtraSymbol::FreeWireSyncReturn:
        return "free_WireSyncReturn";
    case TavrixExtraSymbol::SetPostFunction:
        return "tavrix_set_post_function";
    case TavrixExtraSymbol::End:
        // End only gives the table its size and names no symbol.
        break;
    }
    return "";
}

void* TavrixWire::bind(int slot, const char* symbol)
{
    if (void* bound = m_slots[slot])
        return bound;
    QString error;
    // An empty lookup function counts as not found, and the error then carries no detail after the
    // symbol name.
    void* found = m_lookup ? m_lookup(symbol, &error) : nullptr;
    if (!found) {
        // The slot stays unset, so the next call looks again.
        QString text = QStringLiteral("Failed to lookup symbol '%1'").arg(QLatin1String(symbol));
        if (!error.isEmpty())
            text += QLatin1String(": ") + error;
        throw TavrixLookupError(text.toStdString());
    }
    m_slots[slot] = found;
    return found;
}
