/*
 * Reads a three-way variant through accessors that fall back to a default for the wrong kind, and
 * builds the text form and the hash on them. The kind is the variant's index cast to the enum, so
 * the order of alternatives and enum values must match.
 */
#include "generated_bridge/event_to_ui.h"

QString EventToUI::field0Text() const
{
    if (const auto* event = std::get_if<EventToUI_Event>(&m_value))
        return event->field0;
    return {};
}

qint32 EventToUI::field0() const
{
    // Two kinds carry this number, so both are tried before falling back to 0.
    if (const auto* rgba = std::get_if<EventToUI_Rgba>(&m_value))
        return rgba->field0;
    if (const auto* texture = std::get_if<EventToUI_Texture>(&m_value))
        return texture->field0;
    return 0;
}

bool EventToUI::field1() const
{
    if (const auto* texture = std::get_if<EventToUI_Texture>(&m_value))
        return texture->field1;
    return false;
}

QString EventToUI::toString() const
{
    switch (kind()) {
    case Kind::Event:
        return QLatin1String("EventToUI.event(field0: ") + field0Text() + QLatin1Char(')');
    case Kind::Rgba:
        return QLatin1String("EventToUI.rgba(field0: ") + QString::number(field0()) + QLatin1Char(')');
    case Kind::Texture:
        return QLatin1String("EventToUI.texture(field0: ") + QString::number(field0()) +
               QLatin1String(", field1: ") + (field1() ? QLatin1String("true") : QLatin1String("false")) +
               QLatin1Char(')');
    }
    return {};
}

size_t qHash(const EventToUI& event, size_t seed) noexcept
{
    // The kind's number is hashed too, so Rgba 1 and Texture 1 feed in different data, as they
    // compare unequal.
    switch (event.kind()) {
    case EventToUI::Kind::Event:
        return qHashMulti(seed, 0, event.field0Text());
    case EventToUI::Kind::Rgba:
        return qHashMulti(seed, 1, event.field0());
    case EventToUI::Kind::Texture:
        return qHashMulti(seed, 2, event.field0(), event.field1());
    }
    return seed;
}
