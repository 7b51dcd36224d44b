/*
 * Copies the result out of a core reply or throws, so that the stream handler below can tell an
 * item from an end or a failure by the exception type alone.
 */
#include "generated_bridge/tavrix_reply.h"

#include "generated_bridge/core_call_error.h"

WireValue takeReplyResult(WireMessage&& message)
{
    if (message.readError)
        std::rethrow_exception(message.readError);
    const WireValue& value = message.value;
    if (value.kind() != WireKind::Array || value.items().empty())
        throw WireError(QStringLiteral("a reply must be an array, got ") + value.toString());
    const WireValue& action = value.items().front();
    // A first item that is not an integer becomes -1, which no case handles, so it ends in the
    // default error along with the raw reply.
    const int64_t code =
        action.kind() == WireKind::Int32 || action.kind() == WireKind::Int64 ? action.toInt() : -1;
    switch (code) {
    case 0:
        return value.item(1);
    case 1:
        throw CoreCallError(value.item(1).toText(), value.item(2).toText(),
                            value.items().size() > 3 ? value.items()[3].toVariant() : QVariant());
    case 2:
        throw TavrixEndOfStream();
    default:
        throw WireError(
            QStringLiteral("Unsupported message, action=%1 raw=%2").arg(action.toString(), value.toString()));
    }
}
