// One item of a session's event stream.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <variant>

struct EventToUI_Event {
    QString field0; // a JSON event text, or "close"
    bool operator==(const EventToUI_Event&) const = default;
};

struct EventToUI_Rgba {
    qint32 field0; // display index whose frame is ready
    bool operator==(const EventToUI_Rgba&) const = default;
};

struct EventToUI_Texture {
    qint32 field0; // display index
    bool field1;   // true: GPU texture, false: pixel-buffer texture
    bool operator==(const EventToUI_Texture&) const = default;
};

class EventToUI {
public:
    enum class Kind { Event = 0, Rgba = 1, Texture = 2 };
    using Variant = std::variant<EventToUI_Event, EventToUI_Rgba, EventToUI_Texture>;

    EventToUI(Variant value) : m_value(std::move(value)) {} // NOLINT: implicit by design
    EventToUI(EventToUI_Event value) : m_value(std::move(value)) {}
    EventToUI(EventToUI_Rgba value) : m_value(value) {}
    EventToUI(EventToUI_Texture value) : m_value(value) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const Variant& value() const { return m_value; }

    // The event text of an Event item; empty for the other kinds.
    QString field0Text() const;
    // The display index of an Rgba or Texture item; 0 for an Event item.
    qint32 field0() const;
    // The GPU flag of a Texture item; false for the other kinds.
    bool field1() const;

    QString toString() const;

    bool operator==(const EventToUI&) const = default;

private:
    Variant m_value;
};

size_t qHash(const EventToUI& event, size_t seed = 0) noexcept;
