// A saved window frame and its strict JSON form.
#pragma once

#include <QString>

#include <optional>

struct LastWindowPosition {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> offsetWidth;  // left edge
    std::optional<double> offsetHeight; // top edge
    std::optional<bool> isMaximized;
    std::optional<bool> isFullscreen;

    bool operator==(const LastWindowPosition&) const = default;

    // Numbers are written with a fraction part (1280.0).
    QString toJson() const;
    QString toString() const { return toJson(); }
    // None for "" or an unreadable text (logged); whole-number values make a record unreadable.
    static std::optional<LastWindowPosition> loadFromString(const QString& text);
};
