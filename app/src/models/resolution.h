// One resolution a display of the peer supports.
#pragma once

#include <QString>

struct Resolution {
    int width = 0;
    int height = 0;

    // "Resolution(1920,1080)"
    QString toString() const { return QStringLiteral("Resolution(%1,%2)").arg(width).arg(height); }
    bool operator==(const Resolution&) const = default;
};
