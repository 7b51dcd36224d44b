/*
 * Converts between application values and the core's wire form. Encoders leave building the native
 * argument to TavrixPlatform, while decoders go through the checked accessors of WireValue, so a
 * value of the wrong kind throws WireError instead of being coerced. The optional decoders test
 * for null first, because those accessors refuse it.
 */
#include "generated_bridge/tavrix_types.h"

#include "generated_bridge/tavrix_platform.h"

namespace tavrix_type {

Text::Native Text::encode(TavrixPlatform& platform, Param value)
{
    return platform.api2wire_String(value);
}

Text::Value Text::decode(const WireValue& value)
{
    return value.toText();
}

OptText::Native OptText::encode(TavrixPlatform& platform, Param value)
{
    return platform.api2wire_opt_String(value);
}

OptText::Value OptText::decode(const WireValue& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toText();
}

SessionId::Native SessionId::encode(TavrixPlatform& platform, Param value)
{
    return platform.api2wire_Uuid(value);
}

TextList::Native TextList::encode(TavrixPlatform& platform, Param value)
{
    return platform.api2wire_StringList(value);
}

TextList::Value TextList::decode(const WireValue& value)
{
    // One item that is not text throws, and the texts collected so far are dropped with it.
    QStringList texts;
    for (const WireValue& item : value.items())
        texts << item.toText();
    return texts;
}

Int32List::Native Int32List::encode(TavrixPlatform& platform, Param value)
{
    return platform.api2wire_int_32_list(value);
}

OptInt32List::Value OptInt32List::decode(const WireValue& value)
{
    if (value.isNull())
        return std::nullopt;
    const WireTypedData& data = value.typedData();
    // typedData() accepts any element type, so this check is what makes the cast below valid.
    if (data.elementType() != WireElementType::Int32)
        throw WireError(QStringLiteral("expected signed 32-bit elements, got element type %1")
                            .arg(static_cast<int>(data.elementType())));
    const auto* first = static_cast<const qint32*>(data.data());
    // Copies the elements, so the list outlives the wire value. Zero elements give an empty list,
    // not nullopt.
    return QList<qint32>(first, first + data.count());
}

Bytes::Native Bytes::encode(TavrixPlatform& platform, Param value)
{
    return platform.api2wire_uint_8_list(value);
}

Bool::Value Bool::decode(const WireValue& value)
{
    return value.toBool();
}

OptBool::Value OptBool::decode(const WireValue& value)
{
    if (value.isNull())
        return std::nullopt;
    // Null has been handled above, so false here means an actual false from the core.
    return value.toBool();
}

Int32::Value Int32::decode(const WireValue& value)
{
    return static_cast<qint32>(value.toInt());
}

OptInt32::Value OptInt32::decode(const WireValue& value)
{
    if (value.isNull())
        return std::nullopt;
    return static_cast<qint32>(value.toInt());
}

Int64::Value Int64::decode(const WireValue& value)
{
    return value.toInt();
}

Usize::Value Usize::decode(const WireValue& value)
{
    // The wire carries signed integers only; the cast brings back the upper half of the unsigned
    // range, so -1 becomes 18446744073709551615.
    return static_cast<quint64>(value.toInt());
}

Double::Value Double::decode(const WireValue& value)
{
    return value.toDouble();
}

EventStream::Item EventStream::decodeItem(const WireValue& value)
{
    return decodeEventToUI(value);
}

TextStream::Item TextStream::decodeItem(const WireValue& value)
{
    return value.toText();
}

} // namespace tavrix_type

EventToUI decodeEventToUI(const WireValue& value)
{
    // The item [2, 7, true] gives EventToUI_Texture{7, true}. A missing field throws from item(),
    // a field of the wrong kind from its accessor.
    switch (value.item(0).toInt()) {
    case 0:
        return EventToUI_Event{value.item(1).toText()};
    case 1:
        return EventToUI_Rgba{static_cast<qint32>(value.item(1).toInt())};
    case 2:
        return EventToUI_Texture{static_cast<qint32>(value.item(1).toInt()), value.item(2).toBool()};
    default:
        throw WireError("unreachable");
    }
}
